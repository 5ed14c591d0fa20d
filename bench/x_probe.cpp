/*
 * Runs a program and watches it from outside, through /proc and the X server. Spawn's pid feeds
 * Stop, StatusKb, ReadThreads and ProcessTicks, while FindWindow goes by title alone and knows
 * nothing of the pid. The /proc readers parse text afresh on each call, and one tick parser serves
 * both a thread's stat line and the whole process's. Failures come back as values such as -1, 0 or
 * an empty result, which callers must tell apart from real readings.
 */
#include "x_probe.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace bench {

pid_t Spawn(const std::string& exe) {
    pid_t pid = -1;
    const char* argv[] = {exe.c_str(), nullptr};
    // posix_spawn returns an error number rather than setting errno, and it takes exe as a path,
    // without searching PATH.
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
    return pid;
}

void Stop(pid_t pid) {
    // Spawn's -1 must not reach kill, where -1 addresses every process the caller may signal and 0
    // the caller's own group.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        // With WNOHANG, waitpid returns 0 while the child still runs, so only its own pid means it
        // has been reaped.
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

long StatusKb(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        // The colon keeps a field from matching a longer name that starts the same way; stol skips
        // the blanks and stops before the unit.
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

std::string WindowTitle(Display* display, Window window) {
    // The atoms are looked up once per run, so every call must use the same X server.
    static const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    static const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    // The length is in 32-bit units, so 1024 reads at most 4096 bytes. A property of another type
    // comes back with no items, which leads to the XFetchName fallback.
    if (XGetWindowProperty(display, window, netWmName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
        if (!title.empty()) return title;
    }
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name != nullptr) {
        title = name;
        XFree(name);
    }
    return title;
}

std::optional<Window> FindWindow(Display* display, const std::string& title) {
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::optional<Window> found;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return found;
    // XQueryTree lists children from the bottom of the stack up, so of several matches the lowest
    // window wins.
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
            WindowTitle(display, children[i]) == title) {
            found = children[i];
        }
    }
    if (children) XFree(children);
    return found;
}

namespace {

// Fields 14 and 15 of a stat line, counted after the parenthesised name.
long long StatTicks(const std::string& stat) {
    // The name may itself hold spaces or parentheses, so the last one is sought: in "7 (a) b) S 1"
    // reading resumes at S, which is field 3.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    return utime + stime;
}

// An unreadable file gives an empty string, so a thread that ends while it is being read keeps
// zero counters.
std::string Slurp(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

std::map<int, ThreadCounters> ReadThreads(pid_t pid) {
    std::map<int, ThreadCounters> threads;
    std::error_code error;
    // With the error argument, a process that is already gone gives an empty map instead of an
    // exception.
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        ThreadCounters c;
        c.name = Slurp(task.path() / "comm");
        while (!c.name.empty() && c.name.back() == '\n') c.name.pop_back();
        c.ticks = StatTicks(Slurp(task.path() / "stat"));
        std::istringstream status(Slurp(task.path() / "status"));
        std::string line;
        while (std::getline(status, line)) {
            // The match must be at position 0, since the nonvoluntary line contains this same text
            // further in. 24 and 27 are the lengths of the two prefixes.
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) c.voluntary = std::stoll(line.substr(24));
            if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) c.involuntary = std::stoll(line.substr(27));
        }
        threads[std::stoi(task.path().filename().string())] = c;
    }
    return threads;
}

long long ProcessTicks(pid_t pid) { return StatTicks(Slurp("/proc/" + std::to_string(pid) + "/stat")); }

}  // namespace bench
