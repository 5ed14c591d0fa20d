// The real program as a user meets it: started in the X server and clicked
// with xdotool, its window read back pixel by pixel, its sound recorded from
// the PulseAudio null sink's monitor. Needs scripts/with-test-services.sh.
#include <X11/Xatom.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/sink_recorder.h"
#include "support/test_tones.h"
#include "support/time_scale.h"
#include "support/tuner_app.h"
#include "platform/linux/tone_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ClassifyWindows;
using testing_support::Runs;
using testing_support::Eventually;
using testing_support::Samples;
using testing_support::Scaled;
using testing_support::Slice;
using testing_support::kTipBox;
using testing_support::Shell;
using testing_support::SinkRecorder;
using testing_support::TunerProcess;
using testing_support::TunerWindow;

const std::vector<double>& kPitches = testing_support::kStringPitches;
const fs::path kToneDir{platform::kToneDirectory};
// How long each test tone lasts.
constexpr double kToneSeconds = 2.0;

class EndToEndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        WriteTones();
        const bool warm = testing_support::WarmUpSink([] {
            TunerProcess tuner;
            TunerWindow window;
            if (window.Find(tuner)) window.Click(1);
            std::this_thread::sleep_for(1500ms);
        });
        ASSERT_TRUE(warm) << "no sound server: run under scripts/with-test-services.sh";
    }

    static void WriteTones() { testing_support::WriteStringTones(kToneDir, kToneSeconds); }

    void SetUp() override {
        WriteTones();
        ASSERT_TRUE(recorder_.WaitUntilRecording());
        tuner_ = std::make_unique<TunerProcess>();
        ASSERT_TRUE(tuner_->Running());
        ASSERT_NE(window_.display(), nullptr) << "no X server: run under scripts/with-test-services.sh";
        ASSERT_TRUE(window_.Find(*tuner_));
    }

    void TearDown() override { tuner_.reset(); }

    void Click(int n) { window_.Click(n); }
    int ColouredPixels(const testing_support::Box& box) { return window_.ColouredPixels(box); }
    std::vector<int> LinesShown() { return window_.LinesShown(); }
    void Close() { window_.Close(); }

    std::unique_ptr<TunerProcess> tuner_;
    TunerWindow window_;
    SinkRecorder recorder_;
};

TEST_F(EndToEndTest, OpensWithTheEmptyStaffAndTheIntroductoryTip) {
    EXPECT_EQ(Shell("xdotool getwindowgeometry --shell " + window_.id() + " | grep -E 'WIDTH|HEIGHT'"),
              "WIDTH=780\nHEIGHT=577\n");
    EXPECT_TRUE(LinesShown().empty());
    EXPECT_GT(ColouredPixels(kTipBox), 1000);
}

TEST_F(EndToEndTest, EachClickPlaysItsStringAndShowsItsStep) {
    const std::vector<std::vector<int>> expected{{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6}};
    for (int n = 1; n <= 6; ++n) {
        const std::size_t from = recorder_.RecordedSamples();
        Click(n);
        EXPECT_TRUE(Eventually([&] { return LinesShown() == expected[n - 1]; })) << "after string " << n;
        EXPECT_TRUE(recorder_.WaitUntilHeard(from, kPitches, n - 1)) << "string " << n << " was not heard";
    }
    std::this_thread::sleep_for(1000ms);
    EXPECT_EQ(Runs(ClassifyWindows(recorder_.Stop(), kPitches)), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST_F(EndToEndTest, AClickDuringAToneCutsItOff) {
    const double seconds = testing_support::CutOffToneSeconds();
    testing_support::WriteStringTones(kToneDir, seconds);
    const auto click = [this](int pitch) { Click(pitch + 1); };
    EXPECT_EQ(testing_support::CutOffFault(recorder_, kPitches, click, 1, 4, seconds), "");
}

TEST_F(EndToEndTest, SpaceAndEnterOnTheFocusedButtonPlayItsString) {
    Shell("xdotool windowfocus --sync " + window_.id());
    // Space on the first button, which has the focus at start; then Return and
    // the keypad's Enter on the buttons that Tab moves to.
    const char* keys[] = {"space", "Tab Return", "Tab KP_Enter"};
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(keys[n - 1]);
        const std::size_t from = recorder_.RecordedSamples();
        Shell(std::string("xdotool key ") + keys[n - 1]);
        EXPECT_TRUE(Eventually([&] { return LinesShown() == testing_support::StepLines(n); }));
        // Waited for, not slept on: under ThreadSanitizer on a busy machine
        // the first tone took longer than the 0.8 s this once slept.
        EXPECT_TRUE(recorder_.WaitUntilHeard(from, kPitches, n - 1)) << "string " << n << " was not heard";
    }
    EXPECT_EQ(Runs(ClassifyWindows(recorder_.Stop(), kPitches)), (std::vector<int>{0, 1, 2}));
}

TEST_F(EndToEndTest, WithoutTheToneFolderTheViewStillUpdatesInSilence) {
    fs::remove_all(kToneDir);
    Click(3);
    EXPECT_TRUE(Eventually([&] { return LinesShown() == std::vector<int>{3, 4}; }));
    Click(6);
    EXPECT_TRUE(Eventually([&] { return LinesShown() == std::vector<int>{6}; }));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(testing_support::IsSilent(recorder_.Stop()));
    EXPECT_TRUE(tuner_->Running());
}

TEST_F(EndToEndTest, ClosingTheWindowDuringAToneEndsTheProgramAtOnce) {
    const auto clicked = std::chrono::steady_clock::now();
    Click(1);
    ASSERT_TRUE(Eventually([&] { return recorder_.RecordedSamples() > 0 && !LinesShown().empty(); }));
    std::this_thread::sleep_for(400ms);
    const auto start = std::chrono::steady_clock::now();
    Close();
    ASSERT_TRUE(Eventually([&] { return !tuner_->Running(); }, 5000ms));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(WIFEXITED(tuner_->exitStatus()) && WEXITSTATUS(tuner_->exitStatus()) == 0);
    EXPECT_LT(took, Scaled(1000ms)) << "the program lingered after its window closed";

    // The tone (2 s long) does not outlive the program: it sounds for the
    // time from the click to the close, and at most what the sink may still
    // carry once the program has gone, stretched as the program's speed is.
    const auto ending = Scaled(250ms);
    std::this_thread::sleep_for(ending + 350ms);
    const auto samples = recorder_.Stop();
    const auto open = std::chrono::duration_cast<std::chrono::milliseconds>(start - clicked);
    EXPECT_EQ(testing_support::OutlivedCloseFault(samples, open, ending), "");
}

// The harness itself: a window of another program lying over the tuner's
// would take its clicks and its pixels, so it must be named, not clicked.
TEST_F(EndToEndTest, AWindowLyingOverTheTunerIsReportedNotClicked) {
    EXPECT_EQ(window_.Covering(), "");
    Display* display = window_.display();
    const Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 300, 200, 0, 0, 0);
    XStoreName(display, other, "Another program");
    XMapRaised(display, other);
    XSync(display, False);
    ASSERT_TRUE(Eventually([&] { return !window_.Covering().empty(); }));
    EXPECT_NE(window_.Covering().find("\"Another program\""), std::string::npos) << window_.Covering();

    XDestroyWindow(display, other);
    XSync(display, False);
    EXPECT_TRUE(Eventually([&] { return window_.Covering().empty(); }));
}

// A window that goes away while the harness looks at it is an answer, not the
// end of the test: a program's windows vanish as it ends, between being listed
// and being read. Xlib's own error handler would end the test process there,
// leaving the tuner it started running. Each way of opening the harness's
// connection is tried in a process of its own, as the handler is per process.
class HarnessXErrorTest : public ::testing::TestWithParam<int> {};

TEST_P(HarnessXErrorTest, AWindowGoneWhileReadIsAnErrorNotTheEnd) {
    const int dpi = GetParam();
    const auto window = dpi == 0 ? std::make_unique<TunerWindow>() : std::make_unique<TunerWindow>(dpi);
    Display* display = window->display();
    ASSERT_NE(display, nullptr) << "no X server: run under scripts/with-test-services.sh";
    const Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(display, gone);
    XSync(display, False);

    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, gone, XA_WM_NAME, 0, 1, False, AnyPropertyType, &type, &format,
                                          &items, &after, &data);
    if (data != nullptr) XFree(data);
    XSync(display, False);
    EXPECT_NE(status, Success);
}

// 0: the connection of a window at the screen's own DPI; 144: of one scaled.
INSTANTIATE_TEST_SUITE_P(BothConnections, HarnessXErrorTest, ::testing::Values(0, 144));

}  // namespace
