#pragma once

#include <X11/Xlib.h>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

using namespace std::chrono_literals;

// Runs a shell command and gives its standard output.
std::string Shell(const std::string& command);

// Waits up to `limit` for `done`.
bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 3000ms);

// Asks a top-level window to close, as its title bar's close button does.
void RequestClose(Display* display, Window window);

// The live processes whose environment holds `entry` ("NAME=value"), such
// as everything a Wine prefix runs: what a test may have left behind.
std::vector<pid_t> ProcessesWithEnvironment(const std::string& entry);

}  // namespace testing_support
