// Start-up to first paint, measured from outside the program, the same way for
// every program it is given, runs interleaved so that a noisy machine slows
// all of them alike.
//   startup-probe RUNS SETTLE_MS NAME TITLE EXE [NAME TITLE EXE ...]
//   startup-probe --once TITLE EXE        (one run, for hyperfine)
// For each run: spawn EXE; the window counts as mapped when the root window
// reports a MapNotify for a window titled TITLE; it counts as painted at the
// first DAMAGE event on that window after which the window's pixels hold a
// picture (at least 8 distinct colours: a background fill has one, the X root
// weave two). Then SETTLE_MS later the program's VmHWM is read and it is ended.
// Prints one "run" line per run and one "summary" line per program.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "x_probe.h"

namespace {

using bench::Clock;
using bench::Ms;

struct Program {
    std::string name, title, exe;
    std::vector<double> mapped, painted;
    std::vector<long> hwm;
};

struct Run {
    bool ok = false;
    double mapped = 0, painted = 0;
    long hwm = -1;
};

bool HoldsAPicture(Display* display, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return false;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    std::set<unsigned long> colours;
    for (int y = 0; y < attributes.height && colours.size() < 8; y += 1) {
        for (int x = 0; x < attributes.width && colours.size() < 8; ++x) colours.insert(XGetPixel(image, x, y));
    }
    XDestroyImage(image);
    return colours.size() >= 8;
}

Run Measure(Display* display, int damageEvent, const std::string& title, const std::string& exe, int settleMs) {
    Run run;
    // Forget whatever the last run left in the queue.
    XSync(display, True);
    std::map<Window, Damage> damages;
    Window target = 0;

    const auto start = Clock::now();
    const pid_t pid = bench::Spawn(exe);
    if (pid <= 0) return run;
    const auto deadline = start + std::chrono::seconds(20);
    const int fd = ConnectionNumber(display);
    while (Clock::now() < deadline && !run.ok) {
        if (XPending(display) == 0) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        const auto now = Clock::now();
        if (event.type == CreateNotify && event.xcreatewindow.parent == DefaultRootWindow(display)) {
            // Watched from birth: a paint can follow the map before we look.
            damages[event.xcreatewindow.window] =
                XDamageCreate(display, event.xcreatewindow.window, XDamageReportRawRectangles);
        } else if (event.type == MapNotify && target == 0 &&
                   bench::WindowTitle(display, event.xmap.window) == title) {
            target = event.xmap.window;
            run.mapped = Ms(now - start);
        } else if (event.type == damageEvent + XDamageNotify && target != 0) {
            const auto* damage = reinterpret_cast<XDamageNotifyEvent*>(&event);
            if (damage->drawable == target && HoldsAPicture(display, target)) {
                run.painted = Ms(now - start);
                run.ok = true;
            }
        }
    }
    for (auto& [window, damage] : damages) XDamageDestroy(display, damage);
    XSync(display, False);

    if (run.ok && settleMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
        run.hwm = bench::StatusKb(pid, "VmHWM");
    }
    bench::Stop(pid);
    return run;
}

}  // namespace

int main(int argc, char* argv[]) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) std::perror("XOpenDisplay");
    if (display == nullptr) {
        std::fprintf(stderr, "cannot open the X display '%s'\n", XDisplayName(nullptr));
        return 1;
    }
    int damageEvent = 0, damageError = 0;
    if (!XDamageQueryExtension(display, &damageEvent, &damageError)) {
        std::fprintf(stderr, "the X server has no DAMAGE extension\n");
        return 1;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);

    if (argc == 4 && std::string(argv[1]) == "--once") return Measure(display, damageEvent, argv[2], argv[3], 0).ok ? 0 : 1;
    if (argc < 6 || (argc - 3) % 3 != 0) {
        std::fprintf(stderr, "usage: %s RUNS SETTLE_MS NAME TITLE EXE [NAME TITLE EXE ...]\n", argv[0]);
        return 2;
    }
    const int runs = std::stoi(argv[1]);
    const int settleMs = std::stoi(argv[2]);
    std::vector<Program> programs;
    for (int i = 3; i + 2 < argc; i += 3) programs.push_back({argv[i], argv[i + 1], argv[i + 2], {}, {}, {}});

    // One unrecorded run each, so that every recorded run finds warm caches.
    for (auto& program : programs) Measure(display, damageEvent, program.title, program.exe, 0);
    int failures = 0;
    for (int i = 0; i < runs; ++i) {
        for (auto& program : programs) {
            const Run run = Measure(display, damageEvent, program.title, program.exe, settleMs);
            if (!run.ok) {
                ++failures;
                std::printf("failed %s %d\n", program.name.c_str(), i);
                continue;
            }
            std::printf("run %s %d %.2f %.2f %ld\n", program.name.c_str(), i, run.mapped, run.painted, run.hwm);
            program.mapped.push_back(run.mapped);
            program.painted.push_back(run.painted);
            program.hwm.push_back(run.hwm);
        }
    }
    for (const auto& p : programs) {
        std::printf("summary %s runs=%zu mapped_median_ms=%.1f painted_median_ms=%.1f painted_p95_ms=%.1f "
                    "painted_min_ms=%.1f hwm_median_kb=%.0f\n",
                    p.name.c_str(), p.painted.size(), bench::Percentile(p.mapped, 50), bench::Percentile(p.painted, 50),
                    bench::Percentile(p.painted, 95), bench::Percentile(p.painted, 0), bench::Percentile(p.hwm, 50));
    }
    XCloseDisplay(display);
    return failures == 0 ? 0 : 1;
}
