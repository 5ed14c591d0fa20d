#pragma once

namespace platform {

class SoundService;

// The function the sound library exports, looked up by this name.
inline constexpr const char* kOpenSoundServiceSymbol = "fretloom_open_sound_service";
using OpenSoundServiceFunction = SoundService* (*)();

}  // namespace platform
