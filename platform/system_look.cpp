#include "platform/system_look.h"

#include <QGuiApplication>
#include <QPalette>
#include <QString>

#include "platform/twips.h"

namespace platform {

QColor SystemColourValue(SystemColour colour) {
    const QPalette palette = QGuiApplication::palette();
    return colour == SystemColour::Highlight ? palette.color(QPalette::Active, QPalette::Highlight)
                                             : palette.color(QPalette::Active, QPalette::HighlightedText);
}

void SubstituteClassicFace() {
    // Liberation Sans shares Arial's metrics, the closest widely free match
    // to the classic face's proportions; DejaVu Sans stands behind it.
    QFont::insertSubstitutions(QString::fromUtf8(kClassicFace.data(), static_cast<qsizetype>(kClassicFace.size())),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
}

QFont LayoutFont(std::string_view face, double points, bool italic) {
    QFont font(QString::fromUtf8(face.data(), static_cast<qsizetype>(face.size())));
    font.setPixelSize(PointsToPixels(points));
    font.setWeight(QFont::Normal);
    font.setItalic(italic);
    font.setUnderline(false);
    return font;
}

}  // namespace platform
