// The tuner window, headless (QT_QPA_PLATFORM=offscreen). No sound is made:
// a recorder takes the sound service's place.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "guide/string_catalogue.h"
#include "platform/sound.h"
#include "support/expected_steps.h"
#include "support/pixel_rules.h"
#include "window/qt/frm_tuner.h"
#include "window/qt/staff_picture.h"

namespace {

const char* const kFretLabelNames[] = {"lbl1ststring", "lbl2ndstring", "lbl3rdstring",
                                       "lbl4thstring", "lbl5thstring", "lbl6thstring"};

// Keeps what was played in call order, so a test can check the latest tone, the number of plays or
// the entire history. Stop leaves no trace in the record.
class RecordingSound : public platform::SoundService {
public:
    // Only the file name is kept, so the tests can compare with "E3.wav" whatever directory the
    // window loads its sounds from.
    void Play(const std::filesystem::path& file) override { played.push_back(file.filename().string()); }
    void Stop() override {}
    std::vector<std::string> played;
};

// GoogleTest builds a new fixture for each test, so a test starts with a newly opened window and
// an empty recorder, and no clicks carry over.
class WindowTest : public ::testing::Test {
protected:
    // The window has to be shown and active before a test body runs: Staff relies on isVisible,
    // and QApplication::focusWidget returns null while no window is active. If the wait fails, the
    // fatal assertion in SetUp keeps the test body from running.
    void SetUp() override {
        tuner = std::make_unique<window::qt::frmTuner>();
        tuner->show();
        tuner->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tuner.get()));
    }

    // The number is the 1-based string number. findChild searches nested children too and returns
    // null when no name matches; most callers use the result unchecked, so a renamed control
    // crashes them.
    QPushButton* Button(int n) { return tuner->findChild<QPushButton*>(QStringLiteral("Command%1").arg(n)); }
    QLabel* Label(const char* name) { return tuner->findChild<QLabel*>(QString::fromLatin1(name)); }
    // Takes 1 to 6 without a range check; 0 or 7 would read outside the name array.
    QLabel* FretLabel(int line) { return Label(kFretLabelNames[line - 1]); }

    // What the staff shows: the text of each visible fret label, "" where hidden.
    std::array<std::string, 6> Staff() {
        std::array<std::string, 6> staff;
        for (int line = 1; line <= 6; ++line) {
            // The visibility check is essential because a hidden label still has text: the labels
            // hold "0" from the start. isVisible is also false while the parent picture or the
            // window is hidden.
            if (FretLabel(line)->isVisible()) staff[line - 1] = FretLabel(line)->text().toStdString();
        }
        return staff;
    }

    // The order of these three members matters. They are destroyed in reverse, so the window goes
    // first, then the replacement of the sound service, and the recorder last. The replacement is
    // also in place before SetUp creates the window.
    RecordingSound sound;
    platform::ScopedSoundService useRecorder{sound};
    std::unique_ptr<window::qt::frmTuner> tuner;
};

TEST_F(WindowTest, EveryControlStandsWhereTheLayoutPutsIt) {
    struct Expected {
        const char* name;
        QRect geometry;  // pixels at 96 dpi; fret labels relative to Picture1
    };
    // The fret label boxes overlap their neighbours: the fourth covers rows 147 to 187 and the
    // fifth begins at 176. The two tips overlap as well, since lbltip runs down to row 496 and
    // lbltip2 begins at 440. Two drawing tests below depend on these overlaps.
    const Expected expected[] = {
        {"Command1", {24, 24, 89, 33}},      {"Command2", {24, 72, 89, 33}},
        {"Command3", {24, 120, 89, 33}},     {"Command4", {24, 168, 89, 33}},
        {"Command5", {24, 216, 89, 33}},     {"Command6", {24, 264, 89, 33}},
        {"Picture1", {152, 32, 393, 265}},   {"lbl1ststring", {168, 62, 25, 33}},
        {"lbl2ndstring", {168, 92, 17, 33}}, {"lbl3rdstring", {168, 120, 25, 33}},
        {"lbl4thstring", {168, 147, 17, 41}}, {"lbl5thstring", {168, 176, 17, 33}},
        {"lbl6thstring", {168, 205, 17, 41}}, {"lbltip", {16, 336, 761, 161}},
        {"lbltip2", {32, 440, 737, 81}},
    };
    for (const auto& e : expected) {
        const QWidget* control = tuner->findChild<QWidget*>(QString::fromLatin1(e.name));
        // A fatal check, because the next line dereferences the pointer.
        ASSERT_NE(control, nullptr) << e.name;
        EXPECT_EQ(control->geometry(), e.geometry) << e.name;
    }
    // geometry() is relative to the parent, so the label coordinates above mean the intended
    // places only while Picture1 is the parent.
    for (int line = 1; line <= 6; ++line) EXPECT_EQ(FretLabel(line)->parentWidget(), Label("Picture1"));
    EXPECT_EQ(tuner->size(), QSize(780, 577));
    EXPECT_EQ(tuner->windowTitle(), "Fretloom Guitar Tuner");
}

TEST_F(WindowTest, ButtonsCarryTheStringCaptions) {
    const char* captions[] = {"E : 1st String", "B : 2nd String", "G : 3rd String",
                              "D : 4th String", "A : 5th String", "E : 6th String"};
    for (int n = 1; n <= 6; ++n) EXPECT_EQ(Button(n)->text(), captions[n - 1]);
}

TEST_F(WindowTest, StartsWithAnEmptyStaffAndTheIntroductoryTip) {
    for (int line = 1; line <= 6; ++line) {
        EXPECT_FALSE(FretLabel(line)->isVisible()) << line;
        EXPECT_EQ(FretLabel(line)->text(), "0");
    }
    EXPECT_EQ(Label("lbltip")->text(), "Click on the button to hear the concert tone and view the tab. ");
    EXPECT_EQ(Label("lbltip2")->text(), "");
    // Opening the window must not play anything; only a click may.
    EXPECT_TRUE(sound.played.empty());
}

TEST_F(WindowTest, FontsAndColoursFollowTheLayoutAndTheTheme) {
    struct Expected {
        const char* name;
        int pixelSize;
        bool italic;
    };
    const Expected expected[] = {{"lbl1ststring", 32, false}, {"lbl6thstring", 32, false},
                                 {"lbltip", 24, false},       {"lbltip2", 18, true}};
    // The expected colours are read from the running palette, not written as constants, so the
    // test holds under whatever theme the platform supplies.
    const QColor highlight = QApplication::palette().color(QPalette::Highlight);
    const QColor highlightText = QApplication::palette().color(QPalette::HighlightedText);
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const QLabel* label = Label(e.name);
        // pixelSize() returns -1 for a font sized in points, so this also requires the window to
        // set its label fonts in pixels.
        EXPECT_EQ(label->font().pixelSize(), e.pixelSize);
        EXPECT_EQ(label->font().italic(), e.italic);
        EXPECT_EQ(label->font().weight(), QFont::Normal);
        EXPECT_EQ(label->palette().color(QPalette::WindowText), highlight);
        // The classic face does not exist here; its metric-close stand-in is what draws.
        EXPECT_EQ(QFontInfo(label->font()).family(), FRETLOOM_STAND_IN_FACE);
    }
    // QFontInfo reports the face that was actually matched, whereas font().family() would only
    // repeat the one requested.
    EXPECT_EQ(QFontInfo(Button(1)->font()).family(), FRETLOOM_STAND_IN_FACE);
    EXPECT_EQ(tuner->palette().color(QPalette::Window), highlightText);
    // The second tip paints its own background while the first is transparent. As their boxes
    // overlap, this decides whose text can be covered.
    EXPECT_TRUE(Label("lbltip2")->autoFillBackground());
    EXPECT_EQ(Label("lbltip2")->palette().color(QPalette::Window), highlightText);
    EXPECT_FALSE(Label("lbltip")->autoFillBackground());
    EXPECT_TRUE(Label("lbltip")->wordWrap());
    EXPECT_TRUE(Label("lbltip2")->wordWrap());
    EXPECT_FALSE(FretLabel(1)->wordWrap());
}

TEST_F(WindowTest, EachClickPlaysItsToneAndShowsItsStep) {
    const char* tones[] = {"E3.wav", "B2.wav", "G2.wav", "D.wav", "A.wav", "E.wav"};
    // In a mixed order, so that each step also follows a different one.
    for (int n : {3, 1, 6, 2, 5, 4, 4, 2}) {
        SCOPED_TRACE(n);
        QTest::mouseClick(Button(n), Qt::LeftButton);
        // Staff is read after every click and compared on all six lines, so a digit left over from
        // the previous step fails as surely as a missing one.
        const auto shown = Staff();
        for (int line = 0; line < 6; ++line) EXPECT_EQ(shown[line], testing_support::kStaffAfter[n - 1][line]) << "line " << line + 1;
        EXPECT_EQ(Label("lbltip")->text().toStdString(), guide::LookUpString(n).tip1);
        EXPECT_EQ(Label("lbltip2")->text().toStdString(),
                  n == 6 ? testing_support::kBothENotes : testing_support::kPressAlike);
        // Calling back() on an empty vector is undefined, so the test stops here if nothing was
        // played.
        ASSERT_FALSE(sound.played.empty());
        EXPECT_EQ(sound.played.back(), tones[n - 1]);
    }
    // Eight clicks, eight plays. Looking only at the last entry would miss a click that played its
    // tone twice; string 4 is clicked twice running to show that a repeat plays again.
    EXPECT_EQ(sound.played.size(), 8u);
}

TEST_F(WindowTest, FocusStartsOnTheFirstButtonAndTabWalksTheButtonsInOrder) {
    EXPECT_EQ(QApplication::focusWidget(), Button(1));
    for (int n = 2; n <= 6; ++n) {
        // Tab goes to whichever widget holds the focus, not to a fixed button, so an extra stop on
        // a label would show up at the very step where it happens.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), Button(n));
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Button(1)) << "labels and the picture never take the focus";
}

TEST_F(WindowTest, SpaceAndEnterOnTheFocusedButtonAreClicks) {
    // Space right after start, then each key on the button Tab moves to.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* tone;
    } presses[] = {
        {Qt::Key_Space, Qt::NoModifier, "E3.wav"},
        {Qt::Key_Return, Qt::NoModifier, "B2.wav"},
        {Qt::Key_Enter, Qt::KeypadModifier, "G2.wav"},
        {Qt::Key_Space, Qt::NoModifier, "D.wav"},
    };
    // Grows by one tone per press and is compared with the recorder's entire history, so a key
    // that triggers two clicks, or none, fails at that press.
    std::vector<std::string> expected;
    int n = 1;
    for (const auto& press : presses) {
        SCOPED_TRACE(press.tone);
        // Skipped the first time round, so that Space is tried on the focus the window opens with.
        if (n > 1) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), Button(n));
        // keyClick sends both press and release. Both are needed, since a Qt button reacts to
        // Space on the release.
        QTest::keyClick(QApplication::focusWidget(), press.key, press.modifiers);
        expected.push_back(press.tone);
        EXPECT_EQ(sound.played, expected) << "one key press, one click";
        const auto shown = Staff();
        for (int line = 0; line < 6; ++line) EXPECT_EQ(shown[line], testing_support::kStaffAfter[n - 1][line]);
        ++n;
    }
}

TEST_F(WindowTest, EnterHeldDownClicksOnce) {
    QTest::keyPress(Button(1), Qt::Key_Return);
    for (int i = 0; i < 3; ++i) {
        // The last argument marks the event as an auto-repeat, as a held key produces. sendEvent
        // delivers it at once and takes no ownership, so a stack object is enough; postEvent would
        // need one on the heap.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(Button(1), &repeat);
    }
    QTest::keyRelease(Button(1), Qt::Key_Return);
    EXPECT_EQ(sound.played, std::vector<std::string>{"E3.wav"});
}

// With the layout's geometry the boxes share 737 by 57 pixels, rows 440 to 496. The second tip is
// still empty as no button was clicked, so coloured pixels found there come from the first tip's
// text.
TEST_F(WindowTest, TheOpaqueSecondTipLiesUnderTheFirstTipsText) {
    // A first tip long enough to wrap down into the second tip's box, which
    // fills itself with the window's background.
    std::string longTip;
    for (int i = 0; i < 12; ++i) longTip += "Tune the string until both notes sound alike. ";
    tuner->SetTip1(longTip);
    const QRect overlap = Label("lbltip")->geometry() & Label("lbltip2")->geometry();
    ASSERT_FALSE(overlap.isEmpty());
    const QImage image = tuner->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Widget geometry is in logical pixels but the grabbed image is in device pixels, so the
    // overlap is scaled before probing. At a ratio of 1.5, left 32 becomes 48.
    const double scale = image.devicePixelRatio();
    const QRect inImage(qRound(overlap.left() * scale), qRound(overlap.top() * scale),
                        qRound(overlap.width() * scale), qRound(overlap.height() * scale));
    int tipInk = 0;
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence the
    // inclusive comparisons.
    for (int y = inImage.top(); y <= inImage.bottom(); ++y) {
        for (int x = inImage.left(); x <= inImage.right(); ++x) {
            tipInk += testing_support::IsColoured(image.pixel(x, y));
        }
    }
    EXPECT_GT(tipInk, 100) << "the first tip's lines inside the second tip's box are hidden";
}

TEST_F(WindowTest, ResizingMovesNothing) {
    std::vector<QRect> before;
    // Includes the labels nested in Picture1. The list is fetched once, so index i in it and in
    // the saved geometries refers to the same widget throughout.
    const auto controls = tuner->findChildren<QWidget*>();
    for (const QWidget* c : controls) before.push_back(c->geometry());
    const auto nothingMoved = [&] {
        for (qsizetype i = 0; i < controls.size(); ++i) {
            EXPECT_EQ(controls[i]->geometry(), before[static_cast<std::size_t>(i)])
                << controls[i]->objectName().toStdString();
        }
    };
    // Maximised, the window and its frame fill the screen, a size other
    // than the one it opened at.
    const QSize opened = tuner->size();
    const QSize screen = tuner->screen()->availableGeometry().size();
    tuner->showMaximized();
    // State and size need not change at the same moment, so the wait asks for both before anything
    // is measured.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tuner->isMaximized() && tuner->size() != opened; }))
        << "not maximised: " << tuner->width() << "x" << tuner->height();
    // Within a pixel of rounding, where the screen is scaled.
    EXPECT_NEAR(tuner->frameGeometry().width(), screen.width(), 1);
    EXPECT_NEAR(tuner->frameGeometry().height(), screen.height(), 1);
    nothingMoved();

    tuner->showNormal();
    // Smaller than the opening 780 by 577, and too small to contain Picture1, whose right edge is
    // at 545. Controls that no longer fit must stay put instead of being squeezed in.
    tuner->resize(300, 200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tuner->size() == QSize(300, 200); }))
        << "not resized: " << tuner->width() << "x" << tuner->height();
    nothingMoved();
}

// Pixel probes on what Picture1 draws, in device pixels at the scale the run
// asks for (QT_SCALE_FACTOR; CTest's WindowScaled.* runs set it). The scale
// is taken from the run, not from the drawing, so a window drawn at the
// wrong scale cannot pass by measuring itself.
class StaffDrawingTest : public WindowTest {
protected:
    static double Scale() {
        return qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble() : 1.0;
    }
    // Converts a logical length to device pixels, rounding to nearest: at scale 1.5, 265 gives
    // 397.5 and so 398.
    static int Device(double logical) { return qRound(logical * Scale()); }
    // Converting to RGB32 makes pixels opaque, so they can be compared directly with qRgb values.
    QImage Grab(QWidget* widget) { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // Grabbing a widget also renders its children, so the visible fret digits appear on top of the
    // staff.
    QImage Grab() { return Grab(Label("Picture1")); }
    // Darkness alone would not do: a dark blue such as (0, 0, 128) has a grey value of 20.
    // Requiring equal red and blue rejects it, so such a text colour is not taken for a staff
    // line.
    static bool IsDark(QRgb p) { return qGray(p) < 96 && qRed(p) == qBlue(p); }
    // The first and last device rows of `box` (logical, in the image's
    // widget) that hold a coloured pixel; {-1, -1} when none does.
    static std::pair<int, int> ColouredRows(const QImage& image, const QRect& box) {
        int first = -1, last = -1;
        // The end is exclusive, and each edge is scaled by itself. The box must lie within the
        // image, since pixel() needs valid coordinates.
        for (int y = Device(box.top()); y < Device(box.top() + box.height()); ++y) {
            for (int x = Device(box.left()); x < Device(box.left() + box.width()); ++x) {
                if (!testing_support::IsColoured(image.pixel(x, y))) continue;
                if (first < 0) first = y;
                last = y;
                // One coloured pixel settles the row, so the scan moves on to the next one.
                // `first` is set once, while `last` follows each later hit.
                break;
            }
        }
        return {first, last};
    }
};

TEST(StaffPictureTest, IsThePictureFileAsQtsOwnReaderReadsIt) {
    const QImage ours = window::qt::StaffPicture().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage qts = QImage(QStringLiteral(":/assets/tab_staff.bmp")).convertToFormat(QImage::Format_RGB32);
    // Also guards the comparison below: if the resource could not be read, two null images would
    // compare equal.
    ASSERT_EQ(qts.size(), QSize(400, 267));
    EXPECT_EQ(ours, qts);
}

TEST_F(StaffDrawingTest, TheWindowIsDrawnInDevicePixelsAtTheRunsScale) {
    EXPECT_DOUBLE_EQ(tuner->devicePixelRatioF(), Scale());
    EXPECT_EQ(Grab(tuner.get()).size(), QSize(Device(780), Device(577)));
    EXPECT_EQ(Grab().size(), QSize(Device(393), Device(265)));
}

TEST_F(StaffDrawingTest, ADigitsInkScalesWithTheScreen) {
    // The first string's step: "0" on line 1, "5" on line 2, in the fret
    // labels' 24 points, 32 pixels at 96 dpi. A digit's ink spans that
    // font's glyph, scaled to device pixels: text sized in device pixels, or
    // not drawn at the scale, misses it by far more than the anti-aliasing
    // allowed.
    QFont fretFont(QStringLiteral(FRETLOOM_STAND_IN_FACE));
    fretFont.setPixelSize(32);
    // Made without a paint device, so the metrics are in logical pixels and are multiplied by
    // Scale() before being compared with image rows.
    const QFontMetricsF metrics(fretFont);
    QTest::mouseClick(Button(1), Qt::LeftButton);
    const QImage image = Grab();
    for (const auto& [line, digit] : {std::pair{1, "0"}, std::pair{2, "5"}}) {
        SCOPED_TRACE(line);
        // The rectangle is relative to the baseline, so its top is negative for a glyph that rises
        // above it. That is why top() is added, not subtracted, when the expected first row is
        // worked out.
        const QRectF glyph = metrics.tightBoundingRect(QString::fromLatin1(digit));
        const auto [first, last] = ColouredRows(image, FretLabel(line)->geometry());
        ASSERT_GE(first, 0) << "no digit drawn";
        // Both rows count, hence the + 1. The tolerance grows with the scale: 2.5 device pixels at
        // scale 1 and 3.5 at scale 2.
        EXPECT_NEAR(last - first + 1, glyph.height() * Scale(), 1.5 + Scale());
        // From the label's top: the ascent, less the glyph's rise above the baseline.
        const double top = FretLabel(line)->y() + metrics.ascent() + glyph.top();
        EXPECT_NEAR(first, top * Scale(), 1.5 + Scale());
    }
}

// No button has been clicked, so no digit can cover a probe. Each one checks for a dark pixel just
// inside the line's top edge and a pure white one four logical pixels higher.
TEST_F(StaffDrawingTest, StaffLinesRunAtTheirRows) {
    const QImage image = Grab();
    const double s = Scale();
    ASSERT_EQ(image.height(), Device(265));
    for (int top : testing_support::kStaffLineTops) {
        for (int x : {10, 120, 300, 365}) {
            EXPECT_TRUE(IsDark(image.pixel(qRound(x * s), qRound((top + 0.7) * s)))) << "line at " << top << " x " << x;
            EXPECT_EQ(image.pixel(qRound(x * s), qRound((top - 4) * s)), qRgb(255, 255, 255)) << top;
        }
    }
}

TEST_F(StaffDrawingTest, AShownDigitSitsOnItsLineInTheHighlightColour) {
    const QColor highlight = QApplication::palette().color(QPalette::Highlight);
    const auto& lineTops = testing_support::kStaffLineTops;
    for (int n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        QTest::mouseClick(Button(n), Qt::LeftButton);
        const QImage image = Grab();
        const double s = Scale();
        const QRectF box = FretLabel(n)->geometry();
        const QRectF next = n < 6 ? QRectF(FretLabel(n + 1)->geometry()) : QRectF();
        int above = 0, below = 0, stray = 0, lineBehind = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // The centre of the device pixel in logical coordinates, which is what the label
                // boxes and line tops use. At scale 2, pixel 0 maps to 0.25.
                const QPointF at{(x + 0.5) / s, (y + 0.5) / s};
                const QRgb p = image.pixel(x, y);
                if (box.contains(at) && at.y() > lineTops[n - 1] && at.y() < lineTops[n - 1] + 2 && IsDark(p)) {
                    ++lineBehind;
                }
                // Only exact matches count. Anti-aliased edge pixels are blends of two colours, so
                // they add neither to the digit's ink nor to the strays.
                if (QColor(p) != highlight) continue;
                // Tested before the neighbour's box, so a pixel where the two boxes overlap is
                // credited to the clicked string's label.
                if (box.contains(at)) {
                    if (at.y() < lineTops[n - 1]) ++above;
                    // The three logical pixels from the line's top are left out of both counts, so
                    // the digit has to show clearly on either side of the line.
                    if (at.y() > lineTops[n - 1] + 3) ++below;
                } else if (!next.contains(at)) {
                    ++stray;
                }
            }
        }
        // The minimum is an area, so it grows with the square of the scale: more than 10 pixels at
        // scale 1, more than 40 at scale 2.
        EXPECT_GT(above, 10 * s * s) << "the digit reaches above its line";
        EXPECT_GT(below, 10 * s * s) << "the digit reaches below its line";
        EXPECT_GT(lineBehind, 0) << "the line shows through the transparent label";
        EXPECT_EQ(stray, 0) << "highlight only inside the shown labels";
    }
}

}  // namespace

// The platform must be chosen before QApplication is constructed, because the constructor loads
// the platform plugin. A value already set in the environment is kept.
int main(int argc, char** argv) {
    // Headless unless told otherwise, also when CTest lists the tests.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Lives until main returns, so it outlasts the widgets and pixmaps the tests create, which
    // need an application object. Qt removes the arguments it recognises from argv before
    // GoogleTest reads the rest.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
