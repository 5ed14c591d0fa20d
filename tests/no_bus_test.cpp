// The real program started with no session bus to talk to, as from a bare X
// session: libdbus would then launch a bus of its own (dbus-launch
// --autolaunch, a forked child that outlives the program) for anything that
// asks for one. Playing a tone must not, and nothing the program started may
// be left once it has ended. Needs scripts/with-test-services.sh and dbus-x11.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/sink_recorder.h"
#include "support/test_tones.h"
#include "support/tuner_app.h"
#include "platform/linux/tone_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::Eventually;
using testing_support::MarkedProcesses;
using testing_support::Shell;
using testing_support::SinkRecorder;
using testing_support::TunerProcess;
using testing_support::TunerWindow;

const fs::path kToneDir{platform::kToneDirectory};

TEST(NoBusTest, WithoutASessionBusATonePlaysAndNothingIsLeftRunning) {
    // Without dbus-launch, libdbus could not launch a bus, and this would prove nothing.
    ASSERT_FALSE(Shell("command -v dbus-launch").empty())
        << "dbus-launch (Debian package dbus-x11) is not installed: scripts/setup.sh installs it";
    testing_support::WriteStringTones(kToneDir, 1.0);
    SinkRecorder recorder;
    ASSERT_TRUE(recorder.WaitUntilRecording()) << "no sound server: run under scripts/with-test-services.sh";

    const std::string mark = "FRETLOOM_NO_BUS_MARK=" + std::to_string(::getpid());
    // libdbus also finds a bus as the socket "bus" in the runtime folder, where
    // the test services keep theirs: the program gets an empty folder of its own.
    char runtimeTemplate[] = "/tmp/fretloom-no-bus.XXXXXX";
    ASSERT_NE(::mkdtemp(runtimeTemplate), nullptr);
    const fs::path runtime = runtimeTemplate;
    {
        TunerProcess tuner({"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR=" + runtime.string(), mark});
        ASSERT_TRUE(tuner.Running());
        TunerWindow window;
        ASSERT_TRUE(window.Find(tuner));
        window.Click(2);
        EXPECT_TRUE(recorder.WaitUntilHeard(0, testing_support::kStringPitches, 1)) << "the tone was not heard";
        window.Close();
        EXPECT_TRUE(Eventually([&] { return !tuner.Running(); }, 5000ms)) << "the program did not end";
    }
    // A child that lost its parent is still there; give one that is ending a moment.
    Eventually([&] { return MarkedProcesses(mark).empty(); }, 1000ms);
    const std::vector<std::string> left = MarkedProcesses(mark);
    std::string names;
    for (const auto& process : left) {
        names += "\n  " + process;
        ::kill(std::stoi(process), SIGKILL);
    }
    EXPECT_TRUE(left.empty()) << "processes the program started outlived it:" << names;
    fs::remove_all(runtime);
}

}  // namespace
