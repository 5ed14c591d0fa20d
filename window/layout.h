#pragma once

// The tuner window as it stands, control by control, in twips: everything a
// window needs to build each control, and nothing that behaves. The Qt, Win32
// and web windows all build their controls from this one table and keep no
// control of their own.

#include <array>
#include <cstddef>
#include <string_view>

#include "guide/guide_view.h"
#include "guide/string_catalogue.h"
#include "window/twips.h"

namespace window::layout {

using window::Twips;

// The two system colours of the window, by role.
enum class Colour {
    Highlight,      // the text of every label
    HighlightText,  // the form's background, and an opaque label's
};

enum class Kind {
    Button,   // a push button that selects its string
    Picture,  // a picture box: the staff picture at its top-left, clipped
    Label,    // text drawn by its parent, transparent unless opaque
};

// What part of the guide's view a control shows.
enum class Shows {
    Caption,  // a button's string caption, fixed
    Staff,    // the staff picture, fixed
    Mark,     // the fret mark of staff line `string`
    Tip1,
    Tip2,
};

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
    Kind kind;
    std::string_view parent;  // the form, or the picture box the control lies in
    Box box;                  // from the parent's top-left
    Font font;
    Colour colour;            // of the text
    bool opaque;              // fills its box with the form's background under its text
    bool wraps;               // wraps at words over as many lines as its height shows
    int focusIndex;           // the order of the focus chain
    bool takesFocus;          // only the buttons do
    Shows shows;
    guide::StringNumber string;  // the button's string or the label's staff line; 0 for none
    std::string_view text;       // what it shows when the window opens
    bool visible;                // whether it shows when the window opens
};

struct Form {
    std::string_view name;
    std::string_view title;
    Twips clientWidth, clientHeight;
    Colour background;
};

inline constexpr Form kForm{"frmTuner", "Fretloom Guitar Tuner", 11700, 8655, Colour::HighlightText};

// The picture Picture1 shows, at its natural size in 96-dpi pixels.
struct Picture {
    int width, height;
};
inline constexpr Picture kStaffPicture{400, 267};

namespace detail {

inline constexpr Font kButtonFont{"MS Sans Serif", 8};  // the classic dialog font
inline constexpr Font kTipFont{"MS Sans Serif", 18};
inline constexpr Font kFretFont{"MS Sans Serif", 24};
inline constexpr Font kTip2Font{"MS Sans Serif", 13.5, true};

constexpr Control Button(std::string_view name, guide::StringNumber n, Twips top) {
    return {name, Kind::Button, kForm.name, {360, top, 1335, 495}, kButtonFont, Colour::Highlight, false, false,
            n - 1, true, Shows::Caption, n, guide::LookUpString(n).caption, true};
}

// Each fret label's box straddles its staff line; all lie inside Picture1.
constexpr Control Fret(std::string_view name, guide::StringNumber line, Twips top, Twips width, Twips height,
                       int focusIndex) {
    return {name, Kind::Label, "Picture1", {2520, top, width, height}, kFretFont, Colour::Highlight, false, false,
            focusIndex, false, Shows::Mark, line, guide::kInitialMarkText, false};
}

}  // namespace detail

// Top to bottom, as the window reads; the focus indexes give the focus order.
inline constexpr std::array<Control, 15> kControls{{
    detail::Button("Command1", 1, 360),
    detail::Button("Command2", 2, 1080),
    detail::Button("Command3", 3, 1800),
    detail::Button("Command4", 4, 2520),
    detail::Button("Command5", 5, 3240),
    detail::Button("Command6", 6, 3960),
    {"lbltip", Kind::Label, kForm.name, {240, 5040, 11415, 2415}, detail::kTipFont, Colour::Highlight, false, true, 6,
     false, Shows::Tip1, 0, guide::kIntroTip, true},
    {"Picture1", Kind::Picture, kForm.name, {2280, 480, 5895, 3975}, Font{}, Colour::Highlight, false,
     false, 7, false, Shows::Staff, 0, "", true},
    detail::Fret("lbl1ststring", 1, 930, 375, 495, 8),
    detail::Fret("lbl2ndstring", 2, 1380, 255, 495, 9),
    detail::Fret("lbl3rdstring", 3, 1800, 375, 495, 10),
    detail::Fret("lbl4thstring", 4, 2200, 255, 615, 11),
    detail::Fret("lbl5thstring", 5, 2640, 255, 495, 13),
    detail::Fret("lbl6thstring", 6, 3080, 255, 615, 12),
    {"lbltip2", Kind::Label, kForm.name, {480, 6600, 11055, 1215}, detail::kTip2Font, Colour::Highlight, true, true,
     14, false, Shows::Tip2, 0, "", true},
}};

// The control that shows `shows` (for Caption and Mark, of string `n`).
constexpr const Control& Showing(Shows shows, guide::StringNumber n = 0) {
    for (const Control& control : kControls) {
        if (control.shows == shows && control.string == n) return control;
    }
    throw "no control shows that";  // a constant expression fails to compile here
}

constexpr const Control& StringButton(guide::StringNumber n) { return Showing(Shows::Caption, n); }
constexpr const Control& FretLabel(guide::StringNumber line) { return Showing(Shows::Mark, line); }

constexpr std::size_t IndexOf(const Control& control) { return static_cast<std::size_t>(&control - kControls.data()); }

// The controls in focus order, as indexes into kControls.
constexpr std::array<std::size_t, kControls.size()> FocusOrder() {
    std::array<std::size_t, kControls.size()> order{};
    for (std::size_t i = 0; i < kControls.size(); ++i) order[i] = i;
    for (std::size_t i = 1; i < order.size(); ++i) {
        for (std::size_t j = i; j > 0 && kControls[order[j]].focusIndex < kControls[order[j - 1]].focusIndex; --j) {
            const std::size_t swapped = order[j];
            order[j] = order[j - 1];
            order[j - 1] = swapped;
        }
    }
    return order;
}

namespace detail {

constexpr bool TableIsWhole() {
    for (std::size_t i = 0; i < kControls.size(); ++i) {
        for (std::size_t j = i + 1; j < kControls.size(); ++j) {
            if (kControls[i].name == kControls[j].name || kControls[i].focusIndex == kControls[j].focusIndex) return false;
        }
        const bool inForm = kControls[i].parent == kForm.name;
        if (!inForm && kControls[i].parent != "Picture1") return false;
    }
    for (guide::StringNumber n = 1; n <= guide::kStringCount; ++n) {
        if (StringButton(n).kind != Kind::Button || FretLabel(n).parent != "Picture1") return false;
    }
    return Showing(Shows::Tip1).wraps && Showing(Shows::Tip2).wraps && Showing(Shows::Staff).kind == Kind::Picture;
}
static_assert(TableIsWhole(), "every control once, each string's button and fret label, both tips");

}  // namespace detail

}  // namespace window::layout
