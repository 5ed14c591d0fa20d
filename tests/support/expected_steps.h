#pragma once

#include <array>
#include <string_view>

namespace testing_support {

// What the staff shows after string n's button, line by line; "" where a line
// is hidden. Written out here rather than derived, so the tests check the
// program against the tuning steps a guitarist knows.
inline constexpr std::array<std::array<std::string_view, 6>, 6> kStaffAfter{{
    {"0", "5", "", "", "", ""},
    {"", "0", "4", "", "", ""},
    {"", "", "0", "5", "", ""},
    {"", "", "", "0", "5", ""},
    {"", "", "", "", "0", "5"},
    {"", "", "", "", "", "0"},
}};

// The top row of each staff line's band in the staff picture, lines 1 to 6:
// where a shown digit must sit.
inline constexpr std::array<int, 6> kStaffLineTops{78, 107, 135, 163, 192, 220};

inline constexpr std::string_view kPressAlike =
    "Tune so the strings have the same sound when you press as shown above.";
inline constexpr std::string_view kBothENotes = "They should resound evenly as they are both E notes.";

}  // namespace testing_support
