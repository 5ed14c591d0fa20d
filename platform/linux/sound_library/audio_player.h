#pragma once

#include <filesystem>
#include <memory>
#include <thread>

#include "platform/sound.h"

namespace platform {

// Plays tone files through a PulseAudio-protocol sound server (PulseAudio
// itself, or PipeWire through pipewire-pulse), and straight through ALSA where
// no such server answers.
//
// The caller's thread only hands over a request. One worker thread reads and
// decodes the newest request and starts the tone (PulseOutput); a request
// that has been overtaken by a newer one is dropped unplayed. A new request
// silences the playing tone at once, before its own file is even read.
// Nothing here starts a process or talks to D-Bus.
class AudioPlayer final : public SoundService {
public:
    AudioPlayer();
    // Ends the tone at once. Waits for the worker a short, bounded time: a
    // sound device that hangs must not keep the program from closing.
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
