/*
 * Records what the default sink plays by running parec as a child process and judges the recording
 * by its tones and silences. A reader thread takes raw bytes from the pipe and appends samples to
 * samples_ under mutex_, the lock that the polling and copying methods take as well. The free
 * functions work on copies: ClassifyWindows names the tone in each window, Runs condenses those
 * names, and CutOffFault draws its verdict from both. Stop ends the child first, which ends the
 * pipe and with it the thread, so only its result is the finished recording.
 */
#include "support/sink_recorder.h"

#include "support/time_scale.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <stdexcept>

extern char** environ;

namespace testing_support {

namespace {
// Louder than the sink's own noise floor.
bool Sounds(std::int16_t s) { return s > 64 || s < -64; }
}  // namespace

SinkRecorder::SinkRecorder() {
    int fds[2];
    // Close-on-exec keeps both ends out of other programs the test starts; the duplicate on
    // parec's standard output does not inherit the flag. The parent closes its own writing end
    // after the spawn, because read would otherwise never see the end of the stream.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    const char* argv[] = {"parec", "--device=@DEFAULT_MONITOR@", "--raw", "--format=s16le",
                          "--rate=44100", "--channels=1", "--latency-msec=10", nullptr};
    const int rc = posix_spawnp(&pid_, "parec", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        throw std::runtime_error("cannot start parec");
    }
    pipe_ = fds[0];
    reader_ = std::thread([this] {
        char buffer[4096];
        // A read may end halfway through a two-byte sample. The odd byte then moves to the front
        // of the buffer and the next read lands behind it: 5 bytes give two samples and carry 1,
        // and 3 more bytes complete another two.
        std::size_t carry = 0;
        for (;;) {
            const ssize_t n = ::read(pipe_, buffer + carry, sizeof buffer - carry);
            // Zero means that the writing end is closed, as after parec's exit; an error ends the
            // thread in the same way.
            if (n <= 0) break;
            const std::size_t total = carry + static_cast<std::size_t>(n);
            const std::size_t whole = total / 2;
            {
                std::lock_guard lock(mutex_);
                for (std::size_t i = 0; i < whole; ++i) {
                    // The low byte comes first. Going through unsigned char stops a byte such as
                    // 0xFF from being sign-extended over the high byte.
                    samples_.push_back(static_cast<std::int16_t>(
                        static_cast<unsigned char>(buffer[2 * i]) |
                        (static_cast<unsigned char>(buffer[2 * i + 1]) << 8)));
                }
            }
            carry = total % 2;
            if (carry) buffer[0] = buffer[total - 1];
        }
    });
}

SinkRecorder::~SinkRecorder() { Stop(); }

bool SinkRecorder::WaitUntilRecording() {
    // Five seconds flat: unlike the other waits, this one is not stretched by the time scale.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (RecordedSamples() > 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

bool SinkRecorder::WaitUntilHeard(std::size_t from, const std::vector<double>& candidates, int pitch,
                                  std::size_t windows, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + Scaled(limit);
    for (;;) {
        // Each poll classifies again from the same sample, so the window borders stay put while
        // the recording grows. The matching windows need not be adjacent, and since the clock is
        // read after the count, even a zero limit gets one look.
        const auto heard = ClassifyWindows(Since(from), candidates);
        if (static_cast<std::size_t>(std::count(heard.begin(), heard.end(), std::optional<int>(pitch))) >= windows) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool SinkRecorder::WaitUntilQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
    const std::size_t span = Samples(quiet);
    const auto deadline = std::chrono::steady_clock::now() + Scaled(limit);
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            // The size test keeps the iterator inside the vector and means that a recording
            // shorter than the span is not yet quiet. For 200 ms the span is 8820 samples.
            if (samples_.size() >= span && std::none_of(samples_.end() - std::ptrdiff_t(span), samples_.end(), Sounds))
                return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::size_t SinkRecorder::RecordedSamples() {
    std::lock_guard lock(mutex_);
    return samples_.size();
}

std::size_t SinkRecorder::HeapBytes() {
    std::lock_guard lock(mutex_);
    return HeapBytesLocked();
}

long SinkRecorder::HeapApartFromRecording(const std::function<long()>& heapInUse) {
    std::lock_guard lock(mutex_);
    // The callback runs with mutex_ held, so it must not call this recorder's locking methods: the
    // mutex is not recursive.
    return heapInUse() - static_cast<long>(HeapBytesLocked());
}

std::vector<std::int16_t> SinkRecorder::Snapshot() {
    std::lock_guard lock(mutex_);
    return samples_;
}

std::vector<std::int16_t> SinkRecorder::Since(std::size_t from, std::size_t to) {
    std::lock_guard lock(mutex_);
    return Slice(samples_, from, to);
}

std::vector<std::int16_t> SinkRecorder::Stop() {
    // The order matters: once the child is gone, the reader drains the pipe, meets its end and can
    // be joined, and only then is the descriptor closed, never under a pending read. Resetting
    // pid_ and pipe_ lets the destructor call Stop again without signalling a process id that may
    // have been reused.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    if (reader_.joinable()) reader_.join();
    if (pipe_ >= 0) {
        ::close(pipe_);
        pipe_ = -1;
    }
    std::lock_guard lock(mutex_);
    return samples_;
}

namespace {

// The Goertzel recurrence: the power of one frequency, which need not fall on a whole number of
// cycles, from two running values instead of a full transform. A sine of amplitude A gives about
// (A * n / 2) squared.
double GoertzelPower(const std::int16_t* x, std::size_t n, double frequency) {
    const double w = 2 * std::numbers::pi * frequency / SinkRecorder::kRate;
    const double coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double s = x[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

double Rms(const std::int16_t* x, std::size_t n) {
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += static_cast<double>(x[i]) * x[i];
    return n ? std::sqrt(sum / static_cast<double>(n)) : 0;
}

}  // namespace

double Amplitude(const std::int16_t* x, std::size_t n, double frequency) {
    // Turns that power back into an amplitude: 16000 over 2205 samples has a root of 17640000, and
    // twice that divided by 2205 is 16000 again. Rounding may push a power near zero below it,
    // which the square root could not take.
    return n ? 2 * std::sqrt(std::max(GoertzelPower(x, n, frequency), 0.0)) / static_cast<double>(n) : 0;
}

std::vector<std::optional<int>> ClassifyWindows(const std::vector<std::int16_t>& samples,
                                                const std::vector<double>& candidates,
                                                double windowSeconds) {
    const auto window = static_cast<std::size_t>(windowSeconds * SinkRecorder::kRate);
    std::vector<std::optional<int>> out;
    // The default window is 2205 samples; a shorter remainder at the end is left out.
    for (std::size_t start = 0; start + window <= samples.size(); start += window) {
        const std::int16_t* x = samples.data() + start;
        // A sine of amplitude 424 has this RMS. The limit is much coarser than Sounds, so a window
        // may count as silence here and still hold samples that Sounds accepts.
        if (Rms(x, window) < 300) {
            out.emplace_back();
            continue;
        }
        int best = 0;
        double bestPower = -1;
        double total = 0;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const double p = GoertzelPower(x, window, candidates[i]);
            total += p;
            if (p > bestPower) {
                bestPower = p;
                best = static_cast<int>(i);
            }
        }
        // A window straddling two tones is mixed; only clear windows count.
        if (bestPower > 0.8 * total) {
            out.emplace_back(best);
        } else {
            // Sound that no single candidate dominates, as distinct from silence: powers of 70 and
            // 30 give 70 against a limit of 80 and end here, while 90 and 10 name the first.
            out.emplace_back(-1);
        }
    }
    return out;
}

std::vector<int> Runs(const std::vector<std::optional<int>>& windows, std::size_t minWindows) {
    std::vector<int> runs;
    std::size_t i = 0;
    while (i < windows.size()) {
        std::size_t j = i;
        while (j < windows.size() && windows[j] == windows[i]) ++j;
        // Silence, mixed windows and short runs leave no entry, so a tone that resumes after them
        // is not listed twice: {0, 0, -1, 0, 0} gives {0}, and {0, 0, 1, 2, 2} gives {0, 2}.
        if (windows[i] && *windows[i] >= 0 && j - i >= minWindows &&
            (runs.empty() || runs.back() != *windows[i])) {
            runs.push_back(*windows[i]);
        }
        i = j;
    }
    return runs;
}

std::string CutOffFault(SinkRecorder& recorder, const std::vector<double>& candidates,
                        const std::function<void(int)>& play, int first, int next, double firstSeconds) {
    play(first);
    // Both waits count from sample 0, so neither tone may already be in the recording when this is
    // called.
    if (!recorder.WaitUntilHeard(0, candidates, first)) return "the first tone was never heard";
    play(next);
    if (!recorder.WaitUntilHeard(0, candidates, next, 8)) return "the next tone was never heard";
    // Lets the recording run on past the eight windows of the next tone, so that a first tone
    // still sounding has time to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto windows = ClassifyWindows(recorder.Stop(), candidates);
    const auto runs = Runs(windows);
    // A first tone that comes back for two windows or more adds a third run and fails here; a
    // single stray window is left to the count below.
    if (runs != std::vector<int>{first, next}) {
        std::string heard;
        for (const int run : runs) heard += (heard.empty() ? "" : ", ") + std::to_string(run);
        return "heard in turn: " + heard;
    }
    // In windows: where the first began, where it would have ended played
    // out, and where the next took over.
    const std::size_t firstBegin = static_cast<std::size_t>(
        std::find(windows.begin(), windows.end(), std::optional<int>(first)) - windows.begin());
    // The divisor must equal the default window of ClassifyWindows: a 2 s tone spans 40 windows.
    const std::size_t firstEnd = firstBegin + static_cast<std::size_t>(std::lround(firstSeconds / 0.05));
    std::size_t nextBegin = firstBegin;
    // Two windows in a row are asked for, as in Runs, so one stray window does not pass for the
    // start of the next tone.
    while (nextBegin + 1 < windows.size() && !(windows[nextBegin] == next && windows[nextBegin + 1] == next)) {
        ++nextBegin;
    }
    // Taken over so late, the first had all but played out: no cut to judge.
    // (A busy machine's click took 1.7 s of a 2 s tone to be heard.)
    if (nextBegin + (firstEnd - firstBegin) / 10 > firstEnd) {
        // For a 40-window tone begun at window 10, the end is 50 and a tenth is 4: a next tone
        // from window 46 is still judged, one from 47 is reported here.
        return "the first tone played out: the next began " + std::to_string(nextBegin - firstBegin) + " of its " +
               std::to_string(firstEnd - firstBegin) + " windows after it";
    }
    // Cut, it is gone: no window of it. (A mixed window is not counted: under
    // Wine one came after the next had begun.)
    std::size_t afterNext = 0;
    // Stops at the first tone's natural end, or earlier where the recording does.
    for (std::size_t i = nextBegin; i < std::min(firstEnd, windows.size()); ++i) {
        if (windows[i] == first) ++afterNext;
    }
    if (afterNext > 0) {
        return "the first tone still sounded in " + std::to_string(afterNext) + " windows after the next began";
    }
    return "";
}

double CutOffToneSeconds() {
    const double wait = std::chrono::duration<double>(SinkRecorder::kHeardWithin).count() * TimeScale();
    // The wait is 3 s before scaling, so a scale of 1 gives a 6 s tone and a scale of 4 gives 24
    // s.
    return 2 * wait;
}

bool WarmUpSink(const std::function<void()>& play) {
    SinkRecorder recorder;
    if (!recorder.WaitUntilRecording()) return false;
    play();
    // Until what it played has been heard and has ended: a test that began
    // while it still sounded, as a slow build's may, would hear it as its own.
    const auto deadline = std::chrono::steady_clock::now() + Scaled(std::chrono::milliseconds(2500));
    while (IsSilent(recorder.Snapshot()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Asked only after sound has arrived, since the silence before it would satisfy this at once.
    // Running out of time in either wait still returns true.
    recorder.WaitUntilQuiet(std::chrono::milliseconds(200), std::chrono::milliseconds(2500));
    return true;
}

bool IsSilent(const std::vector<std::int16_t>& samples) {
    return std::none_of(samples.begin(), samples.end(), Sounds);
}

std::chrono::milliseconds HeardFor(const std::vector<std::int16_t>& samples) {
    const auto first = std::find_if(samples.begin(), samples.end(), Sounds);
    if (first == samples.end()) return {};
    // The base of the reverse iterator lies one past the last sounding sample, so the difference
    // counts both ends; pauses in between count too. 2205 samples make 50 ms, and fewer than 45
    // round down to 0.
    const auto last = std::find_if(samples.rbegin(), samples.rend(), Sounds).base();
    return std::chrono::milliseconds(std::int64_t(last - first) * 1000 / SinkRecorder::kRate);
}

std::string OutlivedCloseFault(const std::vector<std::int16_t>& samples, std::chrono::milliseconds open,
                               std::chrono::milliseconds ending) {
    const auto heard = HeardFor(samples);
    if (heard == std::chrono::milliseconds(0)) return "the tone was not heard";
    // The limit itself passes: with 500 ms open and 300 ms of ending, 800 is accepted and 801 is
    // reported.
    if (heard <= open + ending) return "";
    return "the tone sounded " + std::to_string(heard.count()) + " ms; the window was closed " +
           std::to_string(open.count()) + " ms after the click";
}

std::vector<std::int16_t> Slice(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t to) {
    // Clamping `to` first and `from` against it makes a start past the end, or past `to`, an empty
    // slice.
    to = std::min(to, samples.size());
    from = std::min(from, to);
    return {samples.begin() + static_cast<std::ptrdiff_t>(from), samples.begin() + static_cast<std::ptrdiff_t>(to)};
}

}  // namespace testing_support
