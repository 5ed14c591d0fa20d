#include "platform/web/tone_url.h"

#include "tones/tone_location.h"

namespace platform::web {
namespace {

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

}  // namespace

std::optional<std::string> ToneUrl(std::string_view ansiPath) {
    const auto name = tones::ToneFileName(ansiPath);
    if (!name) return std::nullopt;
    // Relative to the page, so the site works from whatever folder it is served.
    std::string url = "tones/";
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : *name) {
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
