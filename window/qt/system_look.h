#pragma once

#include <QColor>
#include <QFont>
#include <string_view>

#include "window/layout.h"

namespace window::qt {

// The layout's two system colours, taken from the user's Qt theme: the
// selection's background (Highlight) and its text (HighlightText).
QColor SystemColourValue(layout::Colour colour);

// The classic dialog face the layout names; it does not exist here.
inline constexpr std::string_view kClassicFace = "MS Sans Serif";

// A layout font, sized in the window's 96-dpi logical pixels so that text
// keeps its place against the fixed layout whatever the screen.
// kClassicFace is given as the metric-close sans that stands in for it.
QFont LayoutFont(const layout::Font& font);

}  // namespace window::qt
