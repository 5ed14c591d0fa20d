#pragma once

#include <array>
#include <string_view>

namespace pitch {

// How far `hz` lies above `referenceHz`, in cents (hundredths of a semitone).
double CentsBetween(double hz, double referenceHz);

// One open string of standard tuning (A = 440 Hz, equal temperament).
struct OpenString {
    int number;  // as the buttons name them: 1 is the high E, 6 the low E
    std::string_view note;
    double hz;
};

// The six open strings, low E (6th) first.
const std::array<OpenString, 6>& OpenStrings();

// The open string whose pitch lies nearest to `hz`, on a scale of cents.
const OpenString& NearestOpenString(double hz);

}  // namespace pitch
