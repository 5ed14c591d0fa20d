// The real program as a user meets it: started in the X server and clicked
// with xdotool, its window read back pixel by pixel, its sound recorded from
// the PulseAudio null sink's monitor. Needs scripts/with-test-services.sh.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/sink_recorder.h"
#include "support/test_tones.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ClassifyWindows;
using testing_support::Runs;
using testing_support::SinkRecorder;

const std::vector<double>& kPitches = testing_support::kStringPitches;
const fs::path kToneDir{FRETLOOM_TONE_DIR};

struct Box {
    int left, top, width, height;
};
// Where a user finds things in the window, in pixels.
Box ButtonBox(int n) { return {24, 24 + 48 * (n - 1), 89, 33}; }
// A fret label's box on screen: Picture1 sits at (152, 32).
Box FretBox(int line) {
    const int tops[] = {62, 92, 120, 147, 176, 205};
    return {152 + 168, 32 + tops[line - 1], 25, 33};
}
const Box kTipBox{16, 336, 761, 100};

std::string Shell(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    char buffer[256];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
    return out;
}

// The tuner's window, found by its title.
std::string FindTunerWindow() {
    std::string id = Shell("xdotool search --sync --name '^Fretloom Guitar Tuner$' | head -n1");
    while (!id.empty() && id.back() == '\n') id.pop_back();
    return id;
}

// Waits up to `limit` for `done`.
bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 3000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

class TunerProcess {
public:
    TunerProcess() {
        const char* argv[] = {FRETLOOM_TUNER_EXE, nullptr};
        if (posix_spawn(&pid_, FRETLOOM_TUNER_EXE, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    }
    ~TunerProcess() {
        if (Running()) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool Running() {
        if (pid_ <= 0 || exited_) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            exitStatus_ = status;
        }
        return !exited_;
    }
    int exitStatus() const { return exitStatus_; }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int exitStatus_ = 0;
};

class EndToEndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        WriteTones();
        const bool warm = testing_support::WarmUpSink([] {
            TunerProcess tuner;
            Shell("xdotool mousemove --window " + FindTunerWindow() + " 68 40 click 1");
            std::this_thread::sleep_for(1500ms);
        });
        ASSERT_TRUE(warm) << "no sound server: run under scripts/with-test-services.sh";
    }

    static void WriteTones() { testing_support::WriteStringTones(kToneDir, 2.0); }

    void SetUp() override {
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr) << "no X server: run under scripts/with-test-services.sh";
        WriteTones();
        ASSERT_TRUE(recorder_.WaitUntilRecording());
        tuner_ = std::make_unique<TunerProcess>();
        ASSERT_TRUE(tuner_->Running());
        window_ = FindTunerWindow();
        ASSERT_FALSE(window_.empty());
        // Painted once the intro tip is on screen.
        ASSERT_TRUE(Eventually([&] { return ColouredPixels(kTipBox) > 100; }));
    }

    void TearDown() override {
        tuner_.reset();
        if (display_) XCloseDisplay(display_);
    }

    void Click(int n) {
        const Box b = ButtonBox(n);
        Shell("xdotool mousemove --window " + window_ + " " + std::to_string(b.left + b.width / 2) + " " +
            std::to_string(b.top + b.height / 2) + " click 1");
    }

    // Pixels in `box` that are not grey: the staff and the window are greys,
    // the theme's highlight colour of digits and tips is not.
    int ColouredPixels(const Box& box) {
        XImage* image = XGetImage(display_, std::stoul(window_), box.left, box.top, static_cast<unsigned>(box.width),
                                  static_cast<unsigned>(box.height), AllPlanes, ZPixmap);
        if (image == nullptr) return -1;
        int count = 0;
        for (int y = 0; y < box.height; ++y) {
            for (int x = 0; x < box.width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
                if (std::abs(r - b) > 40 || std::abs(g - b) > 40) ++count;
            }
        }
        XDestroyImage(image);
        return count;
    }

    // The staff lines that show a digit.
    std::vector<int> LinesShown() {
        std::vector<int> lines;
        for (int line = 1; line <= 6; ++line) {
            if (ColouredPixels(FretBox(line)) > 20) lines.push_back(line);
        }
        return lines;
    }

    void Close() {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = std::stoul(window_);
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, std::stoul(window_), False, NoEventMask, &event);
        XFlush(display_);
    }

    Display* display_ = nullptr;
    std::unique_ptr<TunerProcess> tuner_;
    std::string window_;
    SinkRecorder recorder_;
};

TEST_F(EndToEndTest, OpensWithTheEmptyStaffAndTheIntroductoryTip) {
    EXPECT_EQ(Shell("xdotool getwindowgeometry --shell " + window_ + " | grep -E 'WIDTH|HEIGHT'"),
              "WIDTH=780\nHEIGHT=577\n");
    EXPECT_TRUE(LinesShown().empty());
    EXPECT_GT(ColouredPixels(kTipBox), 1000);
}

TEST_F(EndToEndTest, EachClickPlaysItsStringAndShowsItsStep) {
    const std::vector<std::vector<int>> expected{{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6}};
    for (int n = 1; n <= 6; ++n) {
        Click(n);
        EXPECT_TRUE(Eventually([&] { return LinesShown() == expected[n - 1]; })) << "after string " << n;
        std::this_thread::sleep_for(400ms);
    }
    std::this_thread::sleep_for(1000ms);
    EXPECT_EQ(Runs(ClassifyWindows(recorder_.Stop(), kPitches)), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST_F(EndToEndTest, AClickDuringAToneCutsItOff) {
    Click(2);
    std::this_thread::sleep_for(500ms);
    const std::size_t cut = recorder_.RecordedSamples();
    Click(5);
    std::this_thread::sleep_for(1500ms);
    const auto samples = recorder_.Stop();
    EXPECT_EQ(Runs(ClassifyWindows(samples, kPitches)), (std::vector<int>{1, 4}));
    const std::vector<std::int16_t> after(samples.begin() + static_cast<std::ptrdiff_t>(cut + 44100 / 4),
                                          samples.begin() + static_cast<std::ptrdiff_t>(cut + 44100));
    for (const auto& window : ClassifyWindows(after, kPitches)) EXPECT_EQ(window, 4);
}

TEST_F(EndToEndTest, SpaceOnTheFocusedFirstButtonPlaysTheFirstString) {
    Shell("xdotool windowfocus --sync " + window_);
    Shell("xdotool key space");
    EXPECT_TRUE(Eventually([&] { return LinesShown() == std::vector<int>{1, 2}; }));
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(Runs(ClassifyWindows(recorder_.Stop(), kPitches)), (std::vector<int>{0}));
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
    Click(1);
    ASSERT_TRUE(Eventually([&] { return recorder_.RecordedSamples() > 0 && !LinesShown().empty(); }));
    std::this_thread::sleep_for(400ms);
    const std::size_t closedAt = recorder_.RecordedSamples();
    const auto start = std::chrono::steady_clock::now();
    Close();
    ASSERT_TRUE(Eventually([&] { return !tuner_->Running(); }, 5000ms));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(WIFEXITED(tuner_->exitStatus()) && WEXITSTATUS(tuner_->exitStatus()) == 0);
    EXPECT_LT(took, 1000ms) << "the program lingered after its window closed";

    std::this_thread::sleep_for(600ms);
    const auto samples = recorder_.Stop();
    // The tone (2 s long) does not outlive the program.
    const std::vector<std::int16_t> after(samples.begin() + static_cast<std::ptrdiff_t>(closedAt + 44100 / 4),
                                          samples.end());
    EXPECT_TRUE(testing_support::IsSilent(after));
}

}  // namespace
