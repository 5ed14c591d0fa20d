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

QColor SystemColourValue(layout::Colour colour) {
    const QPalette palette = QGuiApplication::palette();
    return colour == layout::Colour::Highlight ? palette.color(QPalette::Active, QPalette::Highlight)
                                             : palette.color(QPalette::Active, QPalette::HighlightedText);
}

QFont LayoutFont(const layout::Font& font) {
    QFont qfont(FaceHere(font.face));
    qfont.setPixelSize(PointsToPixels(font.points));
    qfont.setWeight(QFont::Normal);
    qfont.setItalic(font.italic);
    qfont.setUnderline(false);
    return qfont;
}

}  // namespace window::qt
