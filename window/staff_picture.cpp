#include "window/staff_picture.h"

#include <QByteArray>
#include <QImage>
#include <QResource>
#include <QString>
#include <QtEndian>

namespace window {

// The staff picture, an uncompressed 24-bit BMP that make-tab-staff writes, read
// straight from the resource. Qt's image reader would first load every image
// plugin on the system to ask whether it reads BMP: a fifth of the window's
// start-up beyond a bare Qt window, measured by bench/run.sh. Anything else in
// that file still goes through the reader.
QPixmap StaffPicture() {
    const QString path = QStringLiteral(":/assets/tab_staff.bmp");
    const QByteArray bmp = QResource(path).uncompressedData();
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
    const QImage stored(reinterpret_cast<const uchar*>(bmp.constData() + offset), static_cast<int>(width),
                        static_cast<int>(rows), stride, QImage::Format_BGR888);
    // Rows are stored bottom-up unless the height is negative; both copy out of `bmp`.
    return QPixmap::fromImage(height > 0 ? stored.mirrored() : stored.copy());
}

}  // namespace window
