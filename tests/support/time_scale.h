#pragma once

#include <chrono>
#include <cstdlib>

namespace testing_support {

// How many times slower than a plain build the program runs here: a sanitizer
// build says so in FRETLOOM_TIME_SCALE (scripts/sanitizers.sh sets it), and
// every limit a test puts on the program's speed is stretched by it.
inline double TimeScale() {
    const char* scale = std::getenv("FRETLOOM_TIME_SCALE");
    const double value = scale != nullptr ? std::atof(scale) : 1.0;
    return value >= 1.0 ? value : 1.0;
}

inline std::chrono::milliseconds Scaled(std::chrono::milliseconds limit) {
    return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(limit.count()) * TimeScale()));
}

}  // namespace testing_support
