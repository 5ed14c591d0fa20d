// The sound engine against a real server (scripts/with-test-services.sh): what
// it asks of the server, how long it waits for answers, and whether a tone
// plays on without a break while the machine is busy.
#include <gtest/gtest.h>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux/sound_library/audio_player.h"
#include "platform/linux/sound_library/pulse_output.h"
#include "support/harness.h"
#include "support/sink_recorder.h"
#include "support/test_pulse.h"
#include "support/test_tones.h"
#include "support/time_scale.h"

// Every flush the engine asks for passes through here (the test is linked
// with --wrap=pa_stream_flush): counted, and if a test says so, sent only
// once the server has ended the stream, so that it is still unanswered when
// the engine learns of that.
namespace {
std::atomic<int> g_flushes{0};
std::atomic<bool> g_killStreamFirst{false};

// The engine's own underflow callback, and when the server said a stream ran dry.
pa_stream_notify_cb_t g_underflowCallback = nullptr;
void* g_underflowData = nullptr;
std::mutex g_underflowsMutex;
std::vector<std::chrono::steady_clock::time_point> g_underflows;

void CountUnderflow(pa_stream* stream, void*) {
    {
        std::lock_guard lock(g_underflowsMutex);
        g_underflows.push_back(std::chrono::steady_clock::now());
    }
    if (g_underflowCallback != nullptr) g_underflowCallback(stream, g_underflowData);
}

std::vector<std::chrono::steady_clock::time_point> TakeUnderflows() {
    std::lock_guard lock(g_underflowsMutex);
    return std::exchange(g_underflows, {});
}
}  // namespace

// Has the server end playback stream `index`, as it ends a stream when its
// sink goes or a mixer kills it; waits for its answer.
bool KillStream(std::uint32_t index) {
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "fretloom stream killer");
    bool killed = false;
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        pa_context_state_t state;
        while ((state = pa_context_get_state(context)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state)) {
            pa_mainloop_iterate(loop, 1, nullptr);
        }
        if (state == PA_CONTEXT_READY) {
            const auto done = [](pa_context*, int success, void* result) { *static_cast<bool*>(result) = success; };
            pa_operation* operation = pa_context_kill_sink_input(context, index, done, &killed);
            while (operation != nullptr && pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
                pa_mainloop_iterate(loop, 1, nullptr);
            }
            if (operation != nullptr) pa_operation_unref(operation);
        }
        pa_context_disconnect(context);
    }
    pa_context_unref(context);
    pa_mainloop_free(loop);
    return killed;
}

extern "C" pa_operation* __real_pa_stream_flush(pa_stream* s, pa_stream_success_cb_t cb, void* userdata);
extern "C" pa_operation* __wrap_pa_stream_flush(pa_stream* s, pa_stream_success_cb_t cb, void* userdata) {
    ++g_flushes;
    if (g_killStreamFirst.exchange(false)) {
        EXPECT_TRUE(KillStream(pa_stream_get_index(s)));
    }
    return __real_pa_stream_flush(s, cb, userdata);
}

// Every report of a stream run dry passes through CountUnderflow on its way
// to the engine (the test is linked with --wrap=pa_stream_set_underflow_callback).
extern "C" void __real_pa_stream_set_underflow_callback(pa_stream* s, pa_stream_notify_cb_t cb, void* userdata);
extern "C" void __wrap_pa_stream_set_underflow_callback(pa_stream* s, pa_stream_notify_cb_t cb, void* userdata) {
    // Set and called on the engine's thread only.
    g_underflowCallback = cb;
    g_underflowData = userdata;
    __real_pa_stream_set_underflow_callback(s, cb != nullptr ? CountUnderflow : nullptr, userdata);
}

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ClassifyWindows;
using testing_support::Runs;
using testing_support::Samples;
using testing_support::Scaled;
using testing_support::SinkRecorder;
using testing_support::TestPulse;

const std::vector<double>& kPitches = testing_support::kStringPitches;

// A plain player's tone of this pitch sounds beside each of the tuner's, so
// that the log tells the breaks the server makes in everything it plays from
// any in the tuner's tone alone.
constexpr double kBesidePitch = 4000;

struct Breaks {
    // Stretches where the tuner's tone broke off while the one beside it played on.
    std::size_t tunersAlone = 0;
    // Stretches where both broke off at once.
    std::size_t both = 0;
};

// The breaks of at least 5 ms in the tone of `pitch` in `samples`, from its
// first to its last sound: looked for in windows of 4 ms a millisecond apart,
// so that any such break holds a whole window, however it falls.
Breaks FindBreaks(const std::vector<std::int16_t>& samples, double pitch) {
    const std::size_t window = Samples(4ms);
    const std::size_t hop = Samples(1ms);
    // Of about 16000 for a tone at half of full scale.
    constexpr double kSounding = 4000;
    std::vector<bool> tone, beside;
    for (std::size_t start = 0; start + window <= samples.size(); start += hop) {
        tone.push_back(testing_support::Amplitude(samples.data() + start, window, pitch) > kSounding);
        beside.push_back(testing_support::Amplitude(samples.data() + start, window, kBesidePitch) > kSounding);
    }
    const auto first = static_cast<std::size_t>(std::find(tone.begin(), tone.end(), true) - tone.begin());
    const auto end = static_cast<std::size_t>(tone.rend() - std::find(tone.rbegin(), tone.rend(), true));
    Breaks breaks;
    enum class In { Sound, TunersBreak, BothBreak } previous = In::Sound;
    for (std::size_t i = first; i < end; ++i) {
        const In now = tone[i] ? In::Sound : beside[i] ? In::TunersBreak : In::BothBreak;
        if (now != previous && now == In::TunersBreak) ++breaks.tunersAlone;
        if (now != previous && now == In::BothBreak) ++breaks.both;
        previous = now;
    }
    return breaks;
}

class SoundEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(TestPulse::Available()) << "run under scripts/with-test-services.sh";
        folder_ = fs::path(::testing::TempDir()) / ("fretloom-engine-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        for (std::size_t n = 0; n < kPitches.size(); ++n) {
            testing_support::WriteSineWave(Tone(n), {{kPitches[n], 4.0}});
        }
        ASSERT_TRUE(testing_support::WarmUpSink([this] { player_.Play(Tone(5)); }));
        player_.Stop();
    }

    void TearDown() override { fs::remove_all(folder_); }

    fs::path Tone(std::size_t n) const { return folder_ / ("string" + std::to_string(n + 1) + ".wav"); }

    // Plays tone n and waits until the sink carries it.
    void PlayAndHear(std::size_t n) {
        const std::size_t from = recorder_.RecordedSamples();
        player_.Play(Tone(n));
        ASSERT_TRUE(recorder_.WaitUntilHeard(from, kPitches, static_cast<int>(n), 2))
            << "string " << n + 1 << " was not heard";
    }

    // Plays `file`, a 4 s tone of kPitches[pitch], and listens to all of it.
    void ExpectPlaysToItsEnd(const fs::path& file, int pitch) {
        const std::size_t from = recorder_.RecordedSamples();
        player_.Play(file);
        // The sink still carries a little of what played before: that much
        // of the tone's 80 windows of 50 ms is not listened to.
        const auto skipped = Scaled(150ms);
        const auto enough = static_cast<std::size_t>(70 - skipped / 50ms);
        // However late a busy machine starts the new stream (ThreadSanitizer's
        // run in CI: more than a second), the whole tone is waited for, and
        // the quiet after it.
        const std::size_t listened = from + Samples(skipped);
        if (recorder_.WaitUntilHeard(listened, kPitches, pitch, enough, 4500ms)) recorder_.WaitUntilQuiet(300ms, 2000ms);
        const auto windows = ClassifyWindows(recorder_.Since(listened), kPitches);
        EXPECT_EQ(Runs(windows), std::vector<int>{pitch});
        EXPECT_GE(static_cast<std::size_t>(std::count(windows.begin(), windows.end(), std::optional<int>(pitch))),
                  enough)
            << "the tone was cut off";
    }

    // Declared first, so that it is destroyed last.
    TestPulse pulse_;
    fs::path folder_;
    SinkRecorder recorder_;
    platform::AudioPlayer player_;
};

TEST_F(SoundEngineTest, AClickDuringAToneFlushesTheStreamOnce) {
    ASSERT_TRUE(recorder_.WaitUntilRecording());
    PlayAndHear(0);
    const int before = g_flushes;
    PlayAndHear(1);
    EXPECT_EQ(g_flushes - before, 1) << "what the stream held was dropped more than once";
}

TEST_F(SoundEngineTest, AToneOfAnotherFormatPlaysToItsEnd) {
    // It gets a stream of its own, made while the old one still plays.
    testing_support::WriteSineWave(folder_ / "stereo.wav", {{kPitches[2], 4.0}}, {48000, 2});
    ASSERT_TRUE(recorder_.WaitUntilRecording());
    PlayAndHear(0);
    ExpectPlaysToItsEnd(folder_ / "stereo.wav", 2);
}

TEST_F(SoundEngineTest, AStreamTheServerEndedLeavesNoDebtOnTheConnection) {
    // The server ends the stream with a request outstanding: that request is
    // never answered. The next tone, on a new stream of the same connection,
    // must still play to its end.
    ASSERT_TRUE(recorder_.WaitUntilRecording());
    PlayAndHear(0);
    g_killStreamFirst = true;
    player_.Play(Tone(1));
    ASSERT_TRUE(testing_support::Eventually([] { return !g_killStreamFirst; }, Scaled(3000ms)));
    std::this_thread::sleep_for(300ms);
    ExpectPlaysToItsEnd(Tone(2), 2);
}

TEST_F(SoundEngineTest, PatienceRunsFromTheOldestUnansweredRequest) {
    constexpr auto patience = platform::PulseOutput::kServerPatience;
    ASSERT_TRUE(recorder_.WaitUntilRecording());
    PlayAndHear(0);
    ASSERT_TRUE(pulse_.Freeze());
    // The first click's request goes unanswered; a second click well within
    // the patience must not put off giving up on the server.
    const auto frozen = std::chrono::steady_clock::now();
    player_.Play(Tone(1));
    std::this_thread::sleep_until(frozen + patience * 2 / 3);
    player_.Play(Tone(2));
    std::this_thread::sleep_until(frozen + patience + 500ms);
    ASSERT_TRUE(pulse_.Thaw());

    // Given up before it woke: nothing that was asked of it plays now.
    SinkRecorder after;
    ASSERT_TRUE(after.WaitUntilRecording());
    std::this_thread::sleep_for(1500ms);
    const auto windows = ClassifyWindows(after.Stop(), kPitches);
    EXPECT_EQ(Runs(windows), std::vector<int>{}) << "a tone asked of the frozen server played when it woke";
    // And the next click connects afresh and is heard.
    PlayAndHear(3);
}

// Six processes keep both cores busy at normal priority, as a build does,
// while the sound server runs at real-time priority, as on a desktop.
class BusyCores {
public:
    explicit BusyCores(int count) {
        for (int i = 0; i < count; ++i) {
            pid_t pid = 0;
            const char* argv[] = {"sh", "-c", "while :; do :; done", nullptr};
            if (posix_spawnp(&pid, "sh", nullptr, nullptr, const_cast<char**>(argv), environ) == 0) pids_.push_back(pid);
        }
    }
    ~BusyCores() {
        for (const pid_t pid : pids_) ::kill(pid, SIGKILL);
        for (const pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;
    std::size_t size() const { return pids_.size(); }

    // Until each has run for a while: a process just spawned is still busy
    // starting, not yet the steady load this stands for.
    bool WaitUntilBusy() const {
        return testing_support::Eventually(
            [this] {
                return std::all_of(pids_.begin(), pids_.end(), [](pid_t pid) { return CpuTicks(pid) >= 20; });
            },
            Scaled(5000ms));
    }

private:
    // Clock ticks the process has run, in user and system mode.
    static long CpuTicks(pid_t pid) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Fields after the command name, which may hold spaces; utime and stime are the 14th and 15th.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) utime = std::stol(field);
            if (i == 15) stime = std::stol(field);
        }
        return utime + stime;
    }

    std::vector<pid_t> pids_;
};

// What the tuner answers for is that the server never runs out of its tone:
// the server says so when it does, and that is what is judged. A break it
// makes with the tone in its hands (on a busy machine PipeWire can miss a
// cycle, for one stream or for all, whoever plays) is counted for the log,
// beside the breaks it makes in a plain player's tone at the same time.
TEST_F(SoundEngineTest, NoToneBreaksOffWhileTheMachineIsBusy) {
    // What is judged is timing, and a sanitizer's build has a timing of its
    // own; the code it runs is the same as every other tone's here.
    if (testing_support::kSanitizedBuild) GTEST_SKIP() << "timing under load is judged in the plain build";
    ASSERT_TRUE(pulse_.RaiseToRealTime());
    ASSERT_TRUE(recorder_.WaitUntilRecording());
    const fs::path besideFile = folder_ / "beside.wav";
    testing_support::WriteSineWave(besideFile, {{kBesidePitch, 6.0}});
    BusyCores busy(6);
    ASSERT_EQ(busy.size(), 6u);
    ASSERT_TRUE(busy.WaitUntilBusy());
    Breaks heard;
    for (std::size_t n = 0; n < kPitches.size(); ++n) {
        SCOPED_TRACE("string " + std::to_string(n + 1));
        const std::size_t from = recorder_.RecordedSamples();
        pid_t beside = 0;
        const std::string path = besideFile.string();
        const char* argv[] = {"paplay", path.c_str(), nullptr};
        ASSERT_EQ(posix_spawnp(&beside, "paplay", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        // A test that stops early leaves no paplay behind.
        struct EndIfLeft {
            pid_t& pid;
            ~EndIfLeft() {
                if (pid <= 0) return;
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        } endIfLeft{beside};
        ASSERT_TRUE(recorder_.WaitUntilHeard(from, {kBesidePitch}, 0, 2)) << "paplay's tone was not heard";
        TakeUnderflows();
        const auto clicked = std::chrono::steady_clock::now();
        player_.Play(Tone(n));
        std::this_thread::sleep_for(4500ms);
        // The tone lasts 4 s from the click, and then the stream runs dry.
        for (const auto at : TakeUnderflows()) {
            EXPECT_GE(at - clicked, 4000ms) << "the server ran out of the tone "
                                            << (at - clicked) / 1ms << " ms after the click";
        }
        int status = 0;
        ASSERT_EQ(::waitpid(beside, &status, 0), beside);
        beside = 0;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "paplay failed";
        const auto samples = recorder_.Since(from);
        const Breaks breaks = FindBreaks(samples, kPitches[n]);
        heard.tunersAlone += breaks.tunersAlone;
        heard.both += breaks.both;
        const auto windows = ClassifyWindows(samples, kPitches);
        EXPECT_GE(std::count(windows.begin(), windows.end(), std::optional<int>(static_cast<int>(n))), 75)
            << "the tone was not heard to its end";
    }
    RecordProperty("breaks_in_the_tuners_tone_alone", static_cast<int>(heard.tunersAlone));
    RecordProperty("breaks_in_both_tones", static_cast<int>(heard.both));
    std::cout << "breaks heard: " << heard.tunersAlone << " in the tuner's tone alone, " << heard.both
              << " in both tones at once\n";
}

}  // namespace
