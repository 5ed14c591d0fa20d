#include "support/test_pulse.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

extern char** environ;

namespace testing_support {
namespace {

using namespace std::chrono_literals;

const char* PidFile() { return std::getenv("FRETLOOM_TEST_PULSE_PIDFILE"); }
const char* StartCommand() { return std::getenv("FRETLOOM_TEST_PULSE_CMD"); }

bool Alive(pid_t pid) {
    // A server this process started is reaped here; another's by its parent.
    if (pid > 0) ::waitpid(pid, nullptr, WNOHANG);
    return pid > 0 && ::kill(pid, 0) == 0;
}

}  // namespace

TestPulse::TestPulse() = default;

TestPulse::~TestPulse() {
    if (!Available()) return;
    if (frozen_) Thaw();
    if (!Answers()) Start();
}

bool TestPulse::Available() { return PidFile() != nullptr && StartCommand() != nullptr; }

pid_t TestPulse::ReadPid() const {
    std::ifstream in(PidFile());
    long pid = -1;
    in >> pid;
    return static_cast<pid_t>(pid);
}

bool TestPulse::Answers() {
    // pactl waits on a frozen server; `timeout` keeps this question short.
    return std::system("timeout 2 pactl info >/dev/null 2>&1") == 0;
}

bool TestPulse::Kill(int signal) {
    const pid_t pid = ReadPid();
    if (!Alive(pid)) return true;
    if (frozen_) Thaw();
    if (::kill(pid, signal) != 0) return false;
    for (int i = 0; i < 200 && Alive(pid); ++i) std::this_thread::sleep_for(25ms);
    // A zombie whose parent has not reaped it yet answers kill(0), but no client.
    return !Alive(pid) || !Answers();
}

bool TestPulse::Start() {
    const char* argv[] = {"sh", "-c", StartCommand(), nullptr};
    pid_t pid = -1;
    // Its own session, so it is no child of the test's process group.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    const int rc = posix_spawnp(&pid, "sh", nullptr, &attr, const_cast<char**>(argv), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return false;
    std::ofstream(PidFile(), std::ios::trunc) << pid << '\n';
    for (int i = 0; i < 200; ++i) {
        if (Answers()) {
            return std::system("pactl set-default-sink fretloom_null >/dev/null 2>&1") == 0;
        }
        std::this_thread::sleep_for(25ms);
    }
    return false;
}

bool TestPulse::Freeze() {
    frozen_ = ::kill(ReadPid(), SIGSTOP) == 0;
    return frozen_;
}

bool TestPulse::Thaw() {
    frozen_ = false;
    return ::kill(ReadPid(), SIGCONT) == 0;
}

}  // namespace testing_support
