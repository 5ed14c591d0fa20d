#include "window/qt/system_look.h"

#include <QGuiApplication>
#include <QPalette>
#include <QString>

#include "window/twips.h"

namespace window::qt {
namespace {

// The stand-in (the build names it) shares Arial's metrics, the closest widely
// free match to the classic face's proportions. Named directly rather than through Qt's font
// substitution table: resolving a missing family costs the font database a
// fallback search on every size and style, a tenth of the window's start-up.
QString FaceHere(std::string_view face) {
    if (face == kClassicFace) return QStringLiteral(FRETLOOM_STAND_IN_FACE);
    return QString::fromUtf8(face.data(), static_cast<qsizetype>(face.size()));
}

}  // namespace

QColor SystemColourValue(SystemColour colour) {
    const QPalette palette = QGuiApplication::palette();
    return colour == SystemColour::Highlight ? palette.color(QPalette::Active, QPalette::Highlight)
                                             : palette.color(QPalette::Active, QPalette::HighlightedText);
}

QFont LayoutFont(std::string_view face, double points, bool italic) {
    QFont font(FaceHere(face));
    font.setPixelSize(PointsToPixels(points));
    font.setWeight(QFont::Normal);
    font.setItalic(italic);
    font.setUnderline(false);
    return font;
}

}  // namespace window::qt
