// The tone folder changing under the running program: a tone replaced,
// overwritten, deleted or turned into something that is no file while it
// plays, the folder taken away. Every click still updates the window at once;
// a bad tone is silence; once the good file is back it plays again.
// Needs scripts/with-test-services.sh.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/hostile_files.h"
#include "support/sink_recorder.h"
#include "support/test_tones.h"
#include "support/time_scale.h"
#include "support/tuner_app.h"
#include "platform/linux/tone_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ClassifyWindows;
using testing_support::Eventually;
using testing_support::Samples;
using testing_support::Scaled;
using testing_support::SinkRecorder;
using testing_support::Slice;
using testing_support::StepLines;

// One pitch per string, and a seventh that no string has: a replaced tone's.
const std::vector<double> kPitches{300, 370, 450, 530, 620, 710, 820};
constexpr int kReplacementPitch = 6;
const fs::path kToneDir{platform::kToneDirectory};
const fs::path kTone = testing_support::ToneFile(kToneDir, 1);

// How long a click's tone is waited for, and how long the tones last: a
// second longer, so that the change still comes while the tone plays however
// late a starved test looks (under ThreadSanitizer, a tone of 2 s had played
// out before the test saw it begin).
std::chrono::milliseconds ToneStartWait() { return Scaled(3000ms); }
double ToneSeconds() { return std::chrono::duration<double>(ToneStartWait()).count() + 1.0; }

// Whatever a case left in the folder's place (a file, a link) goes too.
void WriteTones() { testing_support::WriteStringTones(kToneDir, ToneSeconds()); }

// Writes over the file's own bytes, as an editor saving in place does: the
// same inode, truncated first.
void OverwriteInPlace(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Change {
    std::string name;
    std::function<void()> apply;
    // What the next click on string 1 plays: a pitch's index, or silence.
    std::optional<int> heard;
};

std::vector<Change> Changes() {
    std::vector<Change> changes{
        {"replaced by another tone",
         [] {
             const fs::path fresh = kTone.string() + ".new";
             testing_support::WriteSineWave(fresh, {{kPitches[kReplacementPitch], 2.0}});
             fs::rename(fresh, kTone);
         },
         kReplacementPitch},
        {"overwritten in place by another tone",
         [] {
             const fs::path other = fs::temp_directory_path() / "fretloom-other-tone.wav";
             testing_support::WriteSineWave(other, {{kPitches[kReplacementPitch], 2.0}});
             OverwriteInPlace(kTone, ReadAll(other));
             fs::remove(other);
         },
         kReplacementPitch},
        {"overwritten in place by random bytes",
         [] {
             std::mt19937 random(11);
             std::string bytes(50000, '\0');
             for (char& c : bytes) c = static_cast<char>(random());
             OverwriteInPlace(kTone, bytes);
         },
         std::nullopt},
        {"tone folder removed", [] { fs::remove_all(kToneDir); }, std::nullopt},
        {"tone folder turned into a file",
         [] {
             fs::remove_all(kToneDir);
             OverwriteInPlace(kToneDir, testing_support::WaveBytes(44100));
         },
         std::nullopt},
    };
    // Deleted, empty, a directory, a FIFO, a device, a huge sparse file, broken and foreign files.
    for (auto& hostile : testing_support::HostileFiles()) {
        changes.push_back({hostile.name,
                           [create = hostile.create] {
                               fs::remove_all(kTone);
                               create(kTone);
                           },
                           std::nullopt});
    }
    return changes;
}

// What a recording's windows sound as, for a failure's message: a digit per
// pitch, "." for silence.
std::string Heard(const std::vector<std::optional<int>>& windows) {
    std::string heard;
    for (const auto& window : windows) heard += window ? static_cast<char>('0' + *window) : '.';
    return heard;
}

TEST(ToneFolderChangeTest, EveryClickUpdatesTheViewAndTheGoodToneReturns) {
    WriteTones();
    SinkRecorder recorder;
    ASSERT_TRUE(recorder.WaitUntilRecording()) << "no sound server: run under scripts/with-test-services.sh";
    testing_support::TunerProcess tuner;
    testing_support::TunerWindow window;
    ASSERT_NE(window.display(), nullptr) << "no X server: run under scripts/with-test-services.sh";
    ASSERT_TRUE(window.Find(tuner));

    const auto click = [&](int n) {
        window.Click(n);
        EXPECT_TRUE(Eventually([&] { return window.LinesShown() == StepLines(n); }, Scaled(1500ms))) << "string " << n;
        return recorder.RecordedSamples();
    };
    // What a click at `from` (in samples recorded) made heard: half a second
    // of `pitch` alone, from where it began; or, for no pitch, silence once
    // the tone before has been cut off.
    const auto expectHeard = [&](std::size_t from, std::optional<int> pitch) {
        constexpr std::size_t kHalfSecond = 10;  // windows of 50 ms
        if (!pitch) {
            std::this_thread::sleep_for(Scaled(250ms) + 550ms);
            const std::size_t quietFrom = from + Samples(Scaled(250ms));
            EXPECT_TRUE(testing_support::IsSilent(Slice(recorder.Snapshot(), quietFrom, quietFrom + Samples(500ms))));
            return;
        }
        std::vector<std::optional<int>> windows;
        std::size_t begins = 0;
        const bool heard = Eventually([&] {
            windows = ClassifyWindows(Slice(recorder.Snapshot(), from, SIZE_MAX), kPitches);
            const auto start = std::adjacent_find(windows.begin(), windows.end(),
                                                  [&](const auto& a, const auto& b) { return a == pitch && b == pitch; });
            begins = static_cast<std::size_t>(start - windows.begin());
            return start != windows.end() && windows.size() >= begins + kHalfSecond;
        }, Scaled(2000ms));
        ASSERT_TRUE(heard) << "pitch " << *pitch << " was not heard; heard since the click, 50 ms a letter: "
                           << Heard(windows);
        // Nothing else in it; a window of it lost to a busy machine's output
        // (seen under ThreadSanitizer) is silence, not another tone.
        std::size_t ofPitch = 0;
        for (std::size_t i = begins; i < begins + kHalfSecond; ++i) {
            EXPECT_TRUE(windows[i] == pitch || !windows[i]) << "window " << i << ": " << windows[i].value_or(-2);
            ofPitch += windows[i] == pitch;
        }
        EXPECT_GE(ofPitch, kHalfSecond - 2);
    };

    for (const Change& change : Changes()) {
        SCOPED_TRACE(change.name);
        WriteTones();
        // The tone changes while it plays. Its start is waited for as long as
        // the build's speed asks, looking only at what followed the click.
        const std::size_t clicked = click(1);
        ASSERT_TRUE(Eventually([&] {
            const auto windows = ClassifyWindows(Slice(recorder.Snapshot(), clicked, SIZE_MAX), kPitches);
            return windows.size() >= 4 && std::all_of(windows.end() - 4, windows.end(),
                                                      [](const auto& w) { return w == 0; });
        }, ToneStartWait())) << "string 1's tone did not start";
        change.apply();

        // Another string between, so that the view has to change back.
        click(6);
        std::this_thread::sleep_for(300ms);
        expectHeard(click(1), change.heard);

        // The good file back: it plays again, the program never restarted.
        WriteTones();
        click(3);
        expectHeard(click(1), 0);
        ASSERT_TRUE(tuner.Running()) << "the tuner ended with status " << tuner.exitStatus();
    }
}

}  // namespace
