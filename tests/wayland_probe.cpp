// What the Wayland test cannot do in Python with the distribution's modules
// alone: write the test tones, name the strings a recording passes through,
// and read the compositor's screenshots. The same code as the X11 tests use,
// so the two displays are judged alike.
//
//   wayland_probe tones DIR                 the six test tones into DIR
//   wayland_probe runs RAW                  the strings heard in a recording
//                                           (s16le mono 44.1 kHz), in order
//   wayland_probe find PNG                  "frame X Y W H" and "client X Y W H"
//   wayland_probe coloured PNG X Y W H...   coloured pixels in those boxes
//   wayland_probe dark PNG X Y W H          "X Y W H" around the dark pixels
//                                           in that box (a glyph)
//   wayland_probe differ PNG X Y REF        pixels of REF that differ from the
//                                           screenshot's box of REF's size at X, Y
#include <QHash>
#include <QImage>
#include <QRect>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/pixel_rules.h"
#include "support/sink_recorder.h"
#include "support/test_tones.h"

namespace {

int Usage() {
    std::fputs("usage: wayland_probe tones DIR | runs RAW | find PNG | coloured PNG X Y W H... | dark PNG X Y W H | differ PNG X Y REF\n",
               stderr);
    return 2;
}

QImage Load(const char* file) {
    QImage image(QString::fromLocal8Bit(file));
    if (image.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", file);
        std::exit(1);
    }
    return image.convertToFormat(QImage::Format_RGB32);
}

QRect BoundsOf(const QImage& image, const auto& wanted) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (wanted(line[x])) bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

void Print(const char* what, const QRect& r) {
    std::printf("%s %d %d %d %d\n", what, r.x(), r.y(), r.width(), r.height());
}

// The commonest colour among the pixels that `wanted` takes.
QRgb Commonest(const QImage& image, const auto& wanted) {
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (wanted(x, y)) ++counts[image.pixel(x, y)];
        }
    }
    QRgb commonest = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            commonest = it.key();
        }
    }
    return commonest;
}

// The desktop is the commonest colour on screen, a plain one. The window is
// the largest patch of pixels that differ from it (a pointer drawn on the
// desktop is a small patch of its own); its client area is the bounding box
// of the window's own background colour, the commonest colour inside it.
int Find(const QImage& image) {
    const QRgb desktop = Commonest(image, [](int, int) { return true; });
    const int w = image.width(), h = image.height();
    std::vector<int> patch(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), -1);
    auto index = [w](int x, int y) { return static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x); };
    int largest = -1;
    std::size_t largestSize = 0;
    int patches = 0;
    std::vector<QPoint> stack;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (patch[index(x, y)] >= 0 || image.pixel(x, y) == desktop) continue;
            const int id = patches++;
            std::size_t size = 0;
            patch[index(x, y)] = id;
            stack.push_back({x, y});
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                ++size;
                for (const QPoint next : {p + QPoint(1, 0), p - QPoint(1, 0), p + QPoint(0, 1), p - QPoint(0, 1)}) {
                    if (next.x() < 0 || next.y() < 0 || next.x() >= w || next.y() >= h) continue;
                    if (patch[index(next.x(), next.y())] >= 0 || image.pixel(next) == desktop) continue;
                    patch[index(next.x(), next.y())] = id;
                    stack.push_back(next);
                }
            }
            if (size > largestSize) {
                largestSize = size;
                largest = id;
            }
        }
    }
    auto inWindow = [&](int x, int y) { return largest >= 0 && patch[index(x, y)] == largest; };

    const QRgb background = Commonest(image, inWindow);
    QRect frame, client;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (!inWindow(x, y)) continue;
            frame |= QRect(x, y, 1, 1);
            if (image.pixel(x, y) == background) client |= QRect(x, y, 1, 1);
        }
    }
    Print("frame", frame);
    Print("client", client);
    return 0;
}

// The digits' and tips' pixels, by the X11 tests' rule. A pixel in two
// boxes counts once.
int Coloured(const QImage& image, const std::vector<QRect>& boxes) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const bool inside = std::any_of(boxes.begin(), boxes.end(), [&](const QRect& b) { return b.contains(x, y); });
            if (inside && testing_support::IsColoured(image.pixel(x, y))) ++count;
        }
    }
    std::printf("%d\n", count);
    return 0;
}

int Dark(const QImage& image, const QRect& box) {
    const QRect found = BoundsOf(image.copy(box), [](QRgb p) { return qGray(p) < 128; });
    const QRect r = found.isEmpty() ? QRect() : found.translated(box.topLeft());
    std::printf("%d %d %d %d\n", r.x(), r.y(), r.width(), r.height());
    return 0;
}

int Differ(const QImage& image, int left, int top, const QImage& reference) {
    int differing = 0;
    for (int y = 0; y < reference.height(); ++y) {
        for (int x = 0; x < reference.width(); ++x) {
            const QPoint at(left + x, top + y);
            if (!image.rect().contains(at) || image.pixel(at) != reference.pixel(x, y)) ++differing;
        }
    }
    std::printf("%d %d\n", differing, reference.width() * reference.height());
    return 0;
}

int Runs(const char* file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", file);
        return 1;
    }
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                               (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    // String n sounds as kStringPitches[n - 1]: print the string numbers.
    const auto runs = testing_support::Runs(testing_support::ClassifyWindows(samples, testing_support::kStringPitches));
    for (std::size_t i = 0; i < runs.size(); ++i) std::printf(i ? " %d" : "%d", runs[i] + 1);
    std::puts("");
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "tones" && argc == 3) {
        testing_support::WriteStringTones(argv[2], 2.0);
        return 0;
    }
    if (command == "runs" && argc == 3) return Runs(argv[2]);
    if (command == "find" && argc == 3) return Find(Load(argv[2]));
    if (command == "coloured" && argc >= 7 && (argc - 3) % 4 == 0) {
        std::vector<QRect> boxes;
        for (int i = 3; i < argc; i += 4) {
            boxes.emplace_back(std::atoi(argv[i]), std::atoi(argv[i + 1]), std::atoi(argv[i + 2]),
                               std::atoi(argv[i + 3]));
        }
        return Coloured(Load(argv[2]), boxes);
    }
    if (command == "dark" && argc == 7) {
        return Dark(Load(argv[2]), QRect(std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                                         std::atoi(argv[6])));
    }
    if (command == "differ" && argc == 6) {
        return Differ(Load(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), Load(argv[5]));
    }
    return Usage();
}
