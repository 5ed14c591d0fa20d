#pragma once

#include <filesystem>

namespace platform {

// Flags of the sound call. This stand-in always plays asynchronously and has
// no default sound to fall back on, so these two describe all it does.
inline constexpr unsigned SND_ASYNC = 0x0001;
inline constexpr unsigned SND_NODEFAULT = 0x0002;

// Plays the wave file at `path` (8-bit code page), ending whatever tone plays,
// and returns at once. The result says only whether the path names a file in
// the tone folder; a file that turns out unplayable is silence. A null path
// just ends the playing tone.
bool sndPlaySoundA(const char* path, unsigned flags);

// Where sndPlaySoundA sends its requests. Tests put a recorder in its place.
class SoundService {
public:
    virtual ~SoundService() = default;
    // Ends the playing tone and starts `file`; returns at once.
    virtual void Play(const std::filesystem::path& file) = 0;
    // Ends the playing tone.
    virtual void Stop() = 0;
};

// Sends sndPlaySoundA's requests to `service` for the life of this object.
class ScopedSoundService {
public:
    explicit ScopedSoundService(SoundService& service);
    ~ScopedSoundService();
    ScopedSoundService(const ScopedSoundService&) = delete;
    ScopedSoundService& operator=(const ScopedSoundService&) = delete;

private:
    SoundService* previous_;
};

}  // namespace platform
