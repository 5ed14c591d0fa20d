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

// Built with AddressSanitizer or ThreadSanitizer: the program's timing there
// is the sanitizer's, and its allocator keeps freed memory back on purpose.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif

inline std::chrono::milliseconds Scaled(std::chrono::milliseconds limit) {
    return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(limit.count()) * TimeScale()));
}

}  // namespace testing_support
