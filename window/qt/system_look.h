#pragma once

#include <QColor>
#include <QFont>
#include <string_view>

namespace window::qt {

// The two system colours the window uses, taken from the user's Qt theme.
enum class SystemColour {
    Highlight,      // selection background: the tuner's text colour
    HighlightText,  // selection text: the tuner's background
};
QColor SystemColourValue(SystemColour colour);

// The classic dialog face the layout names; it does not exist here.
inline constexpr std::string_view kClassicFace = "MS Sans Serif";

// A font of `face` at `points`, sized in the window's 96-dpi logical pixels
// so that text keeps its place against the fixed layout whatever the screen.
// kClassicFace is given as the metric-close sans that stands in for it.
QFont LayoutFont(std::string_view face, double points, bool italic = false);

}  // namespace window::qt
