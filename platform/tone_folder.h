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

}  // namespace platform
