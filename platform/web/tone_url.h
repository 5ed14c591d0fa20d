#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::web {

// Here the tone folder is "tones/" beside the page. The URL of a tone path
// (8-bit code page), or nothing for a path that names no tone file
// (tones/tone_location.h says which do), which no tone can answer.
std::optional<std::string> ToneUrl(std::string_view ansiPath);

}  // namespace platform::web
