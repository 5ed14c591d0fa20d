#pragma once

#include "support/pixel_rules.h"

#include <X11/Xlib.h>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

using namespace std::chrono_literals;

// Runs a shell command and gives its standard output.
std::string Shell(const std::string& command);

// Waits up to `limit`, stretched by the build's time scale, for `done`.
bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 3000ms);

// Opens the X server's display for a test. A window that goes away while the
// test reads it is then an error that the test sees (an empty read), not one
// that ends the test's process, as Xlib's own handler would, leaving its
// results unwritten.
Display* OpenTestDisplay();

// Asks a top-level window to close, as its title bar's close button does.
void RequestClose(Display* display, Window window);

// A rectangle of a window, in pixels.
struct Box {
    int left, top, width, height;
};

// What a window shows in a box, as the X server has it: 0xRRGGBB, row by row.
struct Pixels {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;

    bool empty() const { return rgb.empty(); }
    std::uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y * width + x)]; }
};
// Empty if the window cannot be read there.
Pixels ReadPixels(Display* display, Window window, const Box& box);


// The processes whose environment holds the entry `mark` ("NAME=value"), as
// "pid command line" each (scripts/marked-processes.sh).
std::vector<std::string> MarkedProcesses(const std::string& mark);
// The same as process ids, the caller left out.
std::vector<pid_t> ProcessesWithEnvironment(const std::string& entry);

}  // namespace testing_support
