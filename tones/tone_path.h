#pragma once

#include <string>
#include <string_view>

namespace tones {

// The folder the tones were installed to on the system this tuner was designed
// for. It stays as it is; the sound layer knows where it lives here.
inline constexpr std::string_view kToneFolder = "c:\\Program Files\\Fretloom\\";

// The tone folder followed directly by a tone file name.
std::string TonePath(std::string_view toneFile);

// Starts the tone at `path` (Unicode text, UTF-8) and returns at once while it
// plays on. A tone that cannot be played gives silence; nobody is told.
void PlayTone(std::string_view path);

// Ends the tone still playing, if any.
void EndTone();

}  // namespace tones
