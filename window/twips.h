#pragma once

namespace window {

// The unit of the window's fixed layout: 1/1440 inch, so 15 twips make one
// pixel at 96 dots per inch. Qt's logical pixels and CSS pixels are 96-dpi
// pixels; the Win32 window works at the display's real DPI.
using Twips = int;
inline constexpr int kTwipsPerInch = 1440;
inline constexpr int kTwipsPerPoint = 20;
inline constexpr int kLogicalDpi = 96;
inline constexpr int kTwipsPerPixel = kTwipsPerInch / kLogicalDpi;

// The one place where twips become pixels: the nearest pixel at `dpi`,
// halves away from zero.
constexpr int TwipsToPixels(double twips, int dpi = kLogicalDpi) {
    const double pixels = twips * dpi / kTwipsPerInch;
    return static_cast<int>(pixels < 0 ? pixels - 0.5 : pixels + 0.5);
}

constexpr double PointsToTwips(double points) { return points * kTwipsPerPoint; }

constexpr int PointsToPixels(double points, int dpi = kLogicalDpi) { return TwipsToPixels(PointsToTwips(points), dpi); }

}  // namespace window
