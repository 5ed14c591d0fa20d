// Clicks by the thousand with the real sound layer playing into the test
// PulseAudio: afterwards the last click's tone is the one heard, played from
// its start to its end, nothing is stuck and memory has not crept up.
// Needs scripts/with-test-services.sh.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "guide/string_catalogue.h"
#include "support/sink_recorder.h"
#include "support/test_tones.h"
#include "support/time_scale.h"
#include "support/tuner_app.h"
#include "window/qt/frm_tuner.h"
#include "platform/linux/tone_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ClassifyWindows;
using testing_support::Eventually;
using testing_support::Runs;
using testing_support::Samples;
using testing_support::SinkRecorder;
using testing_support::Slice;

// One pitch per string; the seventh closes every tone, so that hearing it
// shows a tone was played to its end.
const std::vector<double> kPitches{300, 370, 450, 530, 620, 710, 820};
constexpr int kEnding = 6;
const fs::path kToneDir{platform::kToneDirectory};

// The sink still carries a few milliseconds of what played before a click,
// more where the program runs slower; the time after a click that is not
// judged, and what a slower build adds to it.
const auto kCarriedOver = testing_support::Scaled(150ms);
const auto kSlower = kCarriedOver - 150ms;
// Until a click's tone has played out and the sink has been silent a while:
// the tone, then as long again as it may start late.
const auto kToneHeard = 1800ms + 3 * kSlower;

// How long this thread has waited for a processor while ready to run
// (the kernel's scheduler statistics; zero where it keeps none). A click
// that is only preempted on a busy machine waits here; one that waits on
// the sound layer sleeps, which this does not count.
std::chrono::nanoseconds TimeWaitingForAProcessor() {
    std::ifstream stats("/proc/thread-self/schedstat");
    long long running = 0, waiting = 0;
    if (!(stats >> running >> waiting)) return {};
    return std::chrono::nanoseconds(waiting);
}

void WriteTones() {
    fs::remove_all(kToneDir);
    fs::create_directories(kToneDir);
    // The string's own pitch outlasts what is not judged after its click.
    const double stringPart = 0.6 + std::chrono::duration<double>(kSlower).count();
    for (const auto& row : guide::StringCatalogue()) {
        testing_support::WriteSineWave(kToneDir / row.toneFile,
                                       {{kPitches[row.number - 1], stringPart}, {kPitches[kEnding], 0.5}});
    }
}

// Under a sanitizer the allocator holds freed memory back on purpose, so the
// heap in use says nothing there; finding leaks is LeakSanitizer's job.
constexpr bool kHeapInUseMeansGrowth = !testing_support::kSanitizedBuild;

// What the process has allocated and not freed, in bytes: where a leak
// shows. libpulse's memory pool, through which tones go to the sound server,
// is not in it: a pool of fixed size (shared with PulseAudio, private with
// PipeWire) whose pages stay resident once used, however often they are
// used again. The test's own recording is left out: it grows with the time
// the clicks take, by a doubling at a time, and on a busy machine one
// doubling alone is over a megabyte.
long HeapInUseBytes(SinkRecorder& recorder) {
    return recorder.HeapApartFromRecording([] {
        const struct mallinfo2 heap = ::mallinfo2();
        return static_cast<long>(heap.uordblks + heap.hblkhd);
    });
}

// Until the recording holds the time a tone takes to be heard after sample
// `clickAt`, and its last 400 ms are silent. Counted in recorded samples, not
// on the clock: a busy sound server hands the recording over late, and a tone
// may start late. Something that plays on and on is still found: the silence
// never comes.
void WaitUntilTheToneIsOver(SinkRecorder& recorder, std::size_t clickAt) {
    Eventually([&] { return recorder.RecordedSamples() >= clickAt + Samples(kToneHeard); }, 10000ms);
    recorder.WaitUntilQuiet(400ms, 5000ms);
}

// After the last click, its tone alone, from its beginning to its end.
void ExpectOnlyTheLastTone(const std::vector<std::int16_t>& afterLastClick, int last) {
    const auto windows = ClassifyWindows(Slice(afterLastClick, Samples(kCarriedOver), afterLastClick.size()), kPitches);
    EXPECT_EQ(Runs(windows), (std::vector<int>{last - 1, kEnding})) << "last click on string " << last;
    // And then silence: nothing plays on after the tone.
    const std::size_t end = afterLastClick.size();
    EXPECT_TRUE(testing_support::IsSilent(Slice(afterLastClick, end - Samples(400ms), end)));
}

class ClickStormTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteTones();
        ASSERT_TRUE(recorder.WaitUntilRecording()) << "no sound server: run under scripts/with-test-services.sh";
    }
    SinkRecorder recorder;
};

TEST_F(ClickStormTest, TenThousandClicksOnTheWindowEndWithTheLastClicksTone) {
    window::qt::frmTuner tuner;
    tuner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tuner));
    const auto button = [&](int n) { return tuner.findChild<QPushButton*>(QStringLiteral("Command%1").arg(n)); };

    // Strings at random, some clicked again at once.
    std::mt19937 random(20261212);
    std::uniform_int_distribution<int> string(1, 6), repeats(1, 3);
    constexpr int kClicks = 10000;
    long heapAt100 = 0;
    std::size_t recordingAt100 = 0;
    auto slowest = std::chrono::steady_clock::duration::zero();
    const auto kSlowClick = testing_support::Scaled(250ms);
    int slowClicks = 0;
    int clicks = 0, last = 0;
    while (clicks < kClicks) {
        const int n = string(random);
        for (int r = repeats(random); r > 0 && clicks < kClicks; --r) {
            const auto start = std::chrono::steady_clock::now();
            const auto waitedBefore = TimeWaitingForAProcessor();
            QTest::mouseClick(button(n), Qt::LeftButton);
            const auto took = std::chrono::steady_clock::now() - start - (TimeWaitingForAProcessor() - waitedBefore);
            slowest = std::max(slowest, took);
            if (took >= kSlowClick) ++slowClicks;
            last = n;
            ++clicks;
            // Let the window paint now and then, as it would between a user's clicks.
            if (clicks % 50 == 0) QCoreApplication::processEvents();
            if (clicks == 100) {
                heapAt100 = HeapInUseBytes(recorder);
                recordingAt100 = recorder.HeapBytes();
            }
        }
    }
    const std::size_t lastClickAt = recorder.RecordedSamples();
    const long heapAtEnd = HeapInUseBytes(recorder);
    const std::size_t recordingAtEnd = recorder.HeapBytes();

    WaitUntilTheToneIsOver(recorder, lastClickAt);
    const auto samples = recorder.Snapshot();
    ExpectOnlyTheLastTone(Slice(samples, lastClickAt, samples.size()), last);

    // Nothing is stuck: the next click is heard too.
    const int next = last % 6 + 1;
    const std::size_t nextAt = recorder.RecordedSamples();
    QTest::mouseClick(button(next), Qt::LeftButton);
    WaitUntilTheToneIsOver(recorder, nextAt);
    const auto after = recorder.Stop();
    ExpectOnlyTheLastTone(Slice(after, nextAt, after.size()), next);

    std::printf("heap in use: %ld KiB at click 100, %ld KiB at click %d (growth %ld KiB), the recording aside "
                "(%zu KiB, then %zu KiB); slowest click %lld us\n",
                heapAt100 / 1024, heapAtEnd / 1024, kClicks, (heapAtEnd - heapAt100) / 1024, recordingAt100 / 1024,
                recordingAtEnd / 1024,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(slowest).count()));
    if (kHeapInUseMeansGrowth) {
        EXPECT_LT(heapAtEnd - heapAt100, 1L << 20) << "memory grew with the clicks";
    }
    // A click only hands its tone over; one that waits on the sound layer's
    // work would make clicks slow by the hundred. The time a click stood
    // preempted does not count, but it can still wait on the sound thread's
    // lock while that thread is preempted: on a loaded machine one click of
    // 10,000 took 0.8 s so, and one in a thousand may.
    EXPECT_LE(slowClicks, kClicks / 1000);
}

// The real program, clicked by xdotool under the X server as fast as it goes.
TEST_F(ClickStormTest, ABurstOfRealClicksEndsWithTheLastClicksTone) {
    testing_support::TunerProcess tuner;
    testing_support::TunerWindow window;
    ASSERT_NE(window.display(), nullptr) << "no X server: run under scripts/with-test-services.sh";
    ASSERT_TRUE(tuner.Running());
    ASSERT_TRUE(window.Find(tuner));

    // Fifty clicks on each button in turn, 300 in all, in one xdotool run.
    const std::vector<int> order{2, 6, 1, 5, 4, 3};
    std::string command = "xdotool";
    for (int n : order) {
        const testing_support::Box b = testing_support::ButtonBox(n);
        command += " mousemove --window " + window.id() + " " + std::to_string(b.left + b.width / 2) + " " +
                   std::to_string(b.top + b.height / 2) + " click --repeat 50 --delay 1 1";
    }
    testing_support::Shell(command);
    const int last = order.back();
    EXPECT_TRUE(Eventually([&] { return window.LinesShown() == testing_support::StepLines(last); }));

    // The program may still be working through the queued clicks; once the
    // last is done, its tone plays to the end and the sink falls silent.
    ASSERT_TRUE(Eventually(
        [&] {
            const auto windows = ClassifyWindows(recorder.Snapshot(), kPitches);
            const auto runs = Runs(windows);
            return runs.size() >= 2 && runs.back() == kEnding && windows.back() == std::nullopt;
        },
        10000ms));
    const auto samples = recorder.Stop();
    const auto runs = Runs(ClassifyWindows(samples, kPitches));
    EXPECT_EQ(std::vector<int>(runs.end() - 2, runs.end()), (std::vector<int>{last - 1, kEnding}));
    EXPECT_TRUE(tuner.Running()) << "the tuner ended with status " << tuner.exitStatus();
}

}  // namespace

int main(int argc, char** argv) {
    // The window in-process is headless; the real program, started from here,
    // uses the X server, so this is said on the command line, not inherited.
    std::vector<char*> qtArgs(argv, argv + argc);
    char platform[] = "-platform", offscreen[] = "offscreen";
    qtArgs.insert(qtArgs.begin() + 1, {platform, offscreen});
    int qtArgc = static_cast<int>(qtArgs.size());
    QApplication app(qtArgc, qtArgs.data());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
