#include "platform/audio_player.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/wave_file.h"

namespace platform {
namespace {

// 512 frames is about 12 ms at 44.1 kHz: short enough that a tone starts
// promptly, long enough that a busy machine does not starve the device.
constexpr Uint16 kDeviceBufferFrames = 512;
// Silent buffers sent after a tone's last sample before the device is closed,
// so that the tail is heard rather than cut off in the server's buffer.
constexpr int kTrailingSilentBuffers = 4;
constexpr auto kShutdownWait = std::chrono::seconds(1);

}  // namespace

struct AudioPlayer::State {
    // Shared between the caller, the worker and the audio callback.
    std::mutex mutex;
    std::condition_variable wake;
    std::optional<std::filesystem::path> request;
    bool toneEnded = false;
    bool stopping = false;
    bool finished = false;
    std::condition_variable finishedChanged;
    // Bumped by every request; the callback plays only the tone of the newest one.
    std::atomic<std::uint64_t> generation{0};

    // The tone on the device: written by the worker under SDL's device lock,
    // read by the audio callback, which SDL calls with that lock held.
    struct Playback {
        std::shared_ptr<const Pcm> pcm;
        std::size_t position = 0;
        std::uint64_t generation = 0;
        int silentBuffers = 0;
        bool endReported = true;
    } playback;

    // The worker's own.
    SDL_AudioDeviceID device = 0;
    SDL_AudioSpec deviceSpec{};

    void Run();
    void StartTone(std::shared_ptr<const Pcm> pcm, std::uint64_t toneGeneration);
    bool OpenDevice(const Pcm& pcm);
    void CloseDevice();
    void CloseDeviceIfSilent();
    void ReportToneEnded();

    static void SDLCALL Fill(void* self, Uint8* stream, int length);
};

void SDLCALL AudioPlayer::State::Fill(void* self, Uint8* stream, int length) {
    State& s = *static_cast<State*>(self);
    Playback& p = s.playback;
    const std::size_t wanted = static_cast<std::size_t>(length) / sizeof(std::int16_t);
    std::size_t copied = 0;
    if (p.pcm && p.generation == s.generation.load(std::memory_order_acquire)) {
        copied = std::min(wanted, p.pcm->samples.size() - p.position);
        std::memcpy(stream, p.pcm->samples.data() + p.position, copied * sizeof(std::int16_t));
        p.position += copied;
    }
    std::memset(stream + copied * sizeof(std::int16_t), 0,
                static_cast<std::size_t>(length) - copied * sizeof(std::int16_t));

    if (copied > 0) {
        p.silentBuffers = 0;
    } else if (!p.endReported && ++p.silentBuffers >= kTrailingSilentBuffers) {
        p.endReported = true;
        s.ReportToneEnded();
    }
}

void AudioPlayer::State::ReportToneEnded() {
    {
        std::lock_guard lock(mutex);
        toneEnded = true;
    }
    wake.notify_one();
}

void AudioPlayer::State::Run() {
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || request || toneEnded; });
        if (stopping) break;

        if (request) {
            const std::filesystem::path file = std::move(*request);
            request.reset();
            const std::uint64_t requestGeneration = generation.load();
            lock.unlock();
            std::shared_ptr<const Pcm> pcm;
            if (auto loaded = LoadTone(file)) pcm = std::make_shared<const Pcm>(std::move(*loaded));
            // A newer request has already taken this one's place: drop it unplayed.
            if (pcm && requestGeneration == generation.load()) StartTone(std::move(pcm), requestGeneration);
            lock.lock();
            continue;
        }

        toneEnded = false;
        lock.unlock();
        CloseDeviceIfSilent();
        lock.lock();
    }
    lock.unlock();

    CloseDevice();
    if (SDL_WasInit(SDL_INIT_AUDIO) != 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    // SDL keeps per-thread state (its error text) for threads it did not
    // start, and its hints, until told to let them go.
    SDL_TLSCleanup();
    SDL_Quit();
    lock.lock();
    finished = true;
    finishedChanged.notify_all();
}

void AudioPlayer::State::StartTone(std::shared_ptr<const Pcm> pcm, std::uint64_t toneGeneration) {
    const bool sameFormat = device != 0 && deviceSpec.freq == pcm->sampleRate &&
                            deviceSpec.channels == pcm->channels &&
                            SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_PLAYING;
    if (!sameFormat) {
        CloseDevice();
        if (!OpenDevice(*pcm)) return;
    }
    SDL_LockAudioDevice(device);
    playback = Playback{std::move(pcm), 0, toneGeneration, 0, false};
    SDL_UnlockAudioDevice(device);
    SDL_PauseAudioDevice(device, 0);
}

bool AudioPlayer::State::OpenDevice(const Pcm& pcm) {
    SDL_AudioSpec want{};
    want.freq = pcm.sampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(pcm.channels);
    want.samples = kDeviceBufferFrames;
    want.callback = &State::Fill;
    want.userdata = this;

    // Tried twice: after a sound server restarts, SDL keeps talking to the old
    // one until its audio subsystem is started afresh.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0 && SDL_WasInit(SDL_INIT_AUDIO) != 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        if (SDL_WasInit(SDL_INIT_AUDIO) == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) continue;
        device = SDL_OpenAudioDevice(nullptr, 0, &want, &deviceSpec, 0);
        if (device != 0) return true;
    }
    return false;
}

void AudioPlayer::State::CloseDevice() {
    if (device == 0) return;
    SDL_CloseAudioDevice(device);
    device = 0;
    playback = Playback{};
}

void AudioPlayer::State::CloseDeviceIfSilent() {
    if (device == 0) return;
    SDL_LockAudioDevice(device);
    const bool silent = playback.endReported;
    SDL_UnlockAudioDevice(device);
    if (silent) CloseDevice();
}

AudioPlayer::AudioPlayer() : state_(std::make_shared<State>()) {
    // Set before SDL starts: SDL would otherwise take over SIGINT and SIGTERM.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Fretloom Guitar Tuner");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "Reference tone");
    // The worker shares ownership, so it may outlive us if the sound server hangs.
    worker_ = std::thread([state = state_] { state->Run(); });
}

AudioPlayer::~AudioPlayer() {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->generation.fetch_add(1);
    state_->wake.notify_one();
    if (state_->finishedChanged.wait_for(lock, kShutdownWait, [this] { return state_->finished; })) {
        lock.unlock();
        worker_.join();
    } else {
        lock.unlock();
        worker_.detach();
    }
}

void AudioPlayer::Play(const std::filesystem::path& file) {
    {
        std::lock_guard lock(state_->mutex);
        state_->request = file;
        state_->generation.fetch_add(1);
    }
    state_->wake.notify_one();
}

void AudioPlayer::Stop() {
    {
        std::lock_guard lock(state_->mutex);
        state_->request.reset();
        state_->generation.fetch_add(1);
    }
    state_->wake.notify_one();
}

}  // namespace platform
