#include "tones/tone_location.h"

#include <algorithm>

#include "platform/code_page.h"

namespace tones {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The folder is plain ASCII, so folding ASCII letters is all Windows would do.
bool SameInFolder(char a, char b) {
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return (IsSeparator(a) && IsSeparator(b)) || fold(a) == fold(b);
}

// No way out of the folder and no sub-folder: nothing that Windows would read
// as a separator, a drive or a stream, and neither "." nor "..".
bool IsPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(), [](char c) { return IsSeparator(c) || c == ':' || c == '\0'; });
}

}  // namespace

std::optional<std::string> ToneFileName(std::string_view ansiPath) {
    if (ansiPath.size() < kToneFolder.size() ||
        !std::equal(kToneFolder.begin(), kToneFolder.end(), ansiPath.begin(), SameInFolder)) {
        return std::nullopt;
    }
    const std::string_view name = ansiPath.substr(kToneFolder.size());
    if (!IsPlainFileName(name)) return std::nullopt;
    // Back with the platform's own code page, the one PlayTone converted to.
    return platform::FromAnsiCodePage(name);
}

}  // namespace tones
