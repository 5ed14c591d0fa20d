/*
 * Converts text between UTF-8 and Windows-1252. Both directions share one table for bytes 0x80 to
 * 0x9F, read by index when decoding and searched by value when encoding. Input that cannot be
 * converted is replaced rather than reported: a question mark on the way to the code page, U+FFFD
 * on the way back.
 */
#include "platform/code_page.h"

#include <array>
#include <cstdint>

namespace platform {
namespace {

// Code points of bytes 0x80 to 0x9F; 0 marks the five bytes the code page leaves undefined.
constexpr std::array<char32_t, 32> kHighControls{
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char32_t CodePointOf(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80];
    return byte;  // the rest coincides with Latin-1
}

// Reads one UTF-8 sequence at `pos`; a malformed one yields U+FFFD and skips a byte.
char32_t DecodeUtf8(std::string_view s, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(s[pos]);
    int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    // A sequence cut off by the end of the text counts as malformed, which also keeps the loop
    // below from reading past it.
    if (length == 0 || pos + static_cast<std::size_t>(length) > s.size()) {
        ++pos;
        return 0xFFFD;
    }
    // The mask strips the length marker from the lead byte. For E2 82 AC it leaves 2, and the loop
    // then builds 0x82 and 0x20AC.
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(s[pos + static_cast<std::size_t>(i)]);
        if ((next & 0xC0) != 0x80) {
            ++pos;
            return 0xFFFD;
        }
        cp = (cp << 6) | (next & 0x3F);
    }
    pos += static_cast<std::size_t>(length);
    return cp;
}

// Writes at most three bytes, so cp must not exceed 0xFFFF. Table entries, single bytes and U+FFFD
// all fit.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string ToAnsiCodePage(std::string_view utf8) {
    std::string out;
    // Enough for any input, as each pass consumes at least one byte and writes exactly one.
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        const char32_t cp = DecodeUtf8(utf8, pos);
        char byte = '?';
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            byte = static_cast<char>(cp);
        } else {
            // The index found gives the byte: U+20AC at 0 becomes 0x80, U+0178 at 31 becomes 0x9F.
            // Without a match the question mark stands.
            for (std::size_t i = 0; i < kHighControls.size(); ++i) {
                if (kHighControls[i] != 0 && kHighControls[i] == cp) byte = static_cast<char>(0x80 + i);
            }
        }
        out += byte;
    }
    return out;
}

std::string FromAnsiCodePage(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size());
    for (const char c : ansi) {
        const char32_t cp = CodePointOf(static_cast<unsigned char>(c));
        AppendUtf8(out, cp == 0 ? U'\uFFFD' : cp);
    }
    return out;
}

}  // namespace platform
