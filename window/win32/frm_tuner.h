#pragma once

#include <windows.h>

#include <array>
#include <string>
#include <vector>

#include "guide/guide_view.h"
#include "window/win32/accessible.h"
#include "window/layout.h"

namespace window::win32 {

// The system colour (COLOR_...) a colour role of the layout stands for.
inline int SystemColour(layout::Colour role) {
    return role == layout::Colour::Highlight ? COLOR_HIGHLIGHT : COLOR_HIGHLIGHTTEXT;
}

// A label as the form's run time drew it: no window of its own; its parent
// paints its text over whatever lies behind, or over the form's background
// if it is opaque.
struct Label {
    HWND parent = nullptr;  // the window that draws it
    RECT box{};             // in the parent's client area
    HFONT font = nullptr;
    UINT format = 0;        // DrawText flags: one line or word-wrapped
    int colour = 0;         // of the text, a system colour (COLOR_...)
    bool opaque = false;
    bool visible = true;
    std::wstring text;
};

// The tuner's one window, built control by control from layout::kControls:
// the buttons and the picture box are child windows, the labels are drawn by
// their parent. A click selects its string; the guide's changes land
// directly on the labels, which are the only state kept. A screen reader is
// told of the labels as of the buttons: the window and Picture1 describe what
// they draw (AccessibleContent, accessible_tree.cpp).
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
    // The picture box to a screen reader: the staff, and the digits on it.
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
    void OnPicturePaint(HWND picture);
    void OnClose();
    void OnDestroy();

    // Painting (paint.cpp).
    void DrawLabels(HDC dc, HWND parent) const;
    void DrawStaff(HDC dc) const;

    HWND MakeControlWindow(const layout::Control& control);
    HWND WindowNamed(std::string_view name) const;
    Label& LabelShowing(layout::Shows shows, guide::StringNumber n = 0);
    const Label& LabelShowing(layout::Shows shows, guide::StringNumber n = 0) const;
    HWND StaffWindow() const;
    // A label's child ID in its parent's accessible tree (accessible_tree.cpp).
    static LONG AccessibleIdOf(const layout::Control& control);
    RECT ToPixels(const layout::Box& box) const;
    HFONT FontFor(const layout::Font& font);

    HINSTANCE instance_;
    HWND hwnd_ = nullptr;
    int dpi_ = 96;
    HWND focus_ = nullptr;  // where the focus returns when the window is activated again
    HBITMAP staff_ = nullptr;
    std::vector<std::pair<layout::Font, HFONT>> fonts_;  // one font for each face, size and style
    // By the control's place in layout::kControls: the window of a button or
    // picture box, the label of a label.
    std::array<HWND, layout::kControls.size()> windows_{};
    std::array<Label, layout::kControls.size()> labels_{};
    StaffContent staffContent_{*this};
};

}  // namespace window::win32
