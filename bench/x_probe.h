// Small helpers the probes share: the monotonic clock, spawning a program,
// reading /proc, and finding a top-level window in the X server by title.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Starts `exe` with no arguments and the caller's environment.
pid_t Spawn(const std::string& exe);
// SIGTERM, then SIGKILL after a second; reaps it.
void Stop(pid_t pid);

// A field of /proc/PID/status in kB (VmHWM, VmRSS), or -1.
long StatusKb(pid_t pid, const std::string& field);

// The title a client gave a window: _NET_WM_NAME, else WM_NAME.
std::string WindowTitle(Display* display, Window window);
// The mapped child of the root window with exactly this title, if any.
std::optional<Window> FindWindow(Display* display, const std::string& title);

// One thread's counters from /proc/PID/task/TID.
struct ThreadCounters {
    std::string name;
    long long ticks = 0;  // utime + stime
    long long voluntary = 0;
    long long involuntary = 0;
};
std::map<int, ThreadCounters> ReadThreads(pid_t pid);
// utime + stime of the whole process, in clock ticks.
long long ProcessTicks(pid_t pid);

template <class T>
double Percentile(std::vector<T> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const double rank = p / 100.0 * static_cast<double>(values.size() - 1);
    const auto lo = static_cast<std::size_t>(rank);
    const auto hi = std::min(lo + 1, values.size() - 1);
    return static_cast<double>(values[lo]) + (rank - static_cast<double>(lo)) * static_cast<double>(values[hi] - values[lo]);
}

}  // namespace bench
