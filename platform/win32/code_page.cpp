#include "platform/code_page.h"

#include <climits>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace platform {
namespace {

// From one code page to another through UTF-16, as the system converts.
// Characters the target lacks become its default character ('?').
std::string Convert(std::string_view text, UINT from, UINT to) {
    if (text.empty() || text.size() > INT_MAX) return {};
    const int length = static_cast<int>(text.size());
    const int wideLength = ::MultiByteToWideChar(from, 0, text.data(), length, nullptr, 0);
    if (wideLength <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    ::MultiByteToWideChar(from, 0, text.data(), length, wide.data(), wideLength);

    const int outLength = ::WideCharToMultiByte(to, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    if (outLength <= 0) return {};
    std::string out(static_cast<std::size_t>(outLength), '\0');
    ::WideCharToMultiByte(to, 0, wide.data(), wideLength, out.data(), outLength, nullptr, nullptr);
    return out;
}

}  // namespace

std::string ToAnsiCodePage(std::string_view utf8) { return Convert(utf8, CP_UTF8, CP_ACP); }

std::string FromAnsiCodePage(std::string_view ansi) { return Convert(ansi, CP_ACP, CP_UTF8); }

}  // namespace platform
