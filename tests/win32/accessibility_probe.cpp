// Reads the running tuner as a screen reader does, through MSAA (oleacc), from
// a process of its own, and prints what it finds. Run under Wine by wine_test.
//   accessibility_probe tree
//     The form's client object and everything under it, one object a line:
//     depth, kind ("client", "window" or "element"), role, state (numbers),
//     name and description, separated by tabs. A child that is a window is
//     printed as its parent describes it ("window"), then as its own client
//     object one level deeper, as a screen reader descends into a control.
//   accessibility_probe events SECONDS
//     Prints "ready" once it listens, then for SECONDS every name change the
//     tuner raises: "namechange", the child ID and the object's new name.
// Texts are printed in UTF-8, with tabs and line breaks as blanks; lines end
// in a bare line feed.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <oleacc.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// __uuidof, not IID_IAccessible: MinGW's oleacc import library resolves that
// name to the wrong bytes, and the tuner then rightly refuses the request.
constexpr wchar_t kFormClass[] = L"FretloomTuner.frmTuner";

std::string Utf8(const wchar_t* text) {
    if (text == nullptr) return {};
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
    out.resize(std::strlen(out.c_str()));
    for (char& c : out) {
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    }
    return out;
}

VARIANT ChildId(LONG id) {
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = id;
    return v;
}

std::string Text(HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, BSTR*), IAccessible* object, LONG id) {
    BSTR text = nullptr;
    if (FAILED((object->*get)(ChildId(id), &text)) || text == nullptr) return {};
    std::string out = Utf8(text);
    ::SysFreeString(text);
    return out;
}

long Number(HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, VARIANT*), IAccessible* object, LONG id) {
    VARIANT value;
    ::VariantInit(&value);
    if (FAILED((object->*get)(ChildId(id), &value)) || value.vt != VT_I4) return -1;
    return value.lVal;
}

void Print(int depth, const char* kind, IAccessible* object, LONG id) {
    std::printf("%d\t%s\t%ld\t%ld\t%s\t%s\n", depth, kind, Number(&IAccessible::get_accRole, object, id),
                Number(&IAccessible::get_accState, object, id), Text(&IAccessible::get_accName, object, id).c_str(),
                Text(&IAccessible::get_accDescription, object, id).c_str());
}

void Walk(IAccessible* client, int depth) {
    Print(depth, "client", client, CHILDID_SELF);
    LONG count = 0;
    if (FAILED(client->get_accChildCount(&count)) || count <= 0) return;
    std::vector<VARIANT> children(static_cast<std::size_t>(count));
    LONG got = 0;
    if (FAILED(::AccessibleChildren(client, 0, count, children.data(), &got))) return;
    for (LONG i = 0; i < got; ++i) {
        VARIANT& child = children[static_cast<std::size_t>(i)];
        if (child.vt == VT_I4) {
            Print(depth + 1, "element", client, child.lVal);
        } else if (child.vt == VT_DISPATCH && child.pdispVal != nullptr) {
            IAccessible* window = nullptr;
            if (SUCCEEDED(child.pdispVal->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(&window)))) {
                // Without a list of its own (IEnumVARIANT), child i has the ID i + 1.
                Print(depth + 1, "window", client, i + 1);
                HWND hwnd = nullptr;
                IAccessible* inner = nullptr;
                if (SUCCEEDED(::WindowFromAccessibleObject(window, &hwnd)) && hwnd != nullptr &&
                    SUCCEEDED(::AccessibleObjectFromWindow(hwnd, OBJID_CLIENT, __uuidof(IAccessible),
                                                           reinterpret_cast<void**>(&inner)))) {
                    Walk(inner, depth + 2);
                    inner->Release();
                }
                window->Release();
            }
        }
        ::VariantClear(&child);
    }
}

HWND FindTuner() {
    for (int i = 0; i < 200; ++i) {
        if (const HWND form = ::FindWindowW(kFormClass, nullptr); form != nullptr) return form;
        ::Sleep(50);
    }
    return nullptr;
}

void CALLBACK OnEvent(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG object, LONG child, DWORD, DWORD) {
    if (event != EVENT_OBJECT_NAMECHANGE) return;
    IAccessible* accessible = nullptr;
    VARIANT id;
    ::VariantInit(&id);
    std::string name;
    if (SUCCEEDED(::AccessibleObjectFromEvent(hwnd, static_cast<DWORD>(object), static_cast<DWORD>(child),
                                              &accessible, &id))) {
        name = Text(&IAccessible::get_accName, accessible, id.vt == VT_I4 ? id.lVal : CHILDID_SELF);
        accessible->Release();
    }
    std::printf("namechange\t%ld\t%s\n", static_cast<long>(child), name.c_str());
    std::fflush(stdout);
}

int Events(HWND form, int seconds) {
    DWORD process = 0;
    ::GetWindowThreadProcessId(form, &process);
    const HWINEVENTHOOK hook = ::SetWinEventHook(EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_NAMECHANGE, nullptr, OnEvent,
                                                 process, 0, WINEVENT_OUTOFCONTEXT);
    if (hook == nullptr) return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    const DWORD end = ::GetTickCount() + static_cast<DWORD>(seconds) * 1000;
    for (DWORD now = ::GetTickCount(); now < end; now = ::GetTickCount()) {
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, end - now, QS_ALLINPUT);
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
    }
    ::UnhookWinEvent(hook);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    // Unix line ends, as the test reads them.
    _setmode(_fileno(stdout), _O_BINARY);
    if (const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); FAILED(com)) {
        std::fprintf(stderr, "COM did not start: error %#lx\n", static_cast<unsigned long>(com));
        return 1;
    }
    const HWND form = FindTuner();
    if (form == nullptr) std::fprintf(stderr, "no tuner window\n");
    int status = 1;
    if (form != nullptr && std::wcscmp(argv[1], L"tree") == 0) {
        IAccessible* client = nullptr;
        const HRESULT read = ::AccessibleObjectFromWindow(form, OBJID_CLIENT, __uuidof(IAccessible),
                                                          reinterpret_cast<void**>(&client));
        if (SUCCEEDED(read)) {
            Walk(client, 0);
            client->Release();
            status = 0;
        } else {
            std::fprintf(stderr, "no accessible object for the tuner's window: error %#lx\n",
                         static_cast<unsigned long>(read));
        }
    } else if (form != nullptr && std::wcscmp(argv[1], L"events") == 0 && argc == 3) {
        status = Events(form, _wtoi(argv[2]));
    }
    std::fflush(stdout);
    ::CoUninitialize();
    return status;
}
