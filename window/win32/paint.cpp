// How frmTuner paints: the labels over the form, and the picture box's staff
// with its labels, drawn off screen first so that a digit never flickers.
#include "window/win32/frm_tuner.h"

#include "window/twips.h"

namespace window::win32 {
namespace {

HBRUSH FormBackground() { return ::GetSysColorBrush(SystemColour(layout::kForm.background)); }

void DrawLabel(HDC dc, const Label& label) {
    if (!label.visible) return;
    if (label.opaque) ::FillRect(dc, &label.box, FormBackground());
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ::GetSysColor(label.colour));
    const HGDIOBJ oldFont = ::SelectObject(dc, label.font);
    RECT box = label.box;
    ::DrawTextW(dc, label.text.c_str(), static_cast<int>(label.text.size()), &box, label.format);
    ::SelectObject(dc, oldFont);
}

}  // namespace

// The labels `parent` draws, the opaque ones first: where two overlap (the
// second tip under the first), an opaque background lies under the other's
// text and never hides a line of it.
void frmTuner::DrawLabels(HDC dc, HWND parent) const {
    for (const bool opaque : {true, false}) {
        for (const Label& label : labels_) {
            if (label.parent == parent && label.opaque == opaque) DrawLabel(dc, label);
        }
    }
}

void frmTuner::OnPaint() {
    PAINTSTRUCT paint;
    const HDC dc = ::BeginPaint(hwnd_, &paint);
    DrawLabels(dc, hwnd_);
    ::EndPaint(hwnd_, &paint);
}

// The staff, then the visible labels over it.
void frmTuner::OnPicturePaint(HWND picture) {
    PAINTSTRUCT paint;
    const HDC dc = ::BeginPaint(picture, &paint);
    RECT client;
    ::GetClientRect(picture, &client);
    const HDC canvas = ::CreateCompatibleDC(dc);
    const HBITMAP pixels = ::CreateCompatibleBitmap(dc, client.right, client.bottom);
    const HGDIOBJ oldPixels = ::SelectObject(canvas, pixels);
    ::FillRect(canvas, &client, FormBackground());
    if (picture == StaffWindow()) DrawStaff(canvas);
    DrawLabels(canvas, picture);
    ::BitBlt(dc, 0, 0, client.right, client.bottom, canvas, 0, 0, SRCCOPY);
    ::SelectObject(canvas, oldPixels);
    ::DeleteObject(pixels);
    ::DeleteDC(canvas);
    ::EndPaint(picture, &paint);
}

// At its natural size at 96 DPI; at other DPIs scaled with the layout, so the
// fret labels keep their places on the staff lines.
void frmTuner::DrawStaff(HDC dc) const {
    if (staff_ == nullptr) return;
    BITMAP bitmap{};
    ::GetObjectW(staff_, sizeof bitmap, &bitmap);
    const HDC source = ::CreateCompatibleDC(dc);
    const HGDIOBJ oldBitmap = ::SelectObject(source, staff_);
    const int width = ::MulDiv(bitmap.bmWidth, dpi_, kLogicalDpi);
    const int height = ::MulDiv(bitmap.bmHeight, dpi_, kLogicalDpi);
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

}  // namespace window::win32
