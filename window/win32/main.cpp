// The tuner's start-up: build frmTuner from its layout, show it, and let the
// message loop run the program until the window closes.
#include <windows.h>

#include "window/win32/frm_tuner.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    window::win32::frmTuner form(instance);
    if (!form.Create(show)) return 1;

    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Tab, Space and Enter work on the buttons as in any dialog.
        if (::IsDialogMessageW(form.hwnd(), &message)) continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}
