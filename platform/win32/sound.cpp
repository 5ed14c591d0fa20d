// sound.h first: its SND_ names are constants, and <windows.h> stays lean so
// that <mmsystem.h> never turns them into macros.
#include "platform/sound.h"

#include "platform/win32/wave_header.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/win32/system_library.h"

namespace platform {
namespace {

using SndPlaySoundFunction = BOOL(WINAPI*)(LPCSTR sound, UINT flags);

// WINMM is loaded on the first tone, from the system folder only. It stays
// loaded: later tones reuse the function.
SndPlaySoundFunction LoadSndPlaySound() {
    const HMODULE winmm = win32::LoadSystemLibrary(L"WINMM.DLL");
    if (winmm == nullptr) return nullptr;
    const FARPROC function = ::GetProcAddress(winmm, "sndPlaySoundA");
    return reinterpret_cast<SndPlaySoundFunction>(reinterpret_cast<void (*)()>(function));
}

SndPlaySoundFunction g_play = nullptr;
bool g_loaded = false;

SndPlaySoundFunction Play() {
    if (!g_loaded) {
        g_play = LoadSndPlaySound();
        g_loaded = true;
    }
    return g_play;
}

// A regular file holding a wave whose header tells the truth. The file is
// shared with every other reader and writer, as the sound call shares it.
bool IsPlayableFile(const char* path) {
    const HANDLE file = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    const bool regular = ::GetFileType(file) == FILE_TYPE_DISK && ::GetFileSizeEx(file, &size) != FALSE;
    const bool sane = regular && win32::IsSaneWave(static_cast<std::uint64_t>(size.QuadPart),
                                                   [file](std::uint64_t offset, std::span<std::byte> out) {
                                                       OVERLAPPED at{};
                                                       at.Offset = static_cast<DWORD>(offset);
                                                       at.OffsetHigh = static_cast<DWORD>(offset >> 32);
                                                       DWORD got = 0;
                                                       return ::ReadFile(file, out.data(),
                                                                         static_cast<DWORD>(out.size()), &got,
                                                                         &at) != FALSE &&
                                                              got == out.size();
                                                   });
    ::CloseHandle(file);
    return sane;
}

}  // namespace

bool sndPlaySoundA(const char* path, unsigned flags) {
    // Before the first tone nothing plays, and nothing needs WINMM loaded.
    if (path == nullptr && !g_loaded) return true;
    const SndPlaySoundFunction play = Play();
    if (play == nullptr) return false;
    if (path != nullptr && !IsPlayableFile(path)) {
        // A new request always ends the old tone, even one that cannot be played.
        play(nullptr, flags);
        return false;
    }
    return play(path, flags) != FALSE;
}
}  // namespace platform
