#pragma once

#include <sys/types.h>

#include <optional>
#include <vector>

namespace testing_support {

// The test sound server that scripts/with-test-services.sh started, under a
// test's control: stopped, started again on the same socket, frozen, thawed.
// "The server" is every process the script lists for it: PulseAudio alone, or
// PipeWire's pipewire, wireplumber and pipewire-pulse together. Whatever a
// test did, the destructor leaves a running server behind for the tests that
// follow.
class TestPulse {
public:
    TestPulse();
    ~TestPulse();
    TestPulse(const TestPulse&) = delete;
    TestPulse& operator=(const TestPulse&) = delete;

    // Whether the environment says how to control the server.
    static bool Available();

    // Kills the server's processes with `signal` and waits until they are gone.
    bool Kill(int signal);
    // Starts a server on the same socket; waits until it answers.
    bool Start();
    // SIGSTOP to each: the server keeps its socket but answers nothing.
    bool Freeze();
    // SIGCONT.
    bool Thaw();
    bool Answers();
    // Whether the stream process `pid` plays through is corked, as the server
    // reports it; nothing when the server knows no stream of that process.
    static std::optional<bool> StreamCorked(pid_t pid);
    // Gives every thread of the server real-time priority, as a desktop's
    // rtkit does; the destructor gives each back what it had.
    bool RaiseToRealTime();

private:
    std::vector<pid_t> ReadPids() const;
    void RestorePriorities();

    bool frozen_ = false;
    struct Priority {
        pid_t thread;
        int policy;
        int priority;
    };
    std::vector<Priority> lowered_;
};

}  // namespace testing_support
