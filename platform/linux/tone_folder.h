#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace platform {

// Where a tone path (8-bit code page) lies on this system: its file in the
// tone folder chosen when the program was built, or nothing for a path that
// names no tone file (tones/tone_location.h says which do).
std::optional<std::filesystem::path> MapTonePath(std::string_view ansiPath);

// That folder, absolute. Each program links the one definition that says
// where its tones live: the installed folder for the tuner, a folder inside
// the build tree for the tuner the tests drive.
extern const char kToneDirectory[];

}  // namespace platform
