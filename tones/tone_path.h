#pragma once

#include <string>
#include <string_view>

#include "tones/tone_location.h"

namespace tones {

// The tone folder followed directly by a tone file name.
std::string TonePath(std::string_view toneFile);

// Starts the tone at `path` (Unicode text, UTF-8) and returns at once while it
// plays on. A tone that cannot be played gives silence; nobody is told.
void PlayTone(std::string_view path);

// Ends the tone still playing, if any.
void EndTone();

}  // namespace tones
