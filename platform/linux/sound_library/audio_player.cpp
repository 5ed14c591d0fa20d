#include "platform/linux/sound_library/audio_player.h"

#include <pthread.h>
#include <pulse/mainloop.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/linux/sound_library/alsa_output.h"
#include "platform/linux/sound_library/pulse_output.h"
#include "platform/linux/sound_library/wave_file.h"

namespace platform {
namespace {

constexpr auto kShutdownWait = std::chrono::seconds(1);

}  // namespace

// The caller's requests and the worker that acts on them.
struct AudioPlayer::State {
    // Shared between the caller and the worker.
    std::mutex mutex;
    std::optional<std::filesystem::path> request;
    bool stopping = false;
    bool finished = false;
    std::condition_variable finishedChanged;
    // Bumped by every request; the worker acts on each new value once.
    std::atomic<std::uint64_t> generation{0};
    // Made before the worker starts and freed by it as it ends; the caller only
    // wakes it, and only once until the worker has looked: every wake-up is a
    // byte in a pipe, which a burst of clicks would fill.
    pa_mainloop* loop = pa_mainloop_new();
    bool wakePending = false;

    // Called with the mutex held, so that the loop cannot have been freed by
    // a worker that is ending.
    void Wake() {
        if (loop == nullptr || wakePending) return;
        wakePending = true;
        pa_mainloop_wakeup(loop);
    }

    void Run();
    void Handle(PulseOutput& output, std::optional<std::filesystem::path> file, std::uint64_t requestGeneration);
    bool Overtaken(std::uint64_t requestGeneration);
};

void AudioPlayer::State::Run() {
    pthread_setname_np(pthread_self(), "fretloom-sound");
    std::uint64_t handled = 0;
    {
        PulseOutput output(pa_mainloop_get_api(loop));
        for (;;) {
            std::optional<std::filesystem::path> file;
            std::uint64_t current = 0;
            {
                std::lock_guard lock(mutex);
                if (stopping) break;
                wakePending = false;
                current = generation.load();
                if (current != handled) file = std::exchange(request, std::nullopt);
            }
            if (current != handled) {
                handled = current;
                Handle(output, std::move(file), current);
            }
            output.Settle();
            // No server to be reached: ALSA plays the tone, here and now.
            if (auto pcm = output.TakeRefused()) {
                PlayThroughAlsa(*pcm, [this, handled] { return Overtaken(handled); });
                continue;
            }
            // With a newer request waiting, only what the server has sent is
            // taken in (its answers, and the memory it lets go of) before
            // that request. Otherwise this sleeps until the server or a
            // request wakes it: no timer runs while idle.
            const bool newer = current != generation.load();
            if (pa_mainloop_iterate(loop, newer ? 0 : 1, nullptr) < 0) break;
        }
    }
    // Freed under the lock: the caller wakes the loop under it.
    std::lock_guard lock(mutex);
    pa_mainloop_free(loop);
    loop = nullptr;
    finished = true;
    finishedChanged.notify_all();
}

void AudioPlayer::State::Handle(PulseOutput& output, std::optional<std::filesystem::path> file,
                                std::uint64_t requestGeneration) {
    // The old tone ends now, whatever becomes of the new request.
    output.Silence();
    if (!file) {
        output.Rest();
        return;
    }
    // The server hears of it before the new tone's file is read: libpulse
    // sends a request only as its loop runs, and a read held up by a busy
    // disk or a hostile file would otherwise keep the old tone sounding.
    pa_mainloop_iterate(loop, 0, nullptr);
    std::shared_ptr<const Pcm> pcm;
    if (auto loaded = LoadTone(*file)) pcm = std::make_shared<const Pcm>(std::move(*loaded));
    // A newer request has already taken this one's place: drop it unplayed.
    if (Overtaken(requestGeneration)) return;
    if (!pcm) {
        output.Rest();
        return;
    }
    output.Play(std::move(pcm), [this, requestGeneration] { return Overtaken(requestGeneration); });
}

bool AudioPlayer::State::Overtaken(std::uint64_t requestGeneration) {
    if (requestGeneration != generation.load()) return true;
    std::lock_guard lock(mutex);
    return stopping;
}

AudioPlayer::AudioPlayer() : state_(std::make_shared<State>()) {
    // The worker shares ownership, so it may outlive us if a device hangs.
    if (state_->loop != nullptr) worker_ = std::thread([state = state_] { state->Run(); });
}

AudioPlayer::~AudioPlayer() {
    if (!worker_.joinable()) return;
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->generation.fetch_add(1);
    state_->Wake();
    if (state_->finishedChanged.wait_for(lock, kShutdownWait, [this] { return state_->finished; })) {
        lock.unlock();
        worker_.join();
    } else {
        lock.unlock();
        worker_.detach();
    }
}

void AudioPlayer::Play(const std::filesystem::path& file) {
    std::lock_guard lock(state_->mutex);
    state_->request = file;
    state_->generation.fetch_add(1);
    state_->Wake();
}

void AudioPlayer::Stop() {
    std::lock_guard lock(state_->mutex);
    state_->request.reset();
    state_->generation.fetch_add(1);
    state_->Wake();
}

}  // namespace platform
