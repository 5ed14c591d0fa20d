// The real program while its sound server fails: absent when the first tone
// is asked for, killed during a tone, frozen while the user clicks on, and
// restarted. Clicks must keep updating the window at once, the program must
// live on, and once the server is back the next click must be heard.
// Needs scripts/with-test-services.sh.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/sink_recorder.h"
#include "support/test_pulse.h"
#include "support/test_tones.h"
#include "support/time_scale.h"
#include "support/tuner_app.h"
#include "platform/linux/sound_library/pulse_output.h"
#include "platform/linux/tone_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ClassifyWindows;
using testing_support::Eventually;
using testing_support::Runs;
using testing_support::Scaled;
using testing_support::SinkRecorder;
using testing_support::StepLines;
using testing_support::TestPulse;
using testing_support::TunerProcess;
using testing_support::TunerWindow;

const std::vector<double>& kPitches = testing_support::kStringPitches;
const fs::path kToneDir{platform::kToneDirectory};
constexpr double kToneSeconds = 2.0;

// A recording's windows as a line: each string's number, '.' for silence.
std::string Heard(const std::vector<std::optional<int>>& windows) {
    std::string line;
    for (const auto& w : windows) line += w ? char('1' + *w) : '.';
    return line;
}

class SoundFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(TestPulse::Available()) << "run under scripts/with-test-services.sh";
        ASSERT_NE(window_.display(), nullptr) << "no X server: run under scripts/with-test-services.sh";
        testing_support::WriteStringTones(kToneDir, kToneSeconds);
    }

    void StartTuner() {
        tuner_ = std::make_unique<TunerProcess>();
        ASSERT_TRUE(tuner_->Running());
        ASSERT_TRUE(window_.Find(*tuner_));
    }

    // A click must change the window at once, whatever the sound server does.
    void ClickAndSeeItsStep(int n) {
        const auto start = std::chrono::steady_clock::now();
        window_.Click(n);
        EXPECT_TRUE(Eventually([&] { return window_.LinesShown() == StepLines(n); }, 1500ms)) << "string " << n;
        EXPECT_LT(std::chrono::steady_clock::now() - start, Scaled(1500ms)) << "string " << n;
    }

    // Clicks string n and listens: its tone, and no other, must be heard for
    // a good while. A sink that has just been created passes its first sound
    // on late, so the tone may start late, but within its own length. The
    // tone of string `before`, clicked just before, may still be heard first,
    // cut by the click: in a loaded CI run under ThreadSanitizer, after a
    // freeze, the tone before was heard again as the next click came, after
    // its own recording had waited out its end (the test took twice its time).
    void ExpectClickPlays(int n, std::optional<int> before = std::nullopt) {
        SinkRecorder recorder;
        ASSERT_TRUE(recorder.WaitUntilRecording());
        ClickAndSeeItsStep(n);
        // Waited for, not slept: a program that has just reached a server
        // that came back is slower still under a sanitizer.
        const auto ofString = [n](const std::vector<std::optional<int>>& windows) {
            return std::count(windows.begin(), windows.end(), std::optional<int>(n - 1));
        };
        // Once it has begun, the rest of the tone is recorded too, to its end:
        // nothing else may follow it. Its whole length heard, not a pause: a
        // stream that ran dry on a loaded machine goes quiet for a while and
        // then plays on, and its tail would be heard as the next click's.
        const auto whole = static_cast<long>(kToneSeconds / 0.05) - 2;
        if (Eventually([&] { return ofString(ClassifyWindows(recorder.Snapshot(), kPitches)) > 10; }, Scaled(2500ms))) {
            Eventually([&] { return ofString(ClassifyWindows(recorder.Snapshot(), kPitches)) >= whole; },
                       4000ms);
            recorder.WaitUntilQuiet(300ms, 2000ms);
        }
        const auto windows = ClassifyWindows(recorder.Stop(), kPitches);
        auto runs = Runs(windows);
        if (before && runs.size() > 1 && runs.front() == *before - 1) runs.erase(runs.begin());
        EXPECT_EQ(runs, std::vector<int>{n - 1}) << "string " << n << ", heard " << Heard(windows);
        EXPECT_GT(ofString(windows), 10) << "string " << n;
    }

    // Clicks string n and waits until its tone is heard (but not to its end).
    void ClickAndHearItStart(int n) {
        SinkRecorder recorder;
        ASSERT_TRUE(recorder.WaitUntilRecording());
        window_.Click(n);
        EXPECT_TRUE(recorder.WaitUntilHeard(0, kPitches, n - 1)) << "string " << n << " was not heard";
    }

    // Long enough after clicks made with no server that the tuner has looked
    // for one for each, also under a sanitizer on a busy machine: a click it
    // comes to only once the server is back plays then, and would be heard
    // as the next click's.
    void WaitOutTheClicks() { std::this_thread::sleep_for(Scaled(1000ms)); }

    void ExpectStillRunning() {
        EXPECT_TRUE(tuner_->Running()) << "the tuner ended with status " << tuner_->exitStatus();
    }

    // Declared first, so that it is destroyed last: whatever a test did to the
    // server, the next test finds it running.
    TestPulse pulse_;
    TunerWindow window_;
    std::unique_ptr<TunerProcess> tuner_;
};

TEST_F(SoundFaultTest, NoServerAtTheFirstClickThenTheServerStarts) {
    ASSERT_TRUE(pulse_.Kill(SIGTERM));
    ASSERT_NO_FATAL_FAILURE(StartTuner());
    for (int n : {2, 5, 5, 1}) ClickAndSeeItsStep(n);
    WaitOutTheClicks();
    ExpectStillRunning();

    ASSERT_TRUE(pulse_.Start());
    ExpectClickPlays(3);
    ExpectStillRunning();
}

TEST_F(SoundFaultTest, ServerKilledDuringAToneThenStartedAgain) {
    ASSERT_NO_FATAL_FAILURE(StartTuner());
    ClickAndHearItStart(1);
    ASSERT_TRUE(pulse_.Kill(SIGKILL));
    for (int n : {4, 6, 4}) ClickAndSeeItsStep(n);
    WaitOutTheClicks();
    ExpectStillRunning();

    ASSERT_TRUE(pulse_.Start());
    ExpectClickPlays(2);
    ExpectStillRunning();
}

TEST_F(SoundFaultTest, ServerRestartedBetweenTones) {
    ASSERT_NO_FATAL_FAILURE(StartTuner());
    ExpectClickPlays(1);
    // The tone has ended and its device is closed; the server goes and comes back.
    ASSERT_TRUE(pulse_.Kill(SIGTERM));
    ASSERT_TRUE(pulse_.Start());
    ExpectClickPlays(5);
    ExpectClickPlays(6, 5);
    ExpectStillRunning();
}

TEST_F(SoundFaultTest, ServerFrozenWhileTheUserClicksOn) {
    struct Case {
        const char* name;
        bool duringATone;
    };
    for (const Case c : {Case{"frozen during a tone", true}, Case{"frozen while idle", false}}) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(StartTuner());
        if (c.duringATone) {
            ClickAndHearItStart(1);
            EXPECT_EQ(TestPulse::StreamCorked(tuner_->pid()), std::optional<bool>(false)) << "no tone playing";
        } else {
            // Idle is a corked stream (1.5 s after the tone's end), not one
            // still awake after its tone.
            ExpectClickPlays(1);
            ASSERT_TRUE(Eventually([&] { return TestPulse::StreamCorked(tuner_->pid()) == true; }, 3000ms))
                << "the tuner's stream was never corked after its tone";
        }
        ASSERT_TRUE(pulse_.Freeze());
        for (int n : {3, 6, 2, 2, 4}) ClickAndSeeItsStep(n);
        ExpectStillRunning();
        // Long enough frozen that the tuner has given up on it: nothing of
        // what was asked of it plays when it wakes.
        std::this_thread::sleep_for(platform::PulseOutput::kServerPatience + Scaled(500ms));

        ASSERT_TRUE(pulse_.Thaw());
        ExpectClickPlays(5);
        ExpectClickPlays(2, 5);
        ExpectStillRunning();
    }
}

TEST_F(SoundFaultTest, ClosingTheWindowWhileTheServerIsFrozenEndsTheProgram) {
    ASSERT_NO_FATAL_FAILURE(StartTuner());
    ClickAndHearItStart(1);
    ASSERT_TRUE(pulse_.Freeze());
    ClickAndSeeItsStep(2);
    const auto closed = std::chrono::steady_clock::now();
    window_.Close();
    ASSERT_TRUE(Eventually([&] { return !tuner_->Running(); }, 5000ms)) << "the program hung on closing";
    // The sound layer waits 1 s for its worker, then leaves it behind.
    const auto took = std::chrono::steady_clock::now() - closed;
    EXPECT_LT(took, 1000ms + Scaled(500ms))
        << "closing took " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_TRUE(WIFEXITED(tuner_->exitStatus()) && WEXITSTATUS(tuner_->exitStatus()) == 0)
        << "status " << tuner_->exitStatus();
}

}  // namespace
