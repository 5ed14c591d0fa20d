// The tab staff picture: the checked-in bitmap, the generator that writes it,
// and the geometry the fret labels are placed against.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/expected_steps.h"

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 267;
// The 14-byte file header and the 40-byte information header.
constexpr std::size_t kPixelOffset = 54;
// BMP rows are padded to a multiple of four bytes. 400 * 3 = 1200 already is one, so no padding is
// counted; another width might need it.
constexpr std::size_t kRowSize = kWidth * 3;
// 54 + 1200 * 267 = 320454 bytes.
constexpr std::size_t kFileSize = kPixelOffset + kRowSize * kHeight;

constexpr int kBlack = 0;
constexpr int kWhite = 255;
// The faintest ink still accepted in the part of the picture that is cut off when shown.
constexpr int kNearWhite = 252;

// Ink is allowed only in these rows.
constexpr int kDrawingTop = 72;
// Inclusive, like the other last rows and columns here.
constexpr int kDrawingBottom = 225;

constexpr int kStaffLeft = 5;
constexpr int kStaffRight = 391;
constexpr int kBarTop = 78;
constexpr int kBarBottom = 222;

// Stretches of the staff with neither letters nor bars: after the letters up
// to the thin bar, and between the two bars.
struct Columns {
    int first, last;
};
// The gaps between and after these stretches are the bars: columns 369 to 371 and 382 to 391.
constexpr Columns kOpenStretches[] = {{59, 368}, {372, 381}};

// The part of the window the picture is shown in, in pixels.
constexpr int kShownWidth = 393;
constexpr int kShownHeight = 265;

// 1440 twips to the inch at 96 pixels to the inch.
constexpr int kTwipsPerPixel = 15;

// One staff line, with the place of its fret label in twips from the picture's top.
struct StaffLine {
    int number;
    int top; // first of its three rows
    int labelTopTwips, labelHeightTwips;
};
using testing_support::kStaffLineTops;
constexpr StaffLine kStaffLines[] = {
    {1, kStaffLineTops[0], 930, 495},  {2, kStaffLineTops[1], 1380, 495}, {3, kStaffLineTops[2], 1800, 495},
    {4, kStaffLineTops[3], 2200, 615}, {5, kStaffLineTops[4], 2640, 495}, {6, kStaffLineTops[5], 3080, 615},
};

// GoogleTest finds this by argument-dependent lookup and uses it to name the parameter in
// failures, so it has to stay in StaffLine's namespace.
void PrintTo(const StaffLine& line, std::ostream* out) {
    *out << "staff line " << line.number << " from row " << line.top;
}

bool isStaffLineRow(int y) {
    for (const StaffLine& line : kStaffLines)
        if (y >= line.top && y <= line.top + 2) return true;
    return false;
}

// A file that cannot be opened gives an empty vector, which the callers' size checks then report.
// The stream-buffer iterators skip no whitespace, so the bytes come through unchanged.
std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads the raw bytes of a BMP with this picture's fixed layout. It does not look at the headers
// to find pixels, so the size must have been checked before pixel() is used.
class Bitmap {
public:
    explicit Bitmap(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    std::size_t size() const { return bytes_.size(); }
    std::uint8_t byte(std::size_t offset) const { return bytes_.at(offset); }

    // Little-endian, so it starts from the last byte: 90 01 00 00 in hex reads as 0x190, which is
    // 400. The length may be at most 4.
    std::uint32_t field(std::size_t offset, int length) const {
        std::uint32_t value = 0;
        for (int i = length - 1; i >= 0; --i) value = (value << 8) | bytes_.at(offset + i);
        return value;
    }

    // Blue, green, red of the pixel at (x, y), y counted from the top.
    const std::uint8_t* pixel(int x, int y) const {
        // The file stores the bottom row first: y = 266 starts at byte 54 and y = 0 at 54 + 266 *
        // 1200 = 319254. Keep x within 0 to 399, as a larger one lands in the next stored row
        // instead of failing.
        return &bytes_.at(kPixelOffset + (kHeight - 1 - y) * kRowSize + x * 3);
    }
    // Reads red alone, which stands for the pixel because EveryPixelIsGrey checks that the three
    // channels agree.
    int grey(int x, int y) const { return pixel(x, y)[2]; }

private:
    std::vector<std::uint8_t> bytes_;
};

const Bitmap& checkedInPicture() {
    // Loaded at the first call and then shared by all tests in the process, so they must leave it
    // unchanged.
    static const Bitmap picture(readFile(FRETLOOM_TAB_STAFF_BMP));
    return picture;
}

// Every pixel test reads the checked-in file; a file of the wrong size stops
// them before they index past its end.
class TabStaffPicture : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test's body. A picture that could not be read
    // arrives as size 0 and stops here too.
    void SetUp() override { ASSERT_EQ(picture.size(), kFileSize) << FRETLOOM_TAB_STAFF_BMP; }
    const Bitmap& picture = checkedInPicture();
};

TEST(TabStaffGenerator, WritesTheCheckedInPictureByteForByte) {
    // The process id in the name keeps test processes running side by side from writing over each
    // other's output.
    std::filesystem::path output = std::filesystem::path(::testing::TempDir()) /
                                   ("tab_staff_" + std::to_string(::getpid()) + ".bmp");
    // The single quotes let both paths contain spaces.
    std::string command =
        std::string("'") + FRETLOOM_MAKE_TAB_STAFF + "' '" + output.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    std::vector<std::uint8_t> generated = readFile(output);
    std::filesystem::remove(output);
    std::vector<std::uint8_t> checkedIn = readFile(FRETLOOM_TAB_STAFF_BMP);
    // Equal sizes have to be established first, as the loop uses one index for both. Comparing
    // byte by byte names the first difference instead of printing two whole files.
    ASSERT_EQ(generated.size(), checkedIn.size());
    for (std::size_t i = 0; i < generated.size(); ++i)
        ASSERT_EQ(generated[i], checkedIn[i]) << "first difference at byte " << i;
}

TEST(TabStaffGenerator, RefusesToRunWithoutAnOutputPath) {
    // An error is expected here, so what the generator writes to stderr is kept out of the test's
    // log.
    std::string command = std::string("'") + FRETLOOM_MAKE_TAB_STAFF + "' 2>/dev/null";
    EXPECT_NE(std::system(command.c_str()), 0);
}

TEST_F(TabStaffPicture, HeadersDescribeA400By267BottomUp24BitBitmap) {
    EXPECT_EQ(picture.byte(0), 'B');
    EXPECT_EQ(picture.byte(1), 'M');

    struct Field {
        const char* name;
        std::size_t offset;
        int length;
        std::uint32_t expected;
    };
    // Offsets count from the start of the file, so the information header's fields begin at 14.
    const Field fields[] = {
        {"file size", 2, 4, kFileSize},
        {"first reserved word", 6, 2, 0},
        {"second reserved word", 8, 2, 0},
        {"pixel data offset", 10, 4, kPixelOffset},
        {"information header size", 14, 4, 40},
        {"width", 18, 4, kWidth},
        {"height, positive for bottom-up rows", 22, 4, kHeight},
        {"planes", 26, 2, 1},
        {"bits per pixel", 28, 2, 24},
        {"compression", 30, 4, 0},
        {"image size", 34, 4, kRowSize * kHeight},
        {"horizontal resolution", 38, 4, 0},
        {"vertical resolution", 42, 4, 0},
        {"colours used", 46, 4, 0},
        {"colours important", 50, 4, 0},
    };
    for (const Field& field : fields) {
        // Adds the field's name to a failure, which would otherwise show only two numbers. With
        // EXPECT below, one wrong field does not hide the others.
        SCOPED_TRACE(field.name);
        EXPECT_EQ(picture.field(field.offset, field.length), field.expected);
    }
}

TEST_F(TabStaffPicture, EveryPixelIsGrey) {
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const std::uint8_t* bgr = picture.pixel(x, y);
            // ASSERT stops at the first bad pixel; a wholly wrong picture could otherwise report
            // 106800 failures.
            ASSERT_TRUE(bgr[0] == bgr[1] && bgr[1] == bgr[2]) << "at x=" << x << " y=" << y;
        }
}

TEST_F(TabStaffPicture, NothingIsDrawnAboveOrBelowTheStaff) {
    for (int y = 0; y < kHeight; ++y) {
        // Leaves rows 0 to 71 and 226 to 266 to be checked.
        if (y >= kDrawingTop && y <= kDrawingBottom) continue;
        for (int x = 0; x < kWidth; ++x)
            ASSERT_EQ(picture.grey(x, y), kWhite) << "at x=" << x << " y=" << y;
    }
}

TEST_F(TabStaffPicture, StaffIsEmptyBetweenItsLines) {
    for (int y = kDrawingTop; y <= kDrawingBottom; ++y) {
        // The lines' own rows are covered by the TabStaffLine tests.
        if (isStaffLineRow(y)) continue;
        for (const Columns& stretch : kOpenStretches)
            for (int x = stretch.first; x <= stretch.last; ++x)
                ASSERT_EQ(picture.grey(x, y), kWhite) << "at x=" << x << " y=" << y;
    }
}

// Shown at the top-left of the window's smaller box, the right-most columns
// and bottom rows are cut off; nothing that matters may be there.
TEST_F(TabStaffPicture, WholeStaffFitsTheBoxItIsShownIn) {
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // What remains is columns 393 to 399 and rows 265 and 266. The staff's last column,
            // 391, is inside the box.
            if (x < kShownWidth && y < kShownHeight) continue;
            ASSERT_GE(picture.grey(x, y), kNearWhite) << "at x=" << x << " y=" << y;
        }
    }
}

TEST_F(TabStaffPicture, DoubleBarClosesTheStaff) {
    struct Bar {
        const char* name;
        int left, right;
    };
    const Bar bars[] = {{"thin bar", 369, 371}, {"thick bar", 382, 391}};
    for (const Bar& bar : bars) {
        SCOPED_TRACE(bar.name);
        for (int x = bar.left; x <= bar.right; ++x) {
            for (int y = kBarTop; y <= kBarBottom; ++y)
                ASSERT_EQ(picture.grey(x, y), kBlack) << "at x=" << x << " y=" << y;
        }
        // Goes one column beyond the bar on each side, so the corners are checked as well.
        for (int x = bar.left - 1; x <= bar.right + 1; ++x) {
            EXPECT_EQ(picture.grey(x, kBarTop - 1), kWhite) << "above, at x=" << x;
            EXPECT_EQ(picture.grey(x, kBarBottom + 1), kWhite) << "below, at x=" << x;
        }
        for (int y = kBarTop; y <= kBarBottom; ++y) {
            // On these rows the staff line itself runs up to the bar, so the column beside it may
            // be inked.
            if (isStaffLineRow(y)) continue;
            EXPECT_EQ(picture.grey(bar.left - 1, y), kWhite) << "left of it, at y=" << y;
            EXPECT_EQ(picture.grey(bar.right + 1, y), kWhite) << "right of it, at y=" << y;
        }
    }
}

// Runs each TEST_P below once per staff line, with the size check of TabStaffPicture before each.
class TabStaffLine : public TabStaffPicture, public ::testing::WithParamInterface<StaffLine> {};

TEST_P(TabStaffLine, IsTwoBlackRowsAndAnAntiAliasedThirdAcrossTheStaff) {
    const StaffLine& line = GetParam();
    for (int y = line.top; y <= line.top + 1; ++y)
        for (int x = kStaffLeft; x <= kStaffRight; ++x)
            ASSERT_EQ(picture.grey(x, y), kBlack) << "at x=" << x << " y=" << y;

    const int third = line.top + 2;
    // Below white everywhere, but above black only in the open stretches: letters and bars
    // crossing this row may blacken it.
    for (int x = kStaffLeft; x <= kStaffRight; ++x)
        ASSERT_LT(picture.grey(x, third), kWhite) << "third row at x=" << x;
    for (const Columns& stretch : kOpenStretches)
        for (int x = stretch.first; x <= stretch.last; ++x)
            ASSERT_GT(picture.grey(x, third), kBlack) << "third row at x=" << x;

    // The columns just outside the staff, 4 and 392, show that the line neither starts early nor
    // runs on.
    for (int y = line.top; y <= third; ++y) {
        EXPECT_EQ(picture.grey(kStaffLeft - 1, y), kWhite) << "before the start, y=" << y;
        EXPECT_EQ(picture.grey(kStaffRight + 1, y), kWhite) << "after the end, y=" << y;
    }
    // Only the open stretches are tested, since letters and bars put ink directly above and below
    // the line elsewhere.
    for (const Columns& stretch : kOpenStretches)
        for (int x = stretch.first; x <= stretch.last; ++x) {
            ASSERT_EQ(picture.grey(x, line.top - 1), kWhite) << "row above, x=" << x;
            ASSERT_EQ(picture.grey(x, third + 1), kWhite) << "row below, x=" << x;
        }
}

// The fret number of string n is written by a label placed in twips over the
// picture; the one line that label's box straddles must be staff line n.
TEST_P(TabStaffLine, IsTheOnlyLineInsideTheBoxOfItsFretLabel) {
    const StaffLine& line = GetParam();
    const int labelTop = line.labelTopTwips / kTwipsPerPixel;
    const int labelBottom = (line.labelTopTwips + line.labelHeightTwips) / kTwipsPerPixel;
    // Column 213, in the middle of the long open stretch, where only staff lines can leave ink.
    const int column = (kOpenStretches[0].first + kOpenStretches[0].last) / 2;

    std::vector<int> inkedRows;
    for (int y = labelTop; y <= labelBottom; ++y)
        if (picture.grey(column, y) != kWhite) inkedRows.push_back(y);
    EXPECT_EQ(inkedRows, (std::vector<int>{line.top, line.top + 1, line.top + 2}))
        << "label rows " << labelTop << " to " << labelBottom;

    // Compared in twips, so that the rounding above cannot hide a line sticking out of the box.
    // top + 3 is the lower edge of the third row.
    EXPECT_GE(line.top * kTwipsPerPixel, line.labelTopTwips);
    EXPECT_LE((line.top + 3) * kTwipsPerPixel, line.labelTopTwips + line.labelHeightTwips);
}

INSTANTIATE_TEST_SUITE_P(Lines, TabStaffLine, ::testing::ValuesIn(kStaffLines),
                         [](const ::testing::TestParamInfo<StaffLine>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, and each must be unique.
                             return "Line" + std::to_string(info.param.number);
                         });

struct Box {
    int left, top, right, bottom; // inclusive
};

// A letter beside the staff, with the box its ink must fill and the larger area searched for it.
struct Letter {
    char name;
    Box ink;
    int verticalSlack; // pixels either way; A's height is only roughly fixed
    Box searchArea;    // reaches well past the letter but not to its neighbours
};
const Letter kLetters[] = {
    {'T', {26, 88, 54, 125}, 0, {0, 81, 80, 128}},
    {'A', {22, 131, 57, 170}, 1, {0, 129, 80, 173}},
    {'B', {27, 177, 58, 214}, 0, {0, 174, 80, 219}},
};

void PrintTo(const Letter& letter, std::ostream* out) {
    *out << "letter " << letter.name;
}

class TabStaffLetter : public TabStaffPicture, public ::testing::WithParamInterface<Letter> {};

// The staff lines run through the letters, so their rows are left out.
TEST_P(TabStaffLetter, InkFillsExactlyItsBox) {
    const Letter& letter = GetParam();
    // Starts inside out, so the first inked pixel sets all four sides. With no ink at all, right
    // and bottom stay -1 and the checks fail.
    Box found{kWidth, kHeight, -1, -1};
    for (int y = letter.searchArea.top; y <= letter.searchArea.bottom; ++y) {
        if (isStaffLineRow(y)) continue;
        for (int x = letter.searchArea.left; x <= letter.searchArea.right; ++x) {
            // Anything short of pure white counts as ink, so the faint edge pixels belong to the
            // box.
            if (picture.grey(x, y) == kWhite) continue;
            found.left = std::min(found.left, x);
            found.top = std::min(found.top, y);
            found.right = std::max(found.right, x);
            found.bottom = std::max(found.bottom, y);
        }
    }
    EXPECT_EQ(found.left, letter.ink.left);
    EXPECT_EQ(found.right, letter.ink.right);
    // For A, whose slack is 1, a top row of 130, 131 or 132 passes; T and B must match exactly.
    EXPECT_NEAR(found.top, letter.ink.top, letter.verticalSlack);
    EXPECT_NEAR(found.bottom, letter.ink.bottom, letter.verticalSlack);
}

TEST_P(TabStaffLetter, IsBoldWithAntiAliasedEdges) {
    const Letter& letter = GetParam();
    int pixels = 0, black = 0, edge = 0;
    for (int y = letter.ink.top; y <= letter.ink.bottom; ++y) {
        if (isStaffLineRow(y)) continue;
        for (int x = letter.ink.left; x <= letter.ink.right; ++x) {
            int grey = picture.grey(x, y);
            ++pixels;
            // A comparison adds 1 when it holds and 0 when not.
            black += grey == kBlack;
            edge += grey != kBlack && grey != kWhite;
        }
    }
    // Heavy strokes: a good part of the letter's box is solid black.
    EXPECT_GE(black * 4, pixels) << black << " of " << pixels << " pixels black";
    // Grey pixels show that the edges are smoothed; a pure black and white letter would have none.
    EXPECT_GT(edge, 0) << "no grey between black and white";
}

INSTANTIATE_TEST_SUITE_P(Letters, TabStaffLetter, ::testing::ValuesIn(kLetters),
                         [](const ::testing::TestParamInfo<Letter>& info) {
                             // A string of one character, as the letter's name is a single char.
                             return std::string(1, info.param.name);
                         });

} // namespace
