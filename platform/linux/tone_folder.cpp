/*
 * Joins the name ToneFileName returns to kToneDirectory; whether such a file exists is not checked
 * here.
 */
#include "platform/linux/tone_folder.h"

#include "tones/tone_location.h"

namespace platform {

std::optional<std::filesystem::path> MapTonePath(std::string_view ansiPath) {
    const auto name = tones::ToneFileName(ansiPath);
    if (!name) return std::nullopt;
    return std::filesystem::path{kToneDirectory} / *name;
}

}  // namespace platform
