#pragma once

#include <sys/types.h>

namespace testing_support {

// The test PulseAudio that scripts/with-test-services.sh started, under a
// test's control: stopped, started again on the same socket, frozen, thawed.
// Whatever a test did, the destructor leaves a running server behind for the
// tests that follow.
class TestPulse {
public:
    TestPulse();
    ~TestPulse();
    TestPulse(const TestPulse&) = delete;
    TestPulse& operator=(const TestPulse&) = delete;

    // Whether the environment says how to control the server.
    static bool Available();

    // Kills the server with `signal` and waits until it is gone.
    bool Kill(int signal);
    // Starts a server on the same socket; waits until it answers.
    bool Start();
    // SIGSTOP: the server keeps its socket but answers nothing.
    bool Freeze();
    // SIGCONT.
    bool Thaw();
    bool Answers();

private:
    pid_t ReadPid() const;

    bool frozen_ = false;
};

}  // namespace testing_support
