#include "platform/web/tone_url.h"

#include "platform/code_page.h"

namespace platform::web {
namespace {

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Windows compares file names without regard to case; so does the folder here.
bool StartsWithFolder(std::string_view path) {
    if (path.size() < kInstalledToneFolder.size()) return false;
    for (std::size_t i = 0; i < kInstalledToneFolder.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(path[i]) != lower(kInstalledToneFolder[i])) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> ToneUrl(std::string_view ansiPath) {
    if (!StartsWithFolder(ansiPath)) return std::nullopt;
    const std::string_view file = ansiPath.substr(kInstalledToneFolder.size());
    // A bare file name only: no way out of the folder, no sub-folders.
    if (file.empty() || file == "." || file == ".." || file.find_first_of("\\/:") != std::string_view::npos) {
        return std::nullopt;
    }
    // Relative to the page, so the site works from whatever folder it is served.
    std::string url = "tones/";
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : FromAnsiCodePage(file)) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsUnreserved(byte)) {
            url += c;
        } else {
            url += '%';
            url += kHex[byte >> 4];
            url += kHex[byte & 0xF];
        }
    }
    return url;
}

}  // namespace platform::web
