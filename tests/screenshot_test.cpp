// Takes the picture of the tuner that the README shows: the real program in
// the test X server, "B : 2nd String" clicked, the window's client area read
// back and written as a PNG into the build tree (scripts/update-screenshot.sh
// copies it into docs/). It is only taken once the window shows what a user
// sees after that click. Needs scripts/with-test-services.sh.
#include <gtest/gtest.h>
#include <QImage>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/tuner_app.h"

namespace {

using namespace std::chrono_literals;
using testing_support::Box;
using testing_support::Eventually;
using testing_support::FretBox;
using testing_support::kTip2Box;
using testing_support::Shell;

constexpr int kWidth = 780;
constexpr int kHeight = 577;

// The window as the X server has it, or a null image.
QImage Grab(Display* display, Window window, const Box& box) {
    const testing_support::Pixels pixels = testing_support::ReadPixels(display, window, box);
    if (pixels.empty()) return {};
    QImage image(box.width, box.height, QImage::Format_RGB32);
    for (int y = 0; y < box.height; ++y) {
        for (int x = 0; x < box.width; ++x) image.setPixel(x, y, 0xFF000000u | pixels.at(x, y));
    }
    return image;
}

TEST(Screenshot, TheWindowAfterClickingTheSecondString) {
    testing_support::TunerProcess tuner;
    ASSERT_TRUE(tuner.Running());
    testing_support::TunerWindow window;
    ASSERT_TRUE(window.Find(tuner));
    const Box geometry = window.Geometry();
    ASSERT_EQ(geometry.width, kWidth);
    ASSERT_EQ(geometry.height, kHeight);

    window.Click(2);
    const auto lineShown = [&](int line) { return window.ColouredPixels(FretBox(line)) > 20; };
    ASSERT_TRUE(Eventually([&] {
        return !lineShown(1) && lineShown(2) && lineShown(3) && !lineShown(4) && !lineShown(5) && !lineShown(6) &&
               window.ColouredPixels(kTip2Box) > 500;
    }, 5000ms)) << "the window never showed the second string's step";
    // The pointer off the buttons, so no hover shading; then let the last paint land.
    Shell("xdotool mousemove --window " + window.id() + " 700 20");
    std::this_thread::sleep_for(500ms);

    const QImage shot = Grab(window.display(), std::stoul(window.id()), {0, 0, kWidth, kHeight});
    ASSERT_EQ(shot.size(), QSize(kWidth, kHeight));
    ASSERT_TRUE(shot.save(QStringLiteral(FRETLOOM_SCREENSHOT_PNG), "PNG"));

    const QImage written(QStringLiteral(FRETLOOM_SCREENSHOT_PNG));
    ASSERT_EQ(written.size(), QSize(kWidth, kHeight));
    EXPECT_EQ(written.convertToFormat(QImage::Format_RGB32), shot) << "the PNG does not hold what was grabbed";
}

}  // namespace
