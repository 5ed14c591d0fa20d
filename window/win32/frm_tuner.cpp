#include "window/win32/frm_tuner.h"

#include <oleacc.h>

#include "guide/select_string.h"
#include "platform/win32/wide.h"
#include "tones/tone_path.h"
#include "window/twips.h"
#include "window/win32/control_ids.h"
#include "window/win32/resources.h"

namespace window::win32 {

using platform::win32::Wide;

namespace {

constexpr wchar_t kFormClass[] = L"FretloomTuner.frmTuner";
constexpr wchar_t kPictureClass[] = L"FretloomTuner.PictureBox";

// The DPI the display really has; the manifest keeps Windows from lying about it.
int ScreenDpi() {
    const HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : kLogicalDpi;
}

WNDPROC g_buttonProc = nullptr;  // the system's BUTTON procedure, under StringButtonProc

// With BS_NOTIFY (wanted for the focus notifications) a button reports the
// second press of a double-click as BN_DBLCLK and never clicks. Here every
// press is a press: the button goes down and clicks on release, each time.
LRESULT CALLBACK StringButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_LBUTTONDBLCLK) message = WM_LBUTTONDOWN;
    return ::CallWindowProcW(g_buttonProc, hwnd, message, wParam, lParam);
}

frmTuner* FromWindow(HWND hwnd) { return reinterpret_cast<frmTuner*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

// Keeps the frmTuner passed to CreateWindowEx with its window, for the procedures.
void Attach(HWND hwnd, LPARAM createParam) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(createParam);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
}

bool SameFont(const layout::Font& a, const layout::Font& b) {
    return a.face == b.face && a.points == b.points && a.italic == b.italic;
}

}  // namespace

frmTuner::frmTuner(HINSTANCE instance) : instance_(instance) {}

frmTuner::~frmTuner() {
    if (hwnd_ != nullptr) ::DestroyWindow(hwnd_);
    for (const auto& [font, made] : fonts_) ::DeleteObject(made);
    if (staff_ != nullptr) ::DeleteObject(staff_);
}

bool frmTuner::Create(int show) {
    WNDCLASSEXW form{};
    form.cbSize = sizeof form;
    form.lpfnWndProc = FormProc;
    form.hInstance = instance_;
    form.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);  // the system's generic icon: the tuner has none
    form.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    form.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(SystemColour(layout::kForm.background) + 1));
    form.lpszClassName = kFormClass;
    WNDCLASSEXW picture{};
    picture.cbSize = sizeof picture;
    picture.lpfnWndProc = PictureProc;
    picture.hInstance = instance_;
    picture.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    picture.lpszClassName = kPictureClass;
    if (::RegisterClassExW(&form) == 0 || ::RegisterClassExW(&picture) == 0) return false;

    staff_ = static_cast<HBITMAP>(
        ::LoadImageW(instance_, MAKEINTRESOURCEW(IDB_TAB_STAFF), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    dpi_ = ScreenDpi();

    // The layout gives the client area; the frame comes on top of it.
    constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    RECT frame{0, 0, TwipsToPixels(layout::kForm.clientWidth, dpi_), TwipsToPixels(layout::kForm.clientHeight, dpi_)};
    ::AdjustWindowRectEx(&frame, kStyle, FALSE, 0);
    hwnd_ = ::CreateWindowExW(0, kFormClass, Wide(layout::kForm.title).c_str(), kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                              frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance_,
                              this);
    if (hwnd_ == nullptr) return false;
    ::ShowWindow(hwnd_, show);
    ::UpdateWindow(hwnd_);
    return true;
}

LRESULT CALLBACK frmTuner::FormProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) Attach(hwnd, lParam);
    frmTuner* self = FromWindow(hwnd);
    if (self == nullptr) return ::DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_CREATE:
        self->hwnd_ = hwnd;
        self->OnCreate();
        return 0;
    case WM_GETOBJECT:
        return AnswerGetObject(hwnd, wParam, lParam);
    case WM_COMMAND:
        self->OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
        return 0;
    // Tab and Shift+Tab, passed on by IsDialogMessage as a dialog gets them.
    case WM_NEXTDLGCTL:
        self->OnNextControl(wParam, LOWORD(lParam) != FALSE);
        return 0;
    // Enter presses the default button, which is the focused string button.
    case DM_GETDEFID:
        return self->OnGetDefaultId();
    case WM_ACTIVATE:
        self->OnActivate(LOWORD(wParam) != WA_INACTIVE);
        return 0;
    case WM_PAINT:
        self->OnPaint();
        return 0;
    case WM_CLOSE:
        self->OnClose();
        return 0;
    case WM_DESTROY:
        ForgetAccessibleContent(hwnd);
        self->OnDestroy();
        return 0;
    case WM_NCDESTROY:
        self->hwnd_ = nullptr;
        break;
    default:
        break;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK frmTuner::PictureProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) Attach(hwnd, lParam);
    frmTuner* self = FromWindow(hwnd);
    if (self == nullptr) return ::DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_ERASEBKGND:
        return 1;  // the paint covers every pixel
    case WM_PAINT:
        self->OnPicturePaint(hwnd);
        return 0;
    case WM_GETOBJECT:
        return AnswerGetObject(hwnd, wParam, lParam);
    case WM_DESTROY:
        ForgetAccessibleContent(hwnd);
        return 0;
    default:
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// Every control of the table in the order of the focus indexes, which is also
// the order Tab follows: Windows walks the children in the order they were
// made. The labels are placed once every window they may lie in exists.
void frmTuner::OnCreate() {
    for (const std::size_t i : layout::FocusOrder()) {
        const layout::Control& control = layout::kControls[i];
        if (control.kind != layout::Kind::Label) windows_[i] = MakeControlWindow(control);
    }
    for (std::size_t i = 0; i < layout::kControls.size(); ++i) {
        const layout::Control& control = layout::kControls[i];
        if (control.kind != layout::Kind::Label) continue;
        Label& label = labels_[i];
        label.parent = WindowNamed(control.parent);
        label.box = ToPixels(control.box);
        label.font = FontFor(control.font);
        label.format = DT_LEFT | DT_TOP | DT_NOPREFIX | (control.wraps ? DT_WORDBREAK : DT_SINGLELINE);
        label.colour = SystemColour(control.colour);
        label.opaque = control.opaque;
        label.visible = control.visible;
        label.text = Wide(control.text);
    }
    for (const std::size_t i : layout::FocusOrder()) {
        if (layout::kControls[i].takesFocus) {
            focus_ = windows_[i];
            break;
        }
    }
    SetAccessibleContent(hwnd_, this);
    SetAccessibleContent(StaffWindow(), &staffContent_);
}

// A button or a picture box as a child window of the form.
HWND frmTuner::MakeControlWindow(const layout::Control& control) {
    const RECT box = ToPixels(control.box);
    const bool button = control.kind == layout::Kind::Button;
    const DWORD style = WS_CHILD | (control.visible ? WS_VISIBLE : 0) |
                        (button ? WS_TABSTOP | BS_PUSHBUTTON | BS_NOTIFY : 0);
    const std::wstring text = Wide(button ? control.text : control.name);
    const HWND made = ::CreateWindowExW(0, button ? L"BUTTON" : kPictureClass, text.c_str(), style, box.left,
                                        box.top, box.right - box.left, box.bottom - box.top,
                                        WindowNamed(control.parent),
                                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(ControlId(control))), instance_,
                                        button ? nullptr : this);
    if (button) {
        ::SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(control.font)), FALSE);
        g_buttonProc = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtrW(made, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(StringButtonProc)));
    }
    return made;
}

// The form, or the control window of that name.
HWND frmTuner::WindowNamed(std::string_view name) const {
    if (name == layout::kForm.name) return hwnd_;
    for (std::size_t i = 0; i < layout::kControls.size(); ++i) {
        if (layout::kControls[i].name == name) return windows_[i];
    }
    return nullptr;
}

Label& frmTuner::LabelShowing(layout::Shows shows, guide::StringNumber n) {
    return labels_[layout::IndexOf(layout::Showing(shows, n))];
}

const Label& frmTuner::LabelShowing(layout::Shows shows, guide::StringNumber n) const {
    return labels_[layout::IndexOf(layout::Showing(shows, n))];
}

HWND frmTuner::StaffWindow() const { return windows_[layout::IndexOf(layout::Showing(layout::Shows::Staff))]; }

void frmTuner::OnCommand(int id, int code, HWND control) {
    const guide::StringNumber n = StringOfButtonId(id);
    if (n == 0) return;
    switch (code) {
    case BN_CLICKED:
        guide::SelectString(n, *this);
        break;
    // The focused button is the default one, so Enter presses it as in a dialog.
    case BN_SETFOCUS:
        ::SendMessageW(control, BM_SETSTYLE, BS_DEFPUSHBUTTON | BS_NOTIFY, TRUE);
        break;
    case BN_KILLFOCUS:
        ::SendMessageW(control, BM_SETSTYLE, BS_PUSHBUTTON | BS_NOTIFY, TRUE);
        break;
    default:
        break;
    }
}

void frmTuner::OnNextControl(WPARAM which, bool isHandle) {
    const HWND next = isHandle ? reinterpret_cast<HWND>(which) : ::GetNextDlgTabItem(hwnd_, ::GetFocus(), which != 0);
    if (next != nullptr) ::SetFocus(next);
}

LRESULT frmTuner::OnGetDefaultId() const {
    const int id = ::GetDlgCtrlID(::GetFocus());
    if (StringOfButtonId(id) == 0) return 0;
    return MAKELRESULT(id, DC_HASDEFID);
}

// The focus goes back where it was when the window is activated again; the
// first time, that is the first control in the focus order that takes it.
void frmTuner::OnActivate(bool active) {
    if (!active) {
        const HWND focus = ::GetFocus();
        if (focus != nullptr && ::IsChild(hwnd_, focus)) focus_ = focus;
        return;
    }
    if (focus_ != nullptr) ::SetFocus(focus_);
}

// Closing ends the program, and with it the tone. Windows ends a tone with
// its process; under Wine the process may take a while to end (its window
// manager is waited for), so the tone is ended here, as the window goes.
void frmTuner::OnClose() {
    tones::EndTone();
    ::DestroyWindow(hwnd_);
}

void frmTuner::OnDestroy() { ::PostQuitMessage(0); }

void frmTuner::SetMarkVisible(guide::StringNumber line, bool visible) {
    Label& label = LabelShowing(layout::Shows::Mark, line);
    if (label.visible == visible) return;
    label.visible = visible;
    ::InvalidateRect(label.parent, &label.box, FALSE);
    ::NotifyWinEvent(visible ? EVENT_OBJECT_SHOW : EVENT_OBJECT_HIDE, label.parent, OBJID_CLIENT,
                     AccessibleIdOf(layout::FretLabel(line)));
}

void frmTuner::SetMarkText(guide::StringNumber line, std::string_view text) {
    Label& label = LabelShowing(layout::Shows::Mark, line);
    std::wstring wide = Wide(text);
    if (label.text == wide) return;
    label.text = std::move(wide);
    if (label.visible) ::InvalidateRect(label.parent, &label.box, FALSE);
    ::NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, label.parent, OBJID_CLIENT, AccessibleIdOf(layout::FretLabel(line)));
}

// Every selection, even of the same string again: a screen reader reads the
// instructions out anew after each click.
void frmTuner::SetTip1(std::string_view text) {
    Label& label = LabelShowing(layout::Shows::Tip1);
    label.text = Wide(text);
    ::InvalidateRect(label.parent, &label.box, TRUE);
    ::NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, label.parent, OBJID_CLIENT,
                     AccessibleIdOf(layout::Showing(layout::Shows::Tip1)));
}

void frmTuner::SetTip2(std::string_view text) {
    Label& label = LabelShowing(layout::Shows::Tip2);
    label.text = Wide(text);
    ::InvalidateRect(label.parent, &label.box, TRUE);
    ::NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, label.parent, OBJID_CLIENT,
                     AccessibleIdOf(layout::Showing(layout::Shows::Tip2)));
}

// The layout's twips as pixels at the display's DPI: each edge rounded, so
// that boxes that touch in twips touch on the screen.
RECT frmTuner::ToPixels(const layout::Box& box) const {
    return {TwipsToPixels(box.left, dpi_), TwipsToPixels(box.top, dpi_), TwipsToPixels(box.left + box.width, dpi_),
            TwipsToPixels(box.top + box.height, dpi_)};
}

// The labels of one face, size and style share one font.
HFONT frmTuner::FontFor(const layout::Font& font) {
    for (const auto& [made, handle] : fonts_) {
        if (SameFont(made, font)) return handle;
    }
    const int height = -PointsToPixels(font.points, dpi_);  // negative: the glyphs' height
    const HFONT handle = ::CreateFontW(height, 0, 0, 0, FW_NORMAL, font.italic, FALSE, FALSE, ANSI_CHARSET,
                                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                       DEFAULT_PITCH | FF_SWISS, Wide(font.face).c_str());
    fonts_.emplace_back(font, handle);
    return handle;
}

}  // namespace window::win32
