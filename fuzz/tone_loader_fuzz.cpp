// Feeds arbitrary bytes to the tone decoder: whatever a tone file holds, the
// decoder must refuse it or give playable samples, within bounded memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/linux/sound_library/wave_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = std::as_bytes(std::span(data, size));
    const auto pcm = platform::DecodeWave(bytes);
    if (!pcm) return 0;
    // What the player relies on: a format the device can open and whole frames.
    if (pcm->channels < 1 || pcm->channels > 8 || pcm->sampleRate < 1000 || pcm->sampleRate > 384000 ||
        pcm->samples.empty() || pcm->samples.size() > platform::kMaxToneSamples ||
        pcm->samples.size() % static_cast<std::size_t>(pcm->channels) != 0) {
        std::abort();
    }
    return 0;
}
