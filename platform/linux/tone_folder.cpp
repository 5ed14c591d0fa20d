#include "platform/linux/tone_folder.h"

#include <algorithm>
#include <cctype>

#include "platform/code_page.h"

namespace platform {
namespace {

constexpr std::string_view kWindowsToneFolder = "c:\\program files\\fretloom\\";

bool SameWindowsChar(char a, char b) {
    const auto fold = [](char c) {
        return c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    return fold(a) == fold(b);
}

bool IsPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == '\\' || c == '/' || c == ':' || c == '\0';
    });
}

}  // namespace

std::optional<std::filesystem::path> MapTonePath(std::string_view ansiPath) {
    if (ansiPath.size() <= kWindowsToneFolder.size() ||
        !std::equal(kWindowsToneFolder.begin(), kWindowsToneFolder.end(), ansiPath.begin(),
                    SameWindowsChar)) {
        return std::nullopt;
    }
    const std::string_view name = ansiPath.substr(kWindowsToneFolder.size());
    if (!IsPlainFileName(name)) return std::nullopt;
    return std::filesystem::path{kToneDirectory} / FromAnsiCodePage(name);
}

}  // namespace platform
