#pragma once

#include <string>
#include <string_view>

namespace platform {

// The 8-bit code page that file names take at the sound call: Windows-1252.
// Characters it lacks become '?', as the system's own conversion does.
std::string ToAnsiCodePage(std::string_view utf8);

// Back to UTF-8, the encoding of file names here.
std::string FromAnsiCodePage(std::string_view ansi);

}  // namespace platform
