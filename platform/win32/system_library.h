#pragma once

#include <windows.h>

#include <array>
#include <string>

namespace platform::win32 {

// Loads the DLL `name` from the system folder only, so that a DLL of the same
// name lying beside the program or in the current folder is never taken.
inline HMODULE LoadSystemLibrary(const wchar_t* name) {
    std::array<wchar_t, MAX_PATH> folder{};
    const UINT length = ::GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    if (length == 0 || length >= folder.size()) return nullptr;
    return ::LoadLibraryW((std::wstring(folder.data(), length) + L"\\" + name).c_str());
}

}  // namespace platform::win32
