// Takes the picture of the tuner that the README shows: the real program in
// the test X server, "B : 2nd String" clicked, the window's client area read
// back and written as a PNG into the build tree (scripts/update-screenshot.sh
// copies it into docs/). It is only taken once the window shows what a user
// sees after that click. Needs scripts/with-test-services.sh.
#include <gtest/gtest.h>
#include <QImage>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr int kWidth = 780;
constexpr int kHeight = 577;

struct Box {
    int left, top, width, height;
};
// A fret label's box in the window: Picture1 sits at (152, 32).
Box FretBox(int line) {
    const int tops[] = {62, 92, 120, 147, 176, 205};
    return {152 + 168, 32 + tops[line - 1], 25, 33};
}
const Box kTipBox{16, 336, 761, 100};
const Box kTip2Box{32, 440, 737, 81};

std::string Shell(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    char buffer[256];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

// The window as the X server has it, or a null image.
QImage Grab(Display* display, Window window, const Box& box) {
    XImage* x = XGetImage(display, window, box.left, box.top, static_cast<unsigned>(box.width),
                          static_cast<unsigned>(box.height), AllPlanes, ZPixmap);
    if (x == nullptr) return {};
    QImage image(box.width, box.height, QImage::Format_RGB32);
    for (int y = 0; y < box.height; ++y) {
        for (int col = 0; col < box.width; ++col) {
            const unsigned long p = XGetPixel(x, col, y);
            image.setPixel(col, y, qRgb((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
        }
    }
    XDestroyImage(x);
    return image;
}

// Pixels that are not grey: the staff and the window are greys, the theme's
// highlight colour of digits and tips is not.
int ColouredPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (std::abs(qRed(p) - qBlue(p)) > 40 || std::abs(qGreen(p) - qBlue(p)) > 40) ++count;
        }
    }
    return count;
}

class Tuner {
public:
    Tuner() {
        const char* argv[] = {FRETLOOM_TUNER_EXE, nullptr};
        if (posix_spawn(&pid_, FRETLOOM_TUNER_EXE, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    }
    ~Tuner() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool Started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

TEST(Screenshot, TheWindowAfterClickingTheSecondString) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr) << "no X server: run under scripts/with-test-services.sh";
    std::unique_ptr<Display, int (*)(Display*)> closer(display, XCloseDisplay);

    Tuner tuner;
    ASSERT_TRUE(tuner.Started());
    const std::string id = Shell("xdotool search --sync --name '^Fretloom Guitar Tuner$' | head -n1");
    ASSERT_FALSE(id.empty());
    const Window window = std::stoul(id);
    ASSERT_EQ(Shell("xdotool getwindowgeometry --shell " + id + " | grep -E 'WIDTH|HEIGHT' | tr '\\n' ' '"),
              "WIDTH=780 HEIGHT=577 ");
    ASSERT_TRUE(Eventually([&] { return ColouredPixels(Grab(display, window, kTipBox)) > 1000; }))
        << "the intro tip was never painted";

    Shell("xdotool mousemove --window " + id + " 68 88 click 1");
    const auto lineShown = [&](int line) { return ColouredPixels(Grab(display, window, FretBox(line))) > 20; };
    ASSERT_TRUE(Eventually([&] {
        return !lineShown(1) && lineShown(2) && lineShown(3) && !lineShown(4) && !lineShown(5) && !lineShown(6) &&
               ColouredPixels(Grab(display, window, kTip2Box)) > 500;
    })) << "the window never showed the second string's step";
    // The pointer off the buttons, so no hover shading; then let the last paint land.
    Shell("xdotool mousemove --window " + id + " 700 20");
    std::this_thread::sleep_for(500ms);

    const QImage shot = Grab(display, window, {0, 0, kWidth, kHeight});
    ASSERT_EQ(shot.size(), QSize(kWidth, kHeight));
    ASSERT_TRUE(shot.save(QStringLiteral(FRETLOOM_SCREENSHOT_PNG), "PNG"));

    const QImage written(QStringLiteral(FRETLOOM_SCREENSHOT_PNG));
    ASSERT_EQ(written.size(), QSize(kWidth, kHeight));
    EXPECT_EQ(written.convertToFormat(QImage::Format_RGB32), shot) << "the PNG does not hold what was grabbed";
}

}  // namespace
