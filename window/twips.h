#pragma once

#include <cmath>

namespace window {

// The unit of the window's fixed layout: 1/1440 inch, so 15 twips make one
// pixel at 96 dots per inch. Qt's logical pixels are 96-dpi pixels; its
// high-DPI scaling then enlarges layout, fonts and picture alike.
using Twips = int;
inline constexpr int kTwipsPerPixel = 15;
inline constexpr int kTwipsPerPoint = 20;

constexpr int TwipsToPixels(double twips) {
    // Nearest pixel, halves away from zero; constexpr-friendly rounding.
    const double pixels = twips / kTwipsPerPixel;
    return static_cast<int>(pixels < 0 ? pixels - 0.5 : pixels + 0.5);
}

constexpr int PointsToPixels(double points) { return TwipsToPixels(points * kTwipsPerPoint); }

}  // namespace window
