// frmTuner as a screen reader sees it: the form's children in focus order,
// the picture box's digits line by line (AccessibleContent).
#include <oleacc.h>

#include "guide/string_catalogue.h"
#include "platform/win32/wide.h"
#include "window/win32/frm_tuner.h"

namespace window::win32 {
namespace {

constexpr wchar_t kStaffName[] = L"Tab staff, 1st string at the top";

LONG RoleOf(layout::Kind kind) {
    switch (kind) {
    case layout::Kind::Button:
        return ROLE_SYSTEM_PUSHBUTTON;
    case layout::Kind::Picture:
        return ROLE_SYSTEM_GRAPHIC;
    case layout::Kind::Label:
        break;
    }
    return ROLE_SYSTEM_STATICTEXT;
}

// The form's children in focus order: buttons, the first tip, the picture
// box, the second tip.
std::vector<std::size_t> FormChildren() {
    std::vector<std::size_t> children;
    for (const std::size_t i : layout::FocusOrder()) {
        if (layout::kControls[i].parent == layout::kForm.name) children.push_back(i);
    }
    return children;
}

}  // namespace

// A tip is a child of the form, in focus order; a fret label one of the
// staff's, by its line.
LONG frmTuner::AccessibleIdOf(const layout::Control& control) {
    if (control.shows == layout::Shows::Mark) return AccessibleChildId(static_cast<std::size_t>(control.string - 1));
    const std::vector<std::size_t> children = FormChildren();
    for (std::size_t at = 0; at < children.size(); ++at) {
        if (children[at] == layout::IndexOf(control)) return AccessibleChildId(at);
    }
    return CHILDID_SELF;
}

// To a screen reader the form is its title, with its children in focus order.
std::wstring frmTuner::AccessibleName() const { return platform::win32::Wide(layout::kForm.title); }

LONG frmTuner::AccessibleRole() const { return ROLE_SYSTEM_CLIENT; }

std::vector<AccessibleElement> frmTuner::AccessibleElements() const {
    std::vector<AccessibleElement> elements;
    for (const std::size_t i : FormChildren()) {
        AccessibleElement element;
        element.role = RoleOf(layout::kControls[i].kind);
        if (layout::kControls[i].kind == layout::Kind::Label) {
            element.name = labels_[i].text;
            element.box = labels_[i].box;
            element.visible = labels_[i].visible;
        } else {
            element.window = windows_[i];
        }
        elements.push_back(std::move(element));
    }
    return elements;
}

// The staff is a picture with the step's digits on it; each digit tells, in
// its description, which string's line it is on.
std::wstring frmTuner::StaffContent::AccessibleName() const { return kStaffName; }

LONG frmTuner::StaffContent::AccessibleRole() const { return ROLE_SYSTEM_GRAPHIC; }

std::vector<AccessibleElement> frmTuner::StaffContent::AccessibleElements() const {
    std::vector<AccessibleElement> elements;
    for (const auto& row : guide::StringCatalogue()) {
        const Label& label = form_.LabelShowing(layout::Shows::Mark, row.number);
        AccessibleElement digit;
        digit.name = label.text;
        digit.description = platform::win32::Wide(row.caption);
        digit.role = ROLE_SYSTEM_STATICTEXT;
        digit.box = label.box;
        digit.visible = label.visible;
        elements.push_back(std::move(digit));
    }
    return elements;
}

}  // namespace window::win32
