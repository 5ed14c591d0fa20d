#pragma once

// The tuner window as it stands, top to bottom, in twips. Nothing here
// behaves; frm_tuner.cpp builds the controls from this table and binds them.

#include <array>
#include <string_view>

#include "window/twips.h"

namespace window::layout {

using window::Twips;

struct Box {
    Twips left, top, width, height;
};

struct Font {
    std::string_view face;
    double points;
    bool italic = false;
};

struct Control {
    std::string_view name;
    Box box;
    int focusIndex;  // the order of the focus chain; only buttons take the focus
};

inline constexpr std::string_view kTitle = "Fretloom Guitar Tuner";
inline constexpr Twips kClientWidth = 11700;
inline constexpr Twips kClientHeight = 8655;

// One per string, in string order; captions come from the string catalogue.
inline constexpr std::array<Control, 6> kStringButtons{{
    {"Command1", {360, 360, 1335, 495}, 0},
    {"Command2", {360, 1080, 1335, 495}, 1},
    {"Command3", {360, 1800, 1335, 495}, 2},
    {"Command4", {360, 2520, 1335, 495}, 3},
    {"Command5", {360, 3240, 1335, 495}, 4},
    {"Command6", {360, 3960, 1335, 495}, 5},
}};
// The buttons' face: the classic dialog font.
inline constexpr Font kButtonFont{"MS Sans Serif", 8};

inline constexpr Control kTip{"lbltip", {240, 5040, 11415, 2415}, 6};
inline constexpr Font kTipFont{"MS Sans Serif", 18};

// The staff picture, drawn at its natural size and clipped to this box.
inline constexpr Control kStaff{"Picture1", {2280, 480, 5895, 3975}, 7};

// One per staff line, in line order, placed inside Picture1 so that each
// label's box straddles its line.
inline constexpr std::array<Control, 6> kFretLabels{{
    {"lbl1ststring", {2520, 930, 375, 495}, 8},
    {"lbl2ndstring", {2520, 1380, 255, 495}, 9},
    {"lbl3rdstring", {2520, 1800, 375, 495}, 10},
    {"lbl4thstring", {2520, 2200, 255, 615}, 11},
    {"lbl5thstring", {2520, 2640, 255, 495}, 13},
    {"lbl6thstring", {2520, 3080, 255, 615}, 12},
}};
inline constexpr Font kFretFont{"MS Sans Serif", 24};

inline constexpr Control kTip2{"lbltip2", {480, 6600, 11055, 1215}, 14};
inline constexpr Font kTip2Font{"MS Sans Serif", 13.5, true};

}  // namespace window::layout
