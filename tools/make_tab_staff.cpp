// Draws the empty six-line tab staff (T, A, B at the left, a closing double
// bar at the right) that the window shows under the fret numbers, and writes
// it as a 24-bit Windows bitmap.
//
// Usage: make-tab-staff OUTPUT.bmp
//
// Every shape is an outline in fixed-point coordinates, filled by taking
// 16 x 16 samples per pixel. Only integer arithmetic is used from the outlines
// on, so the same program always writes the same bytes.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <utility>
#include <vector>

namespace {

// Outlines use edge coordinates: pixel (x, y) covers [x, x + 1) x [y, y + 1).
// Boxes are inclusive pixel ranges, the way one reads them off the picture.
struct Box {
    int left, top, right, bottom;
};

// ---------------------------------------------------------------------------
// Geometry, in pixels; x from the left edge, y from the top edge.
// ---------------------------------------------------------------------------
constexpr int kWidth = 400;
constexpr int kHeight = 267;

// Each staff line is two full rows plus half of a third: about 2.5 pixels.
constexpr std::array kStaffLineTops{78, 107, 135, 163, 192, 220};
constexpr double kStaffLineThickness = 2.5;
constexpr int kStaffLeft = 5;    // first inked column
constexpr int kStaffRight = 391; // last inked column

constexpr Box kThinBar{369, 78, 371, 222};
constexpr Box kThickBar{382, 78, 391, 222};

// Ink boxes of the letters; the outlines below reach exactly to their edges.
constexpr Box kLetterT{26, 88, 54, 125};
constexpr Box kLetterA{22, 131, 57, 170};
constexpr Box kLetterB{27, 177, 58, 214};

// Letter strokes (bold sans-serif).
constexpr double kTBarThickness = 6.5;
constexpr double kTStemWidth = 8.0;

constexpr double kAApexWidth = 9.0;      // flat top of the A
constexpr double kALegWidth = 9.5;       // measured across, along a row
constexpr double kACrossbarTop = 155.0;
constexpr double kACrossbarBottom = 161.0;

constexpr double kBStemWidth = 9.0;
constexpr double kBStrokeHeight = 5.5;    // top, middle and bottom strokes
constexpr double kBMiddleStrokeTop = 191.0;
constexpr double kBUpperBowlRight = 56.0; // outer edge; the lower bowl is the wider one
constexpr double kBBowlSideWidth = 8.5;   // right side of both bowls
constexpr double kBUpperBowlRadius = 10.5;
constexpr double kBLowerBowlRadius = 12.0;

// ---------------------------------------------------------------------------

// Along each axis. Fine enough that an edge just grazing a pixel leaves it a
// barely-off-white grey instead of snapping it to white or a visible grey.
constexpr int kSamplesPerPixel = 16;
constexpr int kUnitsPerPixel = 2 * kSamplesPerPixel; // samples sit at odd units
constexpr int kSamplesPerPixelArea = kSamplesPerPixel * kSamplesPerPixel;

// Turns a pixel coordinate into fixed-point units; only ever applied to the
// constants above, at compile time.
consteval int units(double pixels) {
    double scaled = pixels * kUnitsPerPixel;
    return static_cast<int>(scaled >= 0 ? scaled + 0.5 : scaled - 0.5);
}

struct Point {
    int x, y; // fixed-point units
};
using Contour = std::vector<Point>;

// A filled shape: its contours filled by the even-odd rule, so an inner
// contour cuts a hole. Overlapping shapes simply add up (union).
using Shape = std::vector<Contour>;

Contour rectangle(int left, int top, int right, int bottom) {
    return {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
}

Contour pixelBox(const Box& box) {
    return rectangle(box.left * kUnitsPerPixel, box.top * kUnitsPerPixel,
                     (box.right + 1) * kUnitsPerPixel, (box.bottom + 1) * kUnitsPerPixel);
}

int divideRounded(std::int64_t numerator, std::int64_t denominator) {
    // denominator > 0
    std::int64_t half = denominator / 2;
    return static_cast<int>(numerator >= 0 ? (numerator + half) / denominator
                                           : -((-numerator + half) / denominator));
}

// Appends a quarter of an ellipse, from the point at `from` to the point at
// `to`, both unit axis directions seen from the centre. The points come from
// the rational parametrisation of the circle, so no trigonometry is needed.
void appendQuarterEllipse(Contour& contour, Point centre, int radiusX, int radiusY,
                          Point from, Point to) {
    constexpr std::int64_t kSteps = 24;
    for (std::int64_t k = 0; k <= kSteps; ++k) {
        std::int64_t cosine = kSteps * kSteps - k * k; // over the denominator
        std::int64_t sine = 2 * k * kSteps;
        std::int64_t denominator = kSteps * kSteps + k * k;
        contour.push_back(
            {centre.x + divideRounded(radiusX * (from.x * cosine + to.x * sine), denominator),
             centre.y + divideRounded(radiusY * (from.y * cosine + to.y * sine), denominator)});
    }
}

constexpr Point kUp{0, -1};
constexpr Point kDown{0, 1};
constexpr Point kLeft{-1, 0};
constexpr Point kRight{1, 0};

// A "D": straight top, bottom and left sides, and a right side rounded by a
// quarter ellipse at each corner.
Contour roundedOnRight(int left, int top, int right, int bottom, int radiusX, int radiusY) {
    Contour contour{{left, top}};
    appendQuarterEllipse(contour, {right - radiusX, top + radiusY}, radiusX, radiusY, kUp, kRight);
    appendQuarterEllipse(contour, {right - radiusX, bottom - radiusY}, radiusX, radiusY, kRight,
                         kDown);
    contour.push_back({left, bottom});
    return contour;
}

// The crossbar and the stem overlap, so they are two shapes, not two contours.
std::vector<Shape> letterT() {
    constexpr int left = units(kLetterT.left), right = units(kLetterT.right + 1);
    constexpr int top = units(kLetterT.top), bottom = units(kLetterT.bottom + 1);
    constexpr int centreTwice = left + right;
    constexpr int stemWidth = units(kTStemWidth);
    Shape crossbar{rectangle(left, top, right, top + units(kTBarThickness))};
    Shape stem{rectangle((centreTwice - stemWidth) / 2, top, (centreTwice + stemWidth) / 2, bottom)};
    return {crossbar, stem};
}

Shape letterA() {
    constexpr int left = units(kLetterA.left), right = units(kLetterA.right + 1);
    constexpr int top = units(kLetterA.top), bottom = units(kLetterA.bottom + 1);
    constexpr int centre = (left + right) / 2;
    constexpr int apexLeft = centre - units(kAApexWidth) / 2;
    constexpr int legWidth = units(kALegWidth);
    constexpr int crossbarTop = units(kACrossbarTop), crossbarBottom = units(kACrossbarBottom);

    // The outer left edge runs from the bottom-left corner to the left end of
    // the apex; the inner edge is the same line moved right by the leg width.
    // Everything on the right is the mirror image.
    auto outerLeftAt = [&](int y) {
        return left + divideRounded(std::int64_t{apexLeft - left} * (bottom - y), bottom - top);
    };
    auto innerLeftAt = [&](int y) { return outerLeftAt(y) + legWidth; };
    auto mirror = [&](int x) { return left + right - x; };

    // Where the two inner edges meet: the tip of the counter.
    int counterTip = bottom - divideRounded(std::int64_t{centre - left - legWidth} * (bottom - top),
                                            apexLeft - left);

    Contour outline{{apexLeft, top},
                    {mirror(apexLeft), top},
                    {right, bottom},
                    {mirror(left + legWidth), bottom},
                    {mirror(innerLeftAt(crossbarBottom)), crossbarBottom},
                    {innerLeftAt(crossbarBottom), crossbarBottom},
                    {left + legWidth, bottom},
                    {left, bottom}};
    Contour counter{{centre, counterTip},
                    {mirror(innerLeftAt(crossbarTop)), crossbarTop},
                    {innerLeftAt(crossbarTop), crossbarTop}};
    return {outline, counter};
}

// B is two bowls, each a rounded outline with its counter cut out, that share
// the stem and the middle stroke; where their outer curves cross, the waist
// notch forms by itself.
Shape bowlOfB(int left, int top, int outerRight, int bottom, int radius, int counterBottom) {
    const int counterLeft = left + units(kBStemWidth);
    const int counterTop = top + units(kBStrokeHeight);
    const int counterRight = outerRight - units(kBBowlSideWidth);
    const int counterRadius = radius - units(kBBowlSideWidth) / 2;
    return {roundedOnRight(left, top, outerRight, bottom, radius, (bottom - top) / 2),
            roundedOnRight(counterLeft, counterTop, counterRight, counterBottom, counterRadius,
                           (counterBottom - counterTop) / 2)};
}

Shape upperBowlOfB() {
    const int bottom = units(kBMiddleStrokeTop + kBStrokeHeight);
    return bowlOfB(units(kLetterB.left), units(kLetterB.top), units(kBUpperBowlRight), bottom,
                   units(kBUpperBowlRadius), units(kBMiddleStrokeTop));
}

Shape lowerBowlOfB() {
    const int bottom = units(kLetterB.bottom + 1);
    return bowlOfB(units(kLetterB.left), units(kBMiddleStrokeTop), units(kLetterB.right + 1), bottom,
                   units(kBLowerBowlRadius), bottom - units(kBStrokeHeight));
}

std::vector<Shape> staffShapes() {
    std::vector<Shape> shapes;
    for (int lineTop : kStaffLineTops) {
        int top = lineTop * kUnitsPerPixel;
        shapes.push_back({rectangle(kStaffLeft * kUnitsPerPixel, top,
                                    (kStaffRight + 1) * kUnitsPerPixel,
                                    top + units(kStaffLineThickness))});
    }
    shapes.push_back({pixelBox(kThinBar)});
    shapes.push_back({pixelBox(kThickBar)});
    for (Shape& part : letterT()) shapes.push_back(std::move(part));
    shapes.push_back(letterA());
    shapes.push_back(upperBowlOfB());
    shapes.push_back(lowerBowlOfB());
    return shapes;
}

std::int64_t floorDivide(std::int64_t numerator, std::int64_t denominator) {
    // denominator > 0
    std::int64_t quotient = numerator / denominator;
    return (numerator % denominator != 0 && numerator < 0) ? quotient - 1 : quotient;
}

// Counts, for every pixel, how many of its samples fall inside any shape.
std::vector<int> coverage(const std::vector<Shape>& shapes) {
    std::vector<int> covered(kWidth * kHeight, 0);
    std::vector<bool> rowSamples(kWidth * kSamplesPerPixel);
    std::vector<std::int64_t> crossings;

    for (int sampleRow = 0; sampleRow < kHeight * kSamplesPerPixel; ++sampleRow) {
        const std::int64_t sampleY = 2 * sampleRow + 1;
        std::fill(rowSamples.begin(), rowSamples.end(), false);

        for (const Shape& shape : shapes) {
            crossings.clear();
            for (const Contour& contour : shape) {
                for (std::size_t i = 0; i < contour.size(); ++i) {
                    Point a = contour[i];
                    Point b = contour[(i + 1) % contour.size()];
                    if (a.y > b.y) std::swap(a, b);
                    if (sampleY < a.y || sampleY >= b.y) continue;
                    // Flooring is exact here: sample x positions are integers,
                    // and an integer lies right of x exactly when it lies
                    // right of floor(x).
                    crossings.push_back(
                        a.x + floorDivide(std::int64_t{b.x - a.x} * (sampleY - a.y), b.y - a.y));
                }
            }
            std::sort(crossings.begin(), crossings.end());
            for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
                // Samples at 2s + 1 with enter < 2s + 1 <= leave.
                std::int64_t first = floorDivide(crossings[i] - 1, 2) + 1;
                std::int64_t last = floorDivide(crossings[i + 1] - 1, 2);
                first = std::max<std::int64_t>(first, 0);
                last = std::min<std::int64_t>(last, kWidth * kSamplesPerPixel - 1);
                for (std::int64_t s = first; s <= last; ++s) rowSamples[s] = true;
            }
        }

        int* pixelRow = &covered[(sampleRow / kSamplesPerPixel) * kWidth];
        for (int s = 0; s < kWidth * kSamplesPerPixel; ++s)
            if (rowSamples[s]) ++pixelRow[s / kSamplesPerPixel];
    }
    return covered;
}

void putLittleEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::vector<std::uint8_t> bitmapFile(const std::vector<int>& covered) {
    constexpr std::uint32_t kHeadersSize = 14 + 40;
    constexpr std::uint32_t kRowSize = kWidth * 3; // already a multiple of 4
    static_assert(kRowSize % 4 == 0);
    constexpr std::uint32_t kImageSize = kRowSize * kHeight;

    std::vector<std::uint8_t> out;
    out.reserve(kHeadersSize + kImageSize);
    out.push_back('B');
    out.push_back('M');
    putLittleEndian(out, kHeadersSize + kImageSize, 4);
    putLittleEndian(out, 0, 4); // two reserved words
    putLittleEndian(out, kHeadersSize, 4);

    putLittleEndian(out, 40, 4);
    putLittleEndian(out, kWidth, 4);
    putLittleEndian(out, kHeight, 4); // positive: bottom row first
    putLittleEndian(out, 1, 2);       // planes
    putLittleEndian(out, 24, 2);      // bits per pixel
    putLittleEndian(out, 0, 4);       // no compression
    putLittleEndian(out, kImageSize, 4);
    putLittleEndian(out, 0, 4); // horizontal resolution
    putLittleEndian(out, 0, 4); // vertical resolution
    putLittleEndian(out, 0, 4); // colours used
    putLittleEndian(out, 0, 4); // colours important

    for (int y = kHeight - 1; y >= 0; --y) {
        for (int x = 0; x < kWidth; ++x) {
            int ink = covered[y * kWidth + x];
            auto grey = static_cast<std::uint8_t>(
                255 - (ink * 255 + kSamplesPerPixelArea / 2) / kSamplesPerPixelArea);
            out.insert(out.end(), {grey, grey, grey}); // blue, green, red
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-tab-staff OUTPUT.bmp\n");
        return 2;
    }
    std::vector<std::uint8_t> file = bitmapFile(coverage(staffShapes()));

    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "make-tab-staff: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
