#pragma once

// Text as the system's wide ("W") calls take it. The program keeps its text
// in UTF-8; this is the one place it crosses into UTF-16.

#include <windows.h>

#include <climits>
#include <string>
#include <string_view>

namespace platform::win32 {

// `text` in code page `from` (CP_UTF8, CP_ACP, ...) as UTF-16; empty if the
// system cannot convert it.
inline std::wstring ToWide(std::string_view text, UINT from) {
    if (text.empty() || text.size() > INT_MAX) return {};
    const int length = static_cast<int>(text.size());
    const int wideLength = ::MultiByteToWideChar(from, 0, text.data(), length, nullptr, 0);
    if (wideLength <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    ::MultiByteToWideChar(from, 0, text.data(), length, wide.data(), wideLength);
    return wide;
}

inline std::wstring Wide(std::string_view utf8) { return ToWide(utf8, CP_UTF8); }

}  // namespace platform::win32
