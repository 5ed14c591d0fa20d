#include "window/win32/frm_tuner.h"

#include <oleacc.h>

#include <cmath>

#include "guide/select_string.h"
#include "guide/string_catalogue.h"
#include "platform/win32/wide.h"
#include "tones/tone_path.h"
#include "window/win32/control_ids.h"
#include "window/win32/resources.h"

namespace window::win32 {

using platform::win32::Wide;

namespace {

constexpr wchar_t kFormClass[] = L"FretloomTuner.frmTuner";
constexpr wchar_t kPictureClass[] = L"FretloomTuner.PictureBox";
constexpr int kTwipsPerInch = 1440;
constexpr int kPictureDpi = 96;  // the staff picture's pixels are 96-DPI pixels

// The form's children for a screen reader, in the order of the focus indexes:
// the six buttons, lbltip, Picture1 (with the digits inside), lbltip2.
constexpr std::size_t kTipElement = 6;
constexpr std::size_t kPicture1Element = 7;
constexpr std::size_t kTip2Element = 8;
constexpr wchar_t kStaffName[] = L"Tab staff, 1st string at the top";

// The DPI the display really has; the manifest keeps Windows from lying about it.
int ScreenDpi() {
    const HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : kPictureDpi;
}

void DrawLabel(HDC dc, const Label& label) {
    if (!label.visible) return;
    if (label.opaque) ::FillRect(dc, &label.box, ::GetSysColorBrush(COLOR_HIGHLIGHTTEXT));
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ::GetSysColor(COLOR_HIGHLIGHT));
    const HGDIOBJ oldFont = ::SelectObject(dc, label.font);
    RECT box = label.box;
    ::DrawTextW(dc, label.text.c_str(), static_cast<int>(label.text.size()), &box, label.format);
    ::SelectObject(dc, oldFont);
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

}  // namespace

frmTuner::frmTuner(HINSTANCE instance) : instance_(instance) {}

frmTuner::~frmTuner() {
    if (hwnd_ != nullptr) ::DestroyWindow(hwnd_);
    for (HFONT font : fonts_) ::DeleteObject(font);
    if (staff_ != nullptr) ::DeleteObject(staff_);
}

bool frmTuner::Create(int show) {
    WNDCLASSEXW form{};
    form.cbSize = sizeof form;
    form.lpfnWndProc = FormProc;
    form.hInstance = instance_;
    form.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);  // the system's generic icon: the tuner has none
    form.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_HIGHLIGHTTEXT + 1);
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
    RECT frame{0, 0, ToPixels(layout::kClientWidth), ToPixels(layout::kClientHeight)};
    ::AdjustWindowRectEx(&frame, kStyle, FALSE, 0);
    hwnd_ = ::CreateWindowExW(0, kFormClass, Wide(layout::kTitle).c_str(), kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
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
        self->OnPicturePaint();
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

// The controls in the order of their focus indexes, which is also the order
// Tab follows: Windows walks the children in the order they were made.
void frmTuner::OnCreate() {
    const HFONT buttonFont = MakeFont(layout::kButtonFont);
    for (const auto& row : guide::StringCatalogue()) {
        const layout::Control& control = layout::kStringButtons[static_cast<std::size_t>(row.number - 1)];
        const RECT box = ToPixels(control.box);
        const HWND button = ::CreateWindowExW(
            0, L"BUTTON", Wide(row.caption).c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_NOTIFY,
            box.left, box.top, box.right - box.left, box.bottom - box.top, hwnd_,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(StringButtonId(row.number))), instance_, nullptr);
        ::SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(buttonFont), FALSE);
        g_buttonProc = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtrW(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(StringButtonProc)));
        stringButtons_[static_cast<std::size_t>(row.number - 1)] = button;
    }

    constexpr UINT kTipFormat = DT_LEFT | DT_TOP | DT_WORDBREAK | DT_NOPREFIX;
    lbltip_ = MakeLabel(layout::kTip, layout::kTipFont, kTipFormat);

    const RECT staffBox = ToPixels(layout::kStaff.box);
    picture1_ = ::CreateWindowExW(
        0, kPictureClass, Wide(layout::kStaff.name).c_str(), WS_CHILD | WS_VISIBLE, staffBox.left, staffBox.top,
        staffBox.right - staffBox.left, staffBox.bottom - staffBox.top, hwnd_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kPicture1Id)), instance_, this);
    for (std::size_t i = 0; i < fretLabels_.size(); ++i) {
        fretLabels_[i] = MakeLabel(layout::kFretLabels[i], layout::kFretFont, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
    }

    lbltip2_ = MakeLabel(layout::kTip2, layout::kTip2Font, kTipFormat);
    lbltip2_.opaque = true;

    // The view the window starts with.
    const guide::GuideView initial;
    for (guide::StringNumber line = 1; line <= guide::kStringCount; ++line) {
        fretLabels_[static_cast<std::size_t>(line - 1)].text = Wide(initial.mark(line).text);
        fretLabels_[static_cast<std::size_t>(line - 1)].visible = initial.mark(line).visible;
    }
    lbltip_.text = Wide(initial.tip1);
    lbltip2_.text = Wide(initial.tip2);
    focus_ = stringButtons_[0];
    SetAccessibleContent(hwnd_, this);
    SetAccessibleContent(picture1_, &staffContent_);
}

void frmTuner::OnCommand(int id, int code, HWND control) {
    const int n = StringOfButtonId(id);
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
// first time, that is Command1.
void frmTuner::OnActivate(bool active) {
    if (!active) {
        const HWND focus = ::GetFocus();
        if (focus != nullptr && ::IsChild(hwnd_, focus)) focus_ = focus;
        return;
    }
    if (focus_ != nullptr) ::SetFocus(focus_);
}

// lbltip2 first: where the two tips overlap, its opaque background lies under
// the first tip's text and never hides a line of it.
void frmTuner::OnPaint() {
    PAINTSTRUCT paint;
    const HDC dc = ::BeginPaint(hwnd_, &paint);
    DrawLabel(dc, lbltip2_);
    DrawLabel(dc, lbltip_);
    ::EndPaint(hwnd_, &paint);
}

// The staff, then the visible fret digits over it, drawn off screen first so
// that a digit never flickers.
void frmTuner::OnPicturePaint() {
    PAINTSTRUCT paint;
    const HDC dc = ::BeginPaint(picture1_, &paint);
    RECT client;
    ::GetClientRect(picture1_, &client);
    const HDC canvas = ::CreateCompatibleDC(dc);
    const HBITMAP pixels = ::CreateCompatibleBitmap(dc, client.right, client.bottom);
    const HGDIOBJ oldPixels = ::SelectObject(canvas, pixels);
    ::FillRect(canvas, &client, ::GetSysColorBrush(COLOR_HIGHLIGHTTEXT));
    DrawStaff(canvas);
    for (const Label& label : fretLabels_) DrawLabel(canvas, label);
    ::BitBlt(dc, 0, 0, client.right, client.bottom, canvas, 0, 0, SRCCOPY);
    ::SelectObject(canvas, oldPixels);
    ::DeleteObject(pixels);
    ::DeleteDC(canvas);
    ::EndPaint(picture1_, &paint);
}

// At its natural size at 96 DPI; at other DPIs scaled with the layout, so the
// fret labels keep their places on the staff lines.
void frmTuner::DrawStaff(HDC dc) const {
    if (staff_ == nullptr) return;
    BITMAP bitmap{};
    ::GetObjectW(staff_, sizeof bitmap, &bitmap);
    const HDC source = ::CreateCompatibleDC(dc);
    const HGDIOBJ oldBitmap = ::SelectObject(source, staff_);
    const int width = ::MulDiv(bitmap.bmWidth, dpi_, kPictureDpi);
    const int height = ::MulDiv(bitmap.bmHeight, dpi_, kPictureDpi);
    if (width == bitmap.bmWidth && height == bitmap.bmHeight) {
        ::BitBlt(dc, 0, 0, width, height, source, 0, 0, SRCCOPY);
    } else {
        ::SetStretchBltMode(dc, HALFTONE);
        ::SetBrushOrgEx(dc, 0, 0, nullptr);
        ::StretchBlt(dc, 0, 0, width, height, source, 0, 0, bitmap.bmWidth, bitmap.bmHeight, SRCCOPY);
    }
    ::SelectObject(source, oldBitmap);
    ::DeleteDC(source);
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
    Label& label = fretLabels_[static_cast<std::size_t>(line - 1)];
    if (label.visible == visible) return;
    label.visible = visible;
    ::InvalidateRect(picture1_, &label.box, FALSE);
    ::NotifyWinEvent(visible ? EVENT_OBJECT_SHOW : EVENT_OBJECT_HIDE, picture1_, OBJID_CLIENT,
                     AccessibleChildId(static_cast<std::size_t>(line - 1)));
}

void frmTuner::SetMarkText(guide::StringNumber line, std::string_view text) {
    Label& label = fretLabels_[static_cast<std::size_t>(line - 1)];
    std::wstring wide = Wide(text);
    if (label.text == wide) return;
    label.text = std::move(wide);
    if (label.visible) ::InvalidateRect(picture1_, &label.box, FALSE);
    ::NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, picture1_, OBJID_CLIENT,
                     AccessibleChildId(static_cast<std::size_t>(line - 1)));
}

void frmTuner::SetTip1(std::string_view text) {
    lbltip_.text = Wide(text);
    ::InvalidateRect(hwnd_, &lbltip_.box, TRUE);
    // Every selection, even of the same string again: a screen reader reads
    // the instructions out anew after each click.
    ::NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, hwnd_, OBJID_CLIENT, AccessibleChildId(kTipElement));
}

void frmTuner::SetTip2(std::string_view text) {
    lbltip2_.text = Wide(text);
    ::InvalidateRect(hwnd_, &lbltip2_.box, TRUE);
    ::NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, hwnd_, OBJID_CLIENT, AccessibleChildId(kTip2Element));
}

// To a screen reader the form is its title, with its children in focus order.
std::wstring frmTuner::AccessibleName() const { return Wide(layout::kTitle); }

LONG frmTuner::AccessibleRole() const { return ROLE_SYSTEM_CLIENT; }

std::vector<AccessibleElement> frmTuner::AccessibleElements() const {
    std::vector<AccessibleElement> elements(kTip2Element + 1);
    for (std::size_t i = 0; i < stringButtons_.size(); ++i) {
        elements[i].window = stringButtons_[i];
        elements[i].role = ROLE_SYSTEM_PUSHBUTTON;
    }
    for (const auto& [index, label] : {std::pair{kTipElement, &lbltip_}, std::pair{kTip2Element, &lbltip2_}}) {
        elements[index].name = label->text;
        elements[index].role = ROLE_SYSTEM_STATICTEXT;
        elements[index].box = label->box;
    }
    elements[kPicture1Element].window = picture1_;
    elements[kPicture1Element].role = ROLE_SYSTEM_GRAPHIC;
    return elements;
}

// The staff is a picture with the step's digits on it; each digit tells, in
// its description, which string's line it is on.
std::wstring frmTuner::StaffContent::AccessibleName() const { return kStaffName; }

LONG frmTuner::StaffContent::AccessibleRole() const { return ROLE_SYSTEM_GRAPHIC; }

std::vector<AccessibleElement> frmTuner::StaffContent::AccessibleElements() const {
    std::vector<AccessibleElement> elements;
    for (const auto& row : guide::StringCatalogue()) {
        const Label& label = form_.fretLabels_[static_cast<std::size_t>(row.number - 1)];
        AccessibleElement digit;
        digit.name = label.text;
        digit.description = Wide(row.caption);
        digit.role = ROLE_SYSTEM_STATICTEXT;
        digit.box = label.box;
        digit.visible = label.visible;
        elements.push_back(std::move(digit));
    }
    return elements;
}

// The one place where the layout's twips become pixels, at the display's DPI.
int frmTuner::ToPixels(double twips) const {
    return static_cast<int>(std::lround(twips * dpi_ / kTwipsPerInch));
}

RECT frmTuner::ToPixels(const layout::Box& box) const {
    return {ToPixels(box.left), ToPixels(box.top), ToPixels(box.left + box.width), ToPixels(box.top + box.height)};
}

HFONT frmTuner::MakeFont(const layout::Font& font) {
    const int height = -ToPixels(font.points * 20);  // 20 twips to the point; negative: the glyphs' height
    const HFONT made = ::CreateFontW(height, 0, 0, 0, FW_NORMAL, font.italic, FALSE, FALSE, ANSI_CHARSET,
                                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                     DEFAULT_PITCH | FF_SWISS, Wide(font.face).c_str());
    fonts_.push_back(made);
    return made;
}

Label frmTuner::MakeLabel(const layout::Control& control, const layout::Font& font, UINT format) {
    Label label;
    label.box = ToPixels(control.box);
    label.font = MakeFont(font);
    label.format = format;
    return label;
}

}  // namespace window::win32
