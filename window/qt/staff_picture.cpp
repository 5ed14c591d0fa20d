#include "window/qt/staff_picture.h"

#include <QByteArray>
#include <QImage>
#include <QResource>
#include <QString>
#include <QtEndian>

namespace window::qt {

// The staff picture, an uncompressed 24-bit BMP that make-tab-staff writes,
// stored uncompressed in the resources and read straight from them into the
// pixel format a pixmap keeps. Qt's image reader would first load every image
// plugin on the system to ask whether it reads BMP, and then convert once more:
// a fifth of the window's start-up beyond a bare Qt window, measured by
// bench/run.sh. Anything else in that file still goes through the reader.
QPixmap StaffPicture() {
    const QString path = QStringLiteral(":/assets/tab_staff.bmp");
    const QResource resource(path);
    const QByteArray bmp = resource.compressionAlgorithm() == QResource::NoCompression
                               ? QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()),
                                                         static_cast<qsizetype>(resource.size()))
                               : resource.uncompressedData();
    const auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(bmp.constData() + at); };
    const auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(bmp.constData() + at); };
    const auto i32 = [&](qsizetype at) { return qFromLittleEndian<qint32>(bmp.constData() + at); };
    if (bmp.size() < 54 || !bmp.startsWith("BM") || u16(26) != 1 || u16(28) != 24 || u32(30) != 0) {
        return QPixmap(path);
    }
    const qint64 width = i32(18), height = i32(22), offset = u32(10);
    const qint64 rows = height < 0 ? -height : height;
    const qint64 stride = (width * 3 + 3) / 4 * 4;
    if (width <= 0 || rows == 0 || offset + stride * rows > bmp.size()) return QPixmap(path);
    QImage image(static_cast<int>(width), static_cast<int>(rows), QImage::Format_RGB32);
    const auto* pixels = reinterpret_cast<const uchar*>(bmp.constData() + offset);
    for (qint64 y = 0; y < rows; ++y) {
        // Rows are stored bottom-up unless the height is negative; pixels as blue, green, red.
        const uchar* stored = pixels + stride * (height > 0 ? rows - 1 - y : y);
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(y)));
        for (qint64 x = 0; x < width; ++x) row[x] = qRgb(stored[3 * x + 2], stored[3 * x + 1], stored[3 * x]);
    }
    return QPixmap::fromImage(std::move(image));
}

}  // namespace window::qt
