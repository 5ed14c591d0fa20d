#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::web {

// The folder the tones were installed to on the system this tuner was
// designed for, as the sound call receives it (8-bit code page).
inline constexpr std::string_view kInstalledToneFolder = "c:\\Program Files\\Fretloom\\";

// Here that folder is "tones/" beside the page. The URL of a tone path, or
// nothing for a path outside the folder, which no tone can answer.
std::optional<std::string> ToneUrl(std::string_view ansiPath);

}  // namespace platform::web
