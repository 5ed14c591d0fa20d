// Start-up to first paint of Wine programs, measured from outside through the
// X server, runs interleaved. bench/startup_probe.cpp cannot watch Wine's
// windows with DAMAGE (XDamageCreate fails on them), so this one polls: every
// 5 ms it looks for a mapped top-level window with the title, and once there
// is one, whether its pixels hold a picture (at least 8 distinct colours).
// The poll adds up to 5 ms to each figure, alike for every program.
//   wine-startup-probe RUNS NAME TITLE EXE [NAME TITLE EXE ...]
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/x_probe.h"

namespace {

using bench::Clock;
using bench::Ms;

bool HoldsAPicture(Display* display, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return false;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    std::set<unsigned long> colours;
    for (int y = 0; y < attributes.height && colours.size() < 8; ++y) {
        for (int x = 0; x < attributes.width && colours.size() < 8; ++x) colours.insert(XGetPixel(image, x, y));
    }
    XDestroyImage(image);
    return colours.size() >= 8;
}

struct Program {
    std::string name, title, exe;
    std::vector<double> mapped, painted;
};

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }  // a window may vanish while it is read

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 5 || (argc - 2) % 3 != 0) {
        std::fprintf(stderr, "usage: %s RUNS NAME TITLE EXE [NAME TITLE EXE ...]\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 1;
    XSetErrorHandler(IgnoreErrors);
    const int runs = std::stoi(argv[1]);
    std::vector<Program> programs;
    for (int i = 2; i + 2 < argc; i += 3) programs.push_back({argv[i], argv[i + 1], argv[i + 2], {}, {}});

    for (int run = 0; run < runs; ++run) {
        for (Program& program : programs) {
            const auto start = Clock::now();
            const pid_t pid = bench::Spawn(program.exe);
            double mapped = -1, painted = -1;
            while (Clock::now() - start < std::chrono::seconds(30) && painted < 0) {
                if (const auto window = bench::FindWindow(display, program.title)) {
                    if (mapped < 0) mapped = Ms(Clock::now() - start);
                    if (HoldsAPicture(display, *window)) painted = Ms(Clock::now() - start);
                }
                if (painted < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            bench::Stop(pid);
            if (painted < 0) {
                std::printf("failed %s %d\n", program.name.c_str(), run);
                continue;
            }
            program.mapped.push_back(mapped);
            program.painted.push_back(painted);
            std::printf("run %s %d mapped %.1f painted %.1f\n", program.name.c_str(), run, mapped, painted);
            // Let Wine finish with the old process before the next one starts.
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        }
    }
    for (const Program& program : programs) {
        std::printf("summary %s runs %zu mapped median %.1f painted median %.1f p90 %.1f\n", program.name.c_str(),
                    program.painted.size(), bench::Percentile(program.mapped, 50),
                    bench::Percentile(program.painted, 50), bench::Percentile(program.painted, 90));
    }
    if (programs.size() >= 2 && !programs[1].painted.empty()) {
        std::printf("ratio %s/%s painted median %.2f\n", programs[0].name.c_str(), programs[1].name.c_str(),
                    bench::Percentile(programs[0].painted, 50) / bench::Percentile(programs[1].painted, 50));
    }
    XCloseDisplay(display);
    return 0;
}
