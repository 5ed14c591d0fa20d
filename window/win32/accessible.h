#pragma once

// What a screen reader learns of a window that draws some of its contents
// itself: Windows knows the controls that are windows, but not the texts and
// digits frmTuner paints. Their window answers WM_GETOBJECT with an MSAA
// object (IAccessible) that lists them beside its control windows.

#include <windows.h>

#include <string>
#include <vector>

namespace window::win32 {

// One child of a client area, in reading order: a control window, which
// answers for itself, or something drawn by the window.
struct AccessibleElement {
    HWND window = nullptr;  // a control window, or null for a drawn element
    std::wstring name;      // a drawn element's text
    std::wstring description;
    LONG role = 0;          // ROLE_SYSTEM_...
    RECT box{};             // a drawn element's place in the client area
    bool visible = true;
};

// A client area as a screen reader sees it, at this moment.
class AccessibleContent {
public:
    virtual ~AccessibleContent() = default;
    virtual std::wstring AccessibleName() const = 0;
    virtual LONG AccessibleRole() const = 0;
    virtual std::vector<AccessibleElement> AccessibleElements() const = 0;
};

// Makes `content` the answer of `hwnd` to screen readers; it must live until
// the window is destroyed, when ForgetAccessibleContent is called.
void SetAccessibleContent(HWND hwnd, const AccessibleContent* content);
void ForgetAccessibleContent(HWND hwnd);

// The answer to WM_GETOBJECT: the client area's object for OBJID_CLIENT, the
// system's default otherwise. oleacc is loaded on the first request, so a
// program run without a screen reader never loads it.
LRESULT AnswerGetObject(HWND hwnd, WPARAM wParam, LPARAM lParam);

// The child ID by which a screen reader knows element `index` (from 0).
inline LONG AccessibleChildId(std::size_t index) { return static_cast<LONG>(index) + 1; }

}  // namespace window::win32
