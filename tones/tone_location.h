#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tones {

// The folder the tones were installed to on the system this tuner was designed
// for. It stays as it is; each platform says where that folder is on it.
inline constexpr std::string_view kToneFolder = "c:\\Program Files\\Fretloom\\";

// The file that a tone path names in the tone folder, as the sound call
// receives the path (8-bit code page): the file name in UTF-8, or nothing for
// a path that names no file directly in that folder. As on Windows, the folder
// compares without regard to case and takes '\' or '/' between its parts.
std::optional<std::string> ToneFileName(std::string_view ansiPath);

}  // namespace tones
