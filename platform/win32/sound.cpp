// sound.h first: its SND_ names are constants, and <windows.h> stays lean so
// that <mmsystem.h> never turns them into macros.
#include "platform/sound.h"

#include <array>
#include <string>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace platform {
namespace {

using SndPlaySoundFunction = BOOL(WINAPI*)(LPCSTR sound, UINT flags);

// WINMM is loaded on the first tone, from the system folder only, so that a
// WINMM.DLL lying beside the program or in the current folder is never taken.
// It stays loaded: later tones reuse the function.
SndPlaySoundFunction LoadSndPlaySound() {
    std::array<wchar_t, MAX_PATH> folder{};
    const UINT length = ::GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    if (length == 0 || length >= folder.size()) return nullptr;
    const std::wstring library = std::wstring(folder.data(), length) + L"\\WINMM.DLL";
    const HMODULE winmm = ::LoadLibraryW(library.c_str());
    if (winmm == nullptr) return nullptr;
    const FARPROC function = ::GetProcAddress(winmm, "sndPlaySoundA");
    return reinterpret_cast<SndPlaySoundFunction>(reinterpret_cast<void (*)()>(function));
}

}  // namespace

bool sndPlaySoundA(const char* path, unsigned flags) {
    static const SndPlaySoundFunction play = LoadSndPlaySound();
    return play != nullptr && play(path, flags) != FALSE;
}

}  // namespace platform
