// Plays tones through the real sound layer into PulseAudio's null sink and
// listens to the sink's monitor. Needs the servers that
// scripts/with-test-services.sh starts.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "guide/select_string.h"
#include "guide/string_catalogue.h"
#include "support/hostile_files.h"
#include "support/sink_recorder.h"
#include "support/test_tones.h"
#include "support/time_scale.h"
#include "platform/linux/tone_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ClassifyWindows;
using testing_support::Runs;
using testing_support::Samples;
using testing_support::SinkRecorder;
using testing_support::Slice;

const std::vector<double>& kPitches = testing_support::kStringPitches;
const fs::path kToneDir{platform::kToneDirectory};
// How long each test tone lasts.
constexpr double kToneSeconds = 1.5;
const fs::path kFirstTone = testing_support::ToneFile(kToneDir, 1);
const fs::path kSecondTone = testing_support::ToneFile(kToneDir, 2);

void Click(guide::StringNumber n) {
    guide::GuideViewModel model;
    guide::SelectString(n, model);
}

class PlaybackTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        WriteTones();
        ASSERT_TRUE(testing_support::WarmUpSink([] { Click(6); }))
            << "no sound server: run under scripts/with-test-services.sh";
    }

    static void WriteTones() { testing_support::WriteStringTones(kToneDir, kToneSeconds); }

    void SetUp() override {
        WriteTones();
        ASSERT_TRUE(recorder.WaitUntilRecording());
    }

    SinkRecorder recorder;
};

TEST_F(PlaybackTest, EachStringPlaysItsOwnTone) {
    for (guide::StringNumber n = 1; n <= 6; ++n) {
        Click(n);
        std::this_thread::sleep_for(500ms);
    }
    std::this_thread::sleep_for(1200ms);
    const auto samples = recorder.Stop();
    EXPECT_EQ(Runs(ClassifyWindows(samples, kPitches)), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST_F(PlaybackTest, ANewClickCutsOffThePlayingTone) {
    // As much longer as the build is slower, so that the tone is still
    // playing when the second click takes effect.
    const double seconds = kToneSeconds * testing_support::TimeScale();
    testing_support::WriteStringTones(kToneDir, seconds);
    const auto click = [](int pitch) { Click(pitch + 1); };
    EXPECT_EQ(testing_support::CutOffFault(recorder, kPitches, click, 0, 5, seconds), "");
}

TEST_F(PlaybackTest, TheSameStringAgainRestartsItsToneFromTheBeginning) {
    // A tone that changes pitch half-way shows where in it we are.
    testing_support::WriteSineWave(kFirstTone, {{kPitches[0], 0.6}, {kPitches[5], 1.0}});
    Click(1);
    std::this_thread::sleep_for(1000ms);
    Click(1);
    std::this_thread::sleep_for(2000ms);
    const auto samples = recorder.Stop();
    EXPECT_EQ(Runs(ClassifyWindows(samples, kPitches)), (std::vector<int>{0, 5, 0, 5}));
}

TEST_F(PlaybackTest, AnUnplayableToneIsSilenceAndTheNextGoodOnePlays) {
    auto cases = testing_support::HostileFiles();
    cases.insert(cases.begin(), {"missing tone folder", [](const fs::path&) { fs::remove_all(kToneDir); }});
    for (const auto& hostile : cases) {
        SCOPED_TRACE(hostile.name);
        // A good tone plays first, so the hostile one must also silence it.
        WriteTones();
        // What the engine may take to act on a click, stretched as its speed is.
        const auto actOn = testing_support::Scaled(250ms);
        Click(2);
        std::this_thread::sleep_for(300ms);

        fs::remove_all(kFirstTone);
        hostile.create(kFirstTone);
        const std::size_t hostileAt = recorder.RecordedSamples();
        const auto start = std::chrono::steady_clock::now();
        Click(1);
        // A click that waited on the file would be caught here (or hang the test).
        EXPECT_LT(std::chrono::steady_clock::now() - start, testing_support::Scaled(250ms));
        std::this_thread::sleep_for(actOn + 450ms);

        fs::create_directories(kToneDir);
        testing_support::WriteSineWave(kSecondTone, {{kPitches[1], 1.5 + (actOn - 250ms).count() / 1000.0}});
        const std::size_t goodAt = recorder.RecordedSamples();
        Click(2);
        std::this_thread::sleep_for(actOn + 450ms);
        const std::size_t endAt = recorder.RecordedSamples();

        fs::remove_all(kFirstTone);
        const auto samples = recorder.Snapshot();
        EXPECT_TRUE(testing_support::IsSilent(Slice(samples, hostileAt + Samples(actOn - 50ms), goodAt)));
        const auto good = ClassifyWindows(Slice(samples, goodAt + Samples(actOn), endAt), kPitches);
        ASSERT_FALSE(good.empty());
        for (const auto& window : good) EXPECT_EQ(window, 1);
    }
}

}  // namespace
