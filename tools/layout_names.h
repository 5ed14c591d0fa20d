#pragma once

// What the host tools write for the layout table's values: the names of its
// kinds, colour roles and parts of the view, and its numbers as the shortest
// decimal text. The page and the tests' description read the same words.

#include <stdexcept>
#include <string>
#include <string_view>

#include "window/layout.h"

namespace tools {

namespace layout = window::layout;

// The roles are named as CSS names the system colours.
inline std::string_view NameOf(layout::Colour colour) {
    switch (colour) {
    case layout::Colour::Highlight: return "Highlight";
    case layout::Colour::HighlightText: return "HighlightText";
    }
    throw std::logic_error("a colour role with no name");
}

inline std::string_view NameOf(layout::Kind kind) {
    switch (kind) {
    case layout::Kind::Button: return "Button";
    case layout::Kind::Picture: return "Picture";
    case layout::Kind::Label: return "Label";
    }
    throw std::logic_error("a kind with no name");
}

inline std::string_view NameOf(layout::Shows shows) {
    switch (shows) {
    case layout::Shows::Caption: return "Caption";
    case layout::Shows::Staff: return "Staff";
    case layout::Shows::Mark: return "Mark";
    case layout::Shows::Tip1: return "Tip1";
    case layout::Shows::Tip2: return "Tip2";
    }
    throw std::logic_error("a part of the view with no name");
}

// 13.5 as "13.5", 8 as "8".
inline std::string Number(double value) {
    std::string text = std::to_string(value);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

}  // namespace tools
