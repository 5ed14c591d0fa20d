#include "platform/linux/sound_library/alsa_output.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdarg>
#include <mutex>

namespace platform {
namespace {

// What the device may hold ahead of the listener. Short, so that a new click
// is heard soon after it drops the rest; each write is a fraction of it, so
// `overtaken` is asked often.
constexpr unsigned kLatencyMicroseconds = 40'000;
constexpr int kWritesPerLatency = 4;

// alsa-lib prints its errors to stderr by default; a tone that cannot be
// played is silence and nothing else.
void Quiet(const char*, int, const char*, int, const char*, ...) {}

struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};

}  // namespace

bool PlayThroughAlsa(const Pcm& pcm, const std::function<bool()>& overtaken) {
    static std::once_flag quiet;
    std::call_once(quiet, [] { snd_lib_error_set_handler(&Quiet); });

    if (pcm.channels <= 0 || pcm.sampleRate <= 0) return false;
    snd_pcm_t* raw = nullptr;
    if (snd_pcm_open(&raw, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) return false;
    const std::unique_ptr<snd_pcm_t, PcmCloser> device(raw);
    // The device converts what it cannot take as it is.
    if (snd_pcm_set_params(raw, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED,
                           static_cast<unsigned>(pcm.channels), static_cast<unsigned>(pcm.sampleRate),
                           1, kLatencyMicroseconds) < 0) {
        return false;
    }

    const auto channels = static_cast<std::size_t>(pcm.channels);
    const std::size_t chunk = std::max<std::size_t>(
        1, static_cast<std::size_t>(pcm.sampleRate) * kLatencyMicroseconds / 1'000'000 / kWritesPerLatency);
    std::size_t frame = 0;
    const std::size_t frames = pcm.frames();
    while (frame < frames) {
        if (overtaken()) {
            snd_pcm_drop(raw);
            return true;
        }
        const std::size_t count = std::min(chunk, frames - frame);
        const snd_pcm_sframes_t written =
            snd_pcm_writei(raw, pcm.samples.data() + frame * channels, static_cast<snd_pcm_uframes_t>(count));
        if (written < 0) {
            // An underrun or a suspend is recovered from; anything else ends the tone.
            if (snd_pcm_recover(raw, static_cast<int>(written), 1) < 0) return true;
            continue;
        }
        frame += static_cast<std::size_t>(written);
    }
    if (!overtaken()) snd_pcm_drain(raw);
    return true;
}

}  // namespace platform
