#pragma once

#include <cstdint>

namespace testing_support {

// The tuner draws its staff, buttons and window in greys and its digits and
// tips in the theme's highlight colour, which is no grey: a pixel whose red
// or green lies far from its blue is part of a digit or a tip, anti-aliased
// edges included. One rule for every suite, whatever read the pixel.
constexpr bool IsColoured(int red, int green, int blue) {
    const auto far = [](int a, int b) { return a - b > 40 || b - a > 40; };
    return far(red, blue) || far(green, blue);
}

// The same for a pixel read as 0xRRGGBB (the alpha byte, if any, ignored).
constexpr bool IsColoured(std::uint32_t rgb) {
    return IsColoured(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                      static_cast<int>(rgb & 0xFF));
}

static_assert(!IsColoured(0xFFFFFF) && !IsColoured(0x000000) && !IsColoured(0x7F7F7F), "greys are not coloured");
static_assert(IsColoured(0x308CC6) && IsColoured(0xFF308CC6), "the highlight blue is");

}  // namespace testing_support
