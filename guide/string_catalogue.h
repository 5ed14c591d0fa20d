#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace guide {

// Names a guitar string as the buttons do: 1 is the high E, 6 the low E.
// Staff line n of the tab shows string n.
using StringNumber = int;
inline constexpr StringNumber kStringCount = 6;

// One fret number to write on one staff line.
struct Mark {
    StringNumber line;
    int fret;
};

// Everything one string's button does: its caption, its tone and its tuning step.
struct StringEntry {
    StringNumber number;
    std::string_view caption;
    std::string_view toneFile;
    std::array<Mark, 2> markSlots;
    std::size_t markCount;
    std::string_view tip1;
    std::string_view tip2;

    std::span<const Mark> marks() const { return {markSlots.data(), markCount}; }
};

// The six strings, in number order.
std::span<const StringEntry, kStringCount> StringCatalogue();

// Row `n` of the catalogue; callers pass only the numbers the buttons stand for.
const StringEntry& LookUpString(StringNumber n);

}  // namespace guide
