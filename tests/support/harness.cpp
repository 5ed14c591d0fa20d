/*
 * Lets tests act on the world around them and see what came of it. Shell runs a command to its end
 * and collects what it prints, and the process searches are built on it: MarkedProcesses splits a
 * script's output into lines, and ProcessesWithEnvironment takes the ids from those. For windows,
 * OpenTestDisplay comes first, since RequestClose and ReadPixels work on the display it opens.
 * Eventually polls a condition, for effects that arrive at their own pace.
 */
#include "support/harness.h"

#include "support/time_scale.h"

#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <thread>

namespace testing_support {

std::string Shell(const std::string& command) {
    std::string out;
    // A null pipe skips both the loop and pclose, so a failed popen gives an empty string. The
    // command's exit status is dropped.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    char buffer[256];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
    return out;
}

bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + Scaled(limit);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(20ms);
    }
    // One last look, so that a condition that came true during the final sleep still counts.
    return done();
}

namespace {

int ReportXError(Display* display, XErrorEvent* error) {
    char text[256];
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "X error (request %d, resource 0x%lx): %s\n", error->request_code, error->resourceid, text);
    return 0;
}

}  // namespace

Display* OpenTestDisplay() {
    // The handler holds for the whole process, not for one display.
    XSetErrorHandler(&ReportXError);
    return XOpenDisplay(nullptr);
}

void RequestClose(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    // Format 32 makes Xlib read the data as longs, which is how l[0] and l[1] are filled.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window.
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

Pixels ReadPixels(Display* display, Window window, const Box& box) {
    XImage* image = XGetImage(display, window, box.left, box.top, static_cast<unsigned>(box.width),
                              static_cast<unsigned>(box.height), AllPlanes, ZPixmap);
    if (image == nullptr) return {};
    Pixels pixels{box.width, box.height, {}};
    pixels.rgb.reserve(static_cast<std::size_t>(box.width * box.height));
    for (int y = 0; y < box.height; ++y) {
        for (int x = 0; x < box.width; ++x) pixels.rgb.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
    }
    XDestroyImage(image);
    return pixels;
}

std::vector<std::string> MarkedProcesses(const std::string& mark) {
    std::istringstream lines(Shell(std::string(FRETLOOM_SOURCE_DIR "/scripts/marked-processes.sh '") + mark + "'"));
    std::vector<std::string> found;
    for (std::string line; std::getline(lines, line);) found.push_back(line);
    return found;
}

std::vector<pid_t> ProcessesWithEnvironment(const std::string& entry) {
    std::vector<pid_t> found;
    for (const std::string& process : MarkedProcesses(entry)) {
        // stol stops at the first character that is no digit: "812 tuner" gives 812.
        const auto pid = static_cast<pid_t>(std::stol(process));
        if (pid != ::getpid()) found.push_back(pid);
    }
    return found;
}

}  // namespace testing_support
