#pragma once

#include <array>
#include <cassert>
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

namespace detail {

// The rows as constant data, so that the window's layout table can name the
// buttons' captions at compile time; read them through StringCatalogue().
inline constexpr std::string_view kPressAlike =
    "Tune so the strings have the same sound when you press as shown above.";

inline constexpr std::array<StringEntry, kStringCount> kStringRows{{
    {1, "E : 1st String", "E3.wav", {{{1, 0}, {2, 5}}}, 2,
     "To tune strings 1 and 2, wrap a finger around the neck of the guitar to the 2nd string "
     "and press on the fifth fret (where the dot is).",
     kPressAlike},
    {2, "B : 2nd String", "B2.wav", {{{2, 0}, {3, 4}}}, 2,
     "To tune strings 2 and 3, wrap a finger around the neck of the guitar to the 3rd string "
     "and press on the fourth fret (before the dot).",
     kPressAlike},
    {3, "G : 3rd String", "G2.wav", {{{3, 0}, {4, 5}}}, 2,
     "To tune strings 3 and 4, wrap a finger around the neck of the guitar to the 4th string "
     "and press on the fifth fret (where the dot is).",
     kPressAlike},
    {4, "D : 4th String", "D.wav", {{{4, 0}, {5, 5}}}, 2,
     "To tune strings 4 and 5, wrap a finger around the neck of the guitar to the 5th string "
     "and press on the fifth fret (where the dot is).",
     kPressAlike},
    {5, "A : 5th String", "A.wav", {{{5, 0}, {6, 5}}}, 2,
     "To tune strings 5 and 6, wrap a finger around the neck of the guitar to the 6th string "
     "and press on the fifth fret (where the dot is).",
     kPressAlike},
    {6, "E : 6th String", "E.wav", {{{6, 0}, {}}}, 1,
     "To double check the tuning of the 6th string, make a pincer shape with your strumming "
     "hand and play strings 1 and 6 together.",
     "They should resound evenly as they are both E notes."},
}};

}  // namespace detail

// The six strings, in number order.
constexpr std::span<const StringEntry, kStringCount> StringCatalogue() { return detail::kStringRows; }

// Row `n` of the catalogue; callers pass only the numbers the buttons stand for.
constexpr const StringEntry& LookUpString(StringNumber n) {
    assert(n >= 1 && n <= kStringCount);
    return detail::kStringRows[static_cast<std::size_t>(n - 1)];
}

}  // namespace guide
