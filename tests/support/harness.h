#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <string>

namespace testing_support {

using namespace std::chrono_literals;

// Runs a shell command and gives its standard output.
std::string Shell(const std::string& command);

// Waits up to `limit`, stretched by the build's time scale, for `done`.
bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 3000ms);

// Asks a top-level window to close, as its title bar's close button does.
void RequestClose(Display* display, Window window);

}  // namespace testing_support
