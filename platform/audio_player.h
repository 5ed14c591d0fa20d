#pragma once

#include <filesystem>
#include <memory>
#include <thread>

#include "platform/sound.h"

namespace platform {

// Plays tone files through SDL's audio subsystem, which reaches PulseAudio,
// PipeWire or ALSA, whichever the user has.
//
// The caller's thread only hands over a request. One worker thread reads and
// decodes the newest request, opens the sound device and starts the tone; a
// request that has been overtaken by a newer one is dropped unplayed. A new
// request silences the playing tone at once, before its own file is even read.
// When a tone has ended the device is closed, so nothing runs while idle, and
// a sound server that went away is found again on the next request.
class AudioPlayer final : public SoundService {
public:
    AudioPlayer();
    // Ends the tone at once. Waits for the worker a short, bounded time: a
    // sound server that hangs must not keep the program from closing.
    ~AudioPlayer() override;
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    void Play(const std::filesystem::path& file) override;
    void Stop() override;

    struct State;

private:
    std::shared_ptr<State> state_;
    std::thread worker_;
};

}  // namespace platform
