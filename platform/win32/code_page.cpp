#include "platform/code_page.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/win32/wide.h"

namespace platform {
namespace {

// From one code page to another through UTF-16, as the system converts.
// Characters the target lacks become its default character ('?').
std::string Convert(std::string_view text, UINT from, UINT to) {
    const std::wstring wide = win32::ToWide(text, from);
    if (wide.empty()) return {};
    const int wideLength = static_cast<int>(wide.size());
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
