/*
 * Builds a table of open-string frequencies on first use and matches a pitch to it by distance in
 * cents.
 */
#include "pitch/open_strings.h"

#include <cmath>

namespace pitch {

namespace {

// Note 69 gives 440 Hz; note 40 gives 440 * 2^(-29/12), about 82.4 Hz.
double EqualTempered(int midiNote) { return 440.0 * std::exp2((midiNote - 69) / 12.0); }

}  // namespace

double CentsBetween(double hz, double referenceHz) { return 1200.0 * std::log2(hz / referenceHz); }

const std::array<OpenString, 6>& OpenStrings() {
    static const std::array<OpenString, 6> strings{{
        {6, "E2", EqualTempered(40)},
        {5, "A2", EqualTempered(45)},
        {4, "D3", EqualTempered(50)},
        {3, "G3", EqualTempered(55)},
        {2, "B3", EqualTempered(59)},
        {1, "E4", EqualTempered(64)},
    }};
    return strings;
}

const OpenString& NearestOpenString(double hz) {
    // Stays the low E when hz is zero or negative: the infinite or NaN distances never compare as
    // less.
    const OpenString* nearest = &OpenStrings().front();
    for (const OpenString& s : OpenStrings())
        if (std::abs(CentsBetween(hz, s.hz)) < std::abs(CentsBetween(hz, nearest->hz))) nearest = &s;
    return *nearest;
}

}  // namespace pitch
