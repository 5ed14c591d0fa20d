#pragma once

// The child windows' IDs, made from the layout table: a control's ID is a
// fixed base plus its focus index, so names, order and IDs cannot drift apart.

#include "window/layout.h"

namespace window::win32 {

inline constexpr int kFirstControlId = 100;

constexpr int ControlId(const layout::Control& control) { return kFirstControlId + control.focusIndex; }

// The string a control ID's button selects, or 0 if the ID is no button's.
constexpr guide::StringNumber StringOfButtonId(int id) {
    for (const layout::Control& control : layout::kControls) {
        if (control.kind == layout::Kind::Button && ControlId(control) == id) return control.string;
    }
    return 0;
}

// Distinct focus indexes (checked with the table) make distinct IDs.
static_assert(StringOfButtonId(ControlId(layout::StringButton(6))) == 6);
static_assert(StringOfButtonId(ControlId(layout::Showing(layout::Shows::Staff))) == 0);

}  // namespace window::win32
