/*
 * Stops, starts, freezes and reprioritises the sound server that tests play through, using a pid
 * file and a start command named by two environment variables. Both must be set, which Available
 * reports, before the other methods are used. The pid file is read anew for each action, because a
 * restart writes new ids. Freeze and RaiseToRealTime leave their traces in frozen_ and lowered_,
 * from which the destructor brings the server back to normal for the next test.
 */
#include "support/test_pulse.h"

#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/harness.h"

extern char** environ;

namespace testing_support {
namespace {

using namespace std::chrono_literals;

const char* PidFile() { return std::getenv("FRETLOOM_TEST_PULSE_PIDFILE"); }
const char* StartCommand() { return std::getenv("FRETLOOM_TEST_PULSE_CMD"); }

// Reaping comes first because signal 0, which only asks whether a process exists, still succeeds
// on a zombie. For a process that is not a child, waitpid fails at once and changes nothing.
bool Alive(pid_t pid) {
    // A server this process started is reaped here; another's by its parent.
    if (pid > 0) ::waitpid(pid, nullptr, WNOHANG);
    return pid > 0 && ::kill(pid, 0) == 0;
}

}  // namespace

TestPulse::TestPulse() = default;

TestPulse::~TestPulse() {
    if (!Available()) return;
    // Thawing has to precede the question: a frozen server would not answer, and Start would then
    // launch another beside it.
    if (frozen_) Thaw();
    RestorePriorities();
    if (!Answers()) Start();
}

bool TestPulse::Available() { return PidFile() != nullptr && StartCommand() != nullptr; }

std::vector<pid_t> TestPulse::ReadPids() const {
    std::ifstream in(PidFile());
    std::vector<pid_t> pids;
    for (long pid = 0; in >> pid;) {
        // Zero and negative numbers are dropped because kill would take them for whole process
        // groups. A missing file gives an empty list.
        if (pid > 0) pids.push_back(static_cast<pid_t>(pid));
    }
    return pids;
}

bool TestPulse::Answers() {
    // pactl waits on a frozen server; `timeout` keeps this question short.
    return std::system("timeout 2 pactl info >/dev/null 2>&1") == 0;
}

std::optional<bool> TestPulse::StreamCorked(pid_t pid) {
    // One block per stream: "Sink Input #N", its "Corked: yes|no", and among
    // its properties the client's application.process.id.
    std::istringstream lines(Shell("timeout 2 pactl list sink-inputs 2>/dev/null"));
    // The closing quote keeps process 12 from matching 123.
    const std::string owner = "application.process.id = \"" + std::to_string(pid) + "\"";
    std::optional<bool> corked, found;
    bool ours = false;
    // The state and the owner may come in either order within a block, so they are joined only at
    // its end. If the process has several streams, the last one listed decides.
    const auto endOfBlock = [&] {
        if (ours && corked) found = corked;
        corked.reset();
        ours = false;
    };
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Sink Input #", 0) == 0) endOfBlock();
        if (line.find("Corked: yes") != std::string::npos) corked = true;
        if (line.find("Corked: no") != std::string::npos) corked = false;
        if (line.find(owner) != std::string::npos) ours = true;
    }
    // No further heading closes the last block, so it is closed here.
    endOfBlock();
    return found;
}

bool TestPulse::Kill(int signal) {
    // A stopped process would keep a signal such as SIGTERM pending and not end until continued.
    if (frozen_) Thaw();
    bool anyAlive = false;
    for (pid_t pid : ReadPids()) {
        if (!Alive(pid)) continue;
        anyAlive = true;
        if (::kill(pid, signal) != 0) return false;
    }
    if (!anyAlive) return true;
    const auto allGone = [&] {
        for (pid_t pid : ReadPids()) {
            if (Alive(pid)) return false;
        }
        return true;
    };
    // At most 200 pauses of 25 ms, about 5 s, and shorter as soon as all are gone.
    for (int i = 0; i < 200 && !allGone(); ++i) std::this_thread::sleep_for(25ms);
    // A zombie whose parent has not reaped it yet answers kill(0), but no client.
    return allGone() || !Answers();
}

bool TestPulse::Start() {
    // The command starts the server's processes in the background, writes
    // their pids to the pid file and ends.
    const char* argv[] = {"sh", "-c", StartCommand(), nullptr};
    pid_t pid = -1;
    // Its own session, so that the server is no child of the test's process group.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    const int rc = posix_spawnp(&pid, "sh", nullptr, &attr, const_cast<char**>(argv), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return false;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    // The shell's success only shows that the start command ended, so this script's exit status
    // decides the result.
    return std::system(FRETLOOM_SOURCE_DIR "/scripts/sound-server-ready.sh 10") == 0;
}

bool TestPulse::Freeze() {
    const std::vector<pid_t> pids = ReadPids();
    frozen_ = !pids.empty();
    // kill stands before the &&, so every process is signalled even after one has failed; Thaw
    // does the same.
    for (pid_t pid : pids) frozen_ = ::kill(pid, SIGSTOP) == 0 && frozen_;
    return frozen_;
}

bool TestPulse::Thaw() {
    frozen_ = false;
    bool thawed = true;
    for (pid_t pid : ReadPids()) thawed = ::kill(pid, SIGCONT) == 0 && thawed;
    return thawed;
}

}  // namespace testing_support

namespace testing_support {

bool TestPulse::RaiseToRealTime() {
    bool found = false;
    for (const pid_t pid : ReadPids()) {
        std::error_code error;
        // Linux schedules threads one by one, hence the walk through the task folder. With the
        // error code, a process that has already gone yields no entries instead of an exception.
        for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
            const auto thread = static_cast<pid_t>(std::stol(task.path().filename().string()));
            sched_param param{};
            const int policy = ::sched_getscheduler(thread);
            // A thread may end between being listed and being asked; it is passed over.
            if (policy < 0 || ::sched_getparam(thread, &param) != 0) continue;
            found = true;
            if (policy == SCHED_FIFO || policy == SCHED_RR) continue;  // real-time already
            sched_param raised_param{};
            raised_param.sched_priority = 20;
            if (::sched_setscheduler(thread, SCHED_FIFO, &raised_param) != 0) return false;
            // Noted only once the change has succeeded, so if a later thread fails, those already
            // raised can still be restored.
            lowered_.push_back({thread, policy, param.sched_priority});
        }
    }
    return found;
}

void TestPulse::RestorePriorities() {
    for (const Priority& p : lowered_) {
        sched_param param{};
        param.sched_priority = p.priority;
        ::sched_setscheduler(p.thread, p.policy, &param);
    }
    // Emptied so that a second call, such as the destructor's, does not touch thread ids that may
    // since have been reused.
    lowered_.clear();
}

}  // namespace testing_support
