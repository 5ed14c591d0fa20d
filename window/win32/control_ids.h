#pragma once

// The child windows' IDs, made from the layout table: a control's ID is a
// fixed base plus its focus index, so names, order and IDs cannot drift apart.

#include <array>

#include "window/layout.h"

namespace window::win32 {

inline constexpr int kFirstControlId = 100;

constexpr int ControlId(const layout::Control& control) { return kFirstControlId + control.focusIndex; }

// Command1 for string 1 to Command6 for string 6.
constexpr int StringButtonId(int n) { return ControlId(layout::kStringButtons[static_cast<std::size_t>(n - 1)]); }

// The string a button ID stands for, or 0 if it is no string button.
constexpr int StringOfButtonId(int id) {
    for (int n = 1; n <= static_cast<int>(layout::kStringButtons.size()); ++n) {
        if (StringButtonId(n) == id) return n;
    }
    return 0;
}

inline constexpr int kPicture1Id = ControlId(layout::kStaff);

namespace detail {

constexpr bool FocusIndexesAreDistinct() {
    std::array<int, 15> indexes{};
    std::size_t count = 0;
    for (const auto& c : layout::kStringButtons) indexes[count++] = c.focusIndex;
    for (const auto& c : layout::kFretLabels) indexes[count++] = c.focusIndex;
    indexes[count++] = layout::kTip.focusIndex;
    indexes[count++] = layout::kStaff.focusIndex;
    indexes[count++] = layout::kTip2.focusIndex;
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t j = i + 1; j < count; ++j) {
            if (indexes[i] == indexes[j]) return false;
        }
    }
    return true;
}

}  // namespace detail

static_assert(detail::FocusIndexesAreDistinct(), "two controls of the layout share an ID");
static_assert(StringButtonId(1) == kFirstControlId, "Command1 comes first in the focus order");
static_assert(StringOfButtonId(StringButtonId(6)) == 6 && StringOfButtonId(kPicture1Id) == 0);

}  // namespace window::win32
