#include "guide/string_catalogue.h"

#include <cassert>

namespace guide {
namespace {

constexpr std::string_view kPressAlike =
    "Tune so the strings have the same sound when you press as shown above.";

constexpr std::array<StringEntry, kStringCount> kRows{{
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

}  // namespace

std::span<const StringEntry, kStringCount> StringCatalogue() { return kRows; }

const StringEntry& LookUpString(StringNumber n) {
    assert(n >= 1 && n <= kStringCount);
    return kRows[static_cast<std::size_t>(n - 1)];
}

}  // namespace guide
