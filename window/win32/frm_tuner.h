#pragma once

#include <windows.h>

#include <array>
#include <string>
#include <vector>

#include "guide/guide_view.h"
#include "window/win32/accessible.h"
#include "window/layout.h"

namespace window::win32 {

// A label as the form's run time drew it: no window of its own; its parent
// paints its text over whatever lies behind, or over its own background if
// it is opaque.
struct Label {
    RECT box{};
    HFONT font = nullptr;
    UINT format = 0;  // DrawText flags: one line or word-wrapped
    bool opaque = false;
    bool visible = true;
    std::wstring text;
};

// The tuner's one window: six string buttons, Picture1 with the staff and its
// fret labels, and two tip lines. A click selects its string; the guide's
// changes land directly on the labels, which are the only state kept. A
// screen reader is told of the labels as of the buttons: the window and
// Picture1 describe what they draw (AccessibleContent).
class frmTuner final : public guide::GuideDisplay, private AccessibleContent {
public:
    explicit frmTuner(HINSTANCE instance);
    ~frmTuner() override;
    frmTuner(const frmTuner&) = delete;
    frmTuner& operator=(const frmTuner&) = delete;

    // Creates the window and its controls from the layout and shows it.
    bool Create(int show);
    HWND hwnd() const { return hwnd_; }

    void SetMarkVisible(guide::StringNumber line, bool visible) override;
    void SetMarkText(guide::StringNumber line, std::string_view text) override;
    void SetTip1(std::string_view text) override;
    void SetTip2(std::string_view text) override;

private:
    // Picture1 to a screen reader: the staff, and the digits written on it.
    class StaffContent final : public AccessibleContent {
    public:
        explicit StaffContent(const frmTuner& form) : form_(form) {}
        std::wstring AccessibleName() const override;
        LONG AccessibleRole() const override;
        std::vector<AccessibleElement> AccessibleElements() const override;

    private:
        const frmTuner& form_;
    };

    std::wstring AccessibleName() const override;
    LONG AccessibleRole() const override;
    std::vector<AccessibleElement> AccessibleElements() const override;

    static LRESULT CALLBACK FormProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK PictureProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    void OnCreate();
    void OnCommand(int id, int code, HWND control);
    void OnNextControl(WPARAM which, bool isHandle);
    LRESULT OnGetDefaultId() const;
    void OnActivate(bool active);
    void OnPaint();
    void OnPicturePaint();
    void OnClose();
    void OnDestroy();

    int ToPixels(double twips) const;
    RECT ToPixels(const layout::Box& box) const;
    HFONT MakeFont(const layout::Font& font);
    Label MakeLabel(const layout::Control& control, const layout::Font& font, UINT format);
    void DrawStaff(HDC dc) const;

    HINSTANCE instance_;
    HWND hwnd_ = nullptr;
    int dpi_ = 96;
    std::array<HWND, 6> stringButtons_{};
    HWND picture1_ = nullptr;
    HWND focus_ = nullptr;  // where the focus returns when the window is activated again
    HBITMAP staff_ = nullptr;
    std::vector<HFONT> fonts_;
    std::array<Label, 6> fretLabels_{};
    Label lbltip_;
    Label lbltip2_;
    StaffContent staffContent_{*this};
};

}  // namespace window::win32
