#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace platform {

// Where a Windows path under "c:\Program Files\Fretloom\" lies on this system:
// the tone folder chosen when the program was built. The folder part compares
// without regard to case, as Windows compares it; anything that is not a plain
// file name directly inside that folder has no place here.
std::optional<std::filesystem::path> MapTonePath(std::string_view ansiPath);

// That folder, absolute. Each program links the one definition that says
// where its tones live: the installed folder for the tuner, a folder inside
// the build tree for the tuner the tests drive.
extern const char kToneDirectory[];

}  // namespace platform
