#pragma once

// gtest first: Xlib's macros (None, Bool) would break its headers.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/harness.h"

namespace testing_support {

using namespace std::chrono_literals;

// The real program, started in the test X server and sound server; killed
// when this goes, if it has not ended by itself.
class TunerProcess {
public:
    TunerProcess();
    // With the test's environment changed: "NAME=value" sets NAME, a bare
    // "NAME" removes it.
    explicit TunerProcess(const std::vector<std::string>& environmentChanges);
    // Another program than this build's tuner, such as the Windows one under
    // Wine: the command and its arguments, run with the test's environment.
    struct Command {
        std::vector<std::string> argv;
    };
    explicit TunerProcess(const Command& command);
    ~TunerProcess();
    TunerProcess(const TunerProcess&) = delete;
    TunerProcess& operator=(const TunerProcess&) = delete;

    bool Running();
    int exitStatus() const { return exitStatus_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int exitStatus_ = 0;
};

// Where a user finds things in the window, in pixels.
Box ButtonBox(int n);
// A fret label's box on screen.
Box FretBox(int line);
inline constexpr Box kTipBox{16, 336, 761, 100};
inline constexpr Box kTip2Box{32, 440, 737, 81};

// The window of a tuner this test started, as the X server shows it: found by
// the process that owns it, clicked with xdotool, read back pixel by pixel.
// Another top-level window lying over it would take its clicks and its
// pixels, so that fails the test.
class TunerWindow {
public:
    TunerWindow();
    // A window drawn at `dpi` dots per inch: its boxes are the 96-DPI ones
    // scaled to it, as the Windows program scales its layout.
    explicit TunerWindow(int dpi);
    ~TunerWindow();
    TunerWindow(const TunerWindow&) = delete;
    TunerWindow& operator=(const TunerWindow&) = delete;

    // Finds the tuner's mapped window (waiting for it), checks that nothing
    // covers it and waits until it is painted.
    ::testing::AssertionResult Find(TunerProcess& tuner);
    const std::string& id() const { return id_; }
    Display* display() const { return display_; }
    // The window's size and its place on the screen.
    Box Geometry();
    // Which other top-level window lies over this one, or "" when none does.
    std::string Covering();

    // Clicks string n's button; a covered window fails the test instead.
    void Click(int n);
    // Pixels in `box` that are coloured (IsColoured).
    int ColouredPixels(const Box& box);
    // The staff lines that show a digit.
    std::vector<int> LinesShown();
    // Asks the window to close, as its title bar's close button does.
    void Close();

    // Focuses the window and types `keys` (xdotool's key names).
    void Keys(const std::string& keys);
    // The darkest grey level in `box`.
    int Darkest(const Box& box);
    // The top and bottom rows of `box` (in window coordinates) that hold a
    // coloured pixel; {-1, -1} when none does.
    std::pair<int, int> ColouredRows(const Box& box);
    // A box of the window at 96 DPI, at this window's DPI.
    Box Scaled(const Box& box) const;

private:
    void ForEachPixel(const Box& box, const std::function<void(int x, int y, std::uint32_t rgb)>& visit);

    Display* display_ = nullptr;
    std::string id_;
    int dpi_ = 96;
};

// The staff lines string n's step shows.
std::vector<int> StepLines(int n);

}  // namespace testing_support
