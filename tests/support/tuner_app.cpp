/*
 * Runs the tuner as a child process and watches it from outside, through the X server.
 * TunerProcess owns the pid and learns of the child's end only when Running() is called.
 * TunerWindow::Find matches a top-level window to that pid and keeps its id, which the clicks,
 * keys and pixel reads then use, so Find has to succeed first. Layout boxes are given at 96 DPI
 * and go through Scaled before they are used on a window of another DPI.
 */
#include "support/tuner_app.h"

#include "support/pixel_rules.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testing_support {

namespace {

// The environment for the real program. In a sanitizer build its exit skips
// the leak check: Qt's D-Bus thread can race the exit and leave an event it
// had posted (seen now and then, 252 bytes, all of it allocated inside Qt).
// The program's own memory is leak-checked by the in-process tests (window,
// playback, click storm), which build the same window and sound layer.
std::vector<std::string> ProgramEnvironment() {
    std::vector<std::string> env;
    bool asanSeen = false;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
            // Appended, not replaced: the caller's other options stay, and the sanitizer lets the
            // later setting win over an earlier detect_leaks.
            entry += ":detect_leaks=0";
            asanSeen = true;
        }
        env.push_back(std::move(entry));
    }
    if (!asanSeen) env.emplace_back("ASAN_OPTIONS=detect_leaks=0");
    return env;
}

}  // namespace

TunerProcess::TunerProcess() : TunerProcess(std::vector<std::string>{}) {}

TunerProcess::TunerProcess(const std::vector<std::string>& environmentChanges) {
    const char* argv[] = {FRETLOOM_TUNER_EXE, nullptr};
    std::vector<std::string> env = ProgramEnvironment();
    for (const std::string& change : environmentChanges) {
        // Without a '=' find gives npos and substr returns the whole string, so a bare NAME works
        // here too.
        const std::string name = change.substr(0, change.find('='));
        // The '=' is part of the match, so that changing HOME leaves HOMEPAGE alone. Erasing
        // before adding also keeps a name from appearing twice.
        std::erase_if(env, [&](const std::string& entry) { return entry.rfind(name + "=", 0) == 0; });
        if (change.find('=') != std::string::npos) env.push_back(change);
    }
    std::vector<char*> envp;
    // These pointers lead into the strings of env, which must not change or go away until the
    // spawn has returned.
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    // posix_spawn returns an error number rather than setting errno. A pid of -1 makes Running()
    // false, so the destructor has nothing to kill.
    if (posix_spawn(&pid_, FRETLOOM_TUNER_EXE, nullptr, nullptr, const_cast<char**>(argv), envp.data()) != 0) pid_ = -1;
}

TunerProcess::TunerProcess(const Command& command) {
    std::vector<std::string> env = ProgramEnvironment();
    std::vector<char*> argv;
    for (const std::string& arg : command.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    // The empty check comes first because argv[0] would then be the closing null. posix_spawn does
    // not search PATH, so the command must name its program by path.
    if (command.argv.empty() || posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
        pid_ = -1;
    }
}

TunerProcess::~TunerProcess() {
    // Running() collects a child that has already ended, so only a live one is killed; the
    // blocking wait then leaves no zombie behind.
    if (Running()) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool TunerProcess::Running() {
    // Once the child is collected the system may give its pid to another process, so it is never
    // waited for or killed again.
    if (pid_ <= 0 || exited_) return false;
    int status = 0;
    // With WNOHANG the call returns 0 while the child still runs.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        // The raw wait status, not the exit code: a program that exits with 1 leaves 256 here.
        exitStatus_ = status;
    }
    return !exited_;
}

// Buttons are 48 pixels apart: string 1's top is 24, string 3's is 24 + 96 = 120.
Box ButtonBox(int n) { return {24, 24 + 48 * (n - 1), 89, 33}; }

Box FretBox(int line) {
    // Picture1 sits at (152, 32).
    const int tops[] = {62, 92, 120, 147, 176, 205};
    return {152 + 168, 32 + tops[line - 1], 25, 33};
}

std::vector<int> StepLines(int n) { return n < 6 ? std::vector<int>{n, n + 1} : std::vector<int>{6}; }

TunerWindow::TunerWindow() : display_(OpenTestDisplay()) {}

TunerWindow::TunerWindow(int dpi) : display_(OpenTestDisplay()), dpi_(dpi) {}

TunerWindow::~TunerWindow() {
    if (display_) XCloseDisplay(display_);
}

namespace {

constexpr const char* kTitle = "Fretloom Guitar Tuner";

// The children of the root window, bottom of the stack first.
std::vector<Window> TopLevels(Display* display) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<Window> windows;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
        windows.assign(children, children + count);
    }
    if (children != nullptr) XFree(children);
    return windows;
}

// The child of the root that holds `window`: itself, or a window manager's frame.
Window TopLevelOf(Display* display, Window window) {
    // Climbs parent by parent until the next one up is the root. If a query fails on the way, the
    // last window reached is the answer.
    for (;;) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return window;
        if (children != nullptr) XFree(children);
        if (parent == root || parent == 0) return window;
        window = parent;
    }
}

bool Viewable(Display* display, Window window) {
    // IsViewable also requires every ancestor to be mapped, so a mapped window in an unmapped
    // frame does not count.
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

Box RootBox(Display* display, Window window) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0) return {};
    int x = 0, y = 0;
    Window child = 0;
    // The attributes give x and y relative to the parent, which may be a window manager's frame;
    // translating the window's own origin gives its place on the screen.
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
}

// Boxes that merely touch do not overlap: one from 0 to 10 and one starting at 10 fail the strict
// comparison.
bool Overlap(const Box& a, const Box& b) {
    return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
           b.top < a.top + a.height;
}

// The process id the window's owner announced in _NET_WM_PID, or -1 when the property is absent or
// of another shape.
long WindowPid(Display* display, Window window) {
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success && data != nullptr && format == 32 && items == 1) {
        // Xlib hands back 32-bit properties as an array of long, even where long has 64 bits,
        // hence the cast to long.
        pid = *reinterpret_cast<long*>(data);
    }
    if (data != nullptr) XFree(data);
    return pid;
}

std::string WindowTitle(Display* display, Window window) {
    char* name = nullptr;
    std::string title;
    if (XFetchName(display, window, &name) != 0 && name != nullptr) title = name;
    if (name != nullptr) XFree(name);
    return title;
}

}  // namespace

::testing::AssertionResult TunerWindow::Find(TunerProcess& tuner) {
    if (display_ == nullptr) {
        return ::testing::AssertionFailure() << "no X server: run under scripts/with-test-services.sh";
    }
    // Only the mapped window of our own process: Qt also makes an unmapped one
    // of the same name, and a window of another program may bear the title.
    // A minute tells a hang from a slow start: Wine's first program in a
    // prefix starts its server and services too, and beside the browser
    // tests on two processors that once took more than 20 s.
    constexpr auto kShownWithin = 60000ms;
    Window found = 0;
    Eventually([&] {
        for (Window w : TopLevels(display_)) {
            if (WindowPid(display_, w) == tuner.pid() && Viewable(display_, w) && WindowTitle(display_, w) == kTitle) {
                found = w;
                return true;
            }
        }
        return false;
    }, kShownWithin);
    if (found == 0) {
        // What was on the screen instead, and whether the tuner still ran,
        // say whether it hung, ended, or showed something else.
        auto failure = ::testing::AssertionFailure();
        failure << "the tuner (pid " << tuner.pid() << ") showed no window titled \"" << kTitle << "\" in "
                << kShownWithin.count() / 1000 << " s; ";
        // Running() must come before exitStatus(), as it is the call that fetches the status.
        if (tuner.Running()) {
            failure << "it still runs";
        } else {
            failure << "it ended with wait status " << tuner.exitStatus();
        }
        failure << "; windows shown:";
        for (Window w : TopLevels(display_)) {
            if (Viewable(display_, w)) {
                failure << " \"" << WindowTitle(display_, w) << "\" (pid " << WindowPid(display_, w) << ")";
            }
        }
        return failure;
    }
    // Kept as decimal text, which xdotool takes as it is and std::stoul turns back into a window.
    id_ = std::to_string(found);
    if (const std::string covering = Covering(); !covering.empty()) return ::testing::AssertionFailure() << covering;
    // Painted once the intro tip is on screen.
    if (!Eventually([&] { return ColouredPixels(Scaled(kTipBox)) > 100; }, 10000ms)) {
        return ::testing::AssertionFailure() << "the tuner's window was never painted";
    }
    return ::testing::AssertionSuccess();
}

Box TunerWindow::Geometry() { return id_.empty() ? Box{} : RootBox(display_, std::stoul(id_)); }

std::string TunerWindow::Covering() {
    if (id_.empty()) return {};
    // The stack lists only children of the root, so under a window manager our place in it is that
    // of the frame, not of the window itself.
    const Window ours = TopLevelOf(display_, std::stoul(id_));
    const Box mine = RootBox(display_, ours);
    const std::vector<Window> stack = TopLevels(display_);
    // The stack runs from bottom to top, so only windows met after ours can cover it.
    bool above = false;
    for (Window w : stack) {
        if (w == ours) {
            above = true;
        } else if (above && Viewable(display_, w) && Overlap(RootBox(display_, w), mine)) {
            const Box b = RootBox(display_, w);
            return "another window lies over the tuner's: \"" + WindowTitle(display_, w) + "\" of process " +
                   std::to_string(WindowPid(display_, w)) + " at " + std::to_string(b.left) + "," +
                   std::to_string(b.top) + " size " + std::to_string(b.width) + "x" + std::to_string(b.height);
        }
    }
    return {};
}

void TunerWindow::Click(int n) {
    if (const std::string covering = Covering(); !covering.empty()) {
        ADD_FAILURE() << covering;
        return;
    }
    // The click goes to the button's centre, relative to the window: for string 1 at 96 DPI, (24 +
    // 44, 24 + 16) = (68, 40).
    const Box b = Scaled(ButtonBox(n));
    Shell("xdotool mousemove --window " + id_ + " " + std::to_string(b.left + b.width / 2) + " " +
          std::to_string(b.top + b.height / 2) + " click 1");
}

int TunerWindow::ColouredPixels(const Box& box) {
    // -1 means that no pixels could be read, unlike 0 for a box without colour. The callers'
    // greater-than tests treat both as not shown.
    if (id_.empty()) return -1;
    const Pixels pixels = ReadPixels(display_, std::stoul(id_), box);
    if (pixels.empty()) return -1;
    return static_cast<int>(std::count_if(pixels.rgb.begin(), pixels.rgb.end(), [](std::uint32_t p) { return IsColoured(p); }));
}

std::vector<int> TunerWindow::LinesShown() {
    std::vector<int> lines;
    for (int line = 1; line <= 6; ++line) {
        if (ColouredPixels(Scaled(FretBox(line))) > 20) lines.push_back(line);
    }
    return lines;
}

void TunerWindow::Close() {
    if (!id_.empty()) RequestClose(display_, std::stoul(id_));
}

void TunerWindow::Keys(const std::string& keys) {
    if (id_.empty()) return;
    // --sync waits for the focus to arrive, and && stops the chain if it fails, so the keys are
    // not typed into another window.
    Shell("xdotool windowfocus --sync " + id_ + " && sleep 0.3 && xdotool key --delay 100 " + keys);
}

Box TunerWindow::Scaled(const Box& box) const {
    // Each value is rounded by itself, halves away from zero: at 144 DPI a left of 24 becomes 36
    // and a width of 89 becomes 134.
    const auto scale = [&](int pixels) { return static_cast<int>(std::lround(pixels * dpi_ / 96.0)); };
    return {scale(box.left), scale(box.top), scale(box.width), scale(box.height)};
}

// Visits row by row from the top, with x and y counted from the box's corner, not the window's.
// When nothing can be read, visit is not called.
void TunerWindow::ForEachPixel(const Box& box, const std::function<void(int, int, std::uint32_t)>& visit) {
    if (id_.empty()) return;
    const Pixels pixels = ReadPixels(display_, std::stoul(id_), box);
    if (pixels.empty()) return;
    for (int y = 0; y < pixels.height; ++y) {
        for (int x = 0; x < pixels.width; ++x) visit(x, y, pixels.at(x, y));
    }
}

int TunerWindow::Darkest(const Box& box) {
    int darkest = 255;
    ForEachPixel(box, [&](int, int, std::uint32_t p) {
        // The lowest of the three channels counts, so pure red is 0 just like black. A box that
        // could not be read stays at 255.
        darkest = std::min({darkest, static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                            static_cast<int>(p & 0xFF)});
    });
    return darkest;
}

std::pair<int, int> TunerWindow::ColouredRows(const Box& box) {
    int top = -1, bottom = -1;
    ForEachPixel(box, [&](int, int y, std::uint32_t p) {
        if (IsColoured(p)) {
            // Rows arrive from the top down, so the first hit fixes the top and the latest one is
            // the bottom. Adding box.top turns the row into a window coordinate.
            if (top < 0) top = box.top + y;
            bottom = box.top + y;
        }
    });
    return {top, bottom};
}

}  // namespace testing_support
