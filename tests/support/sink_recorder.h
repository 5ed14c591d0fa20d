#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// Records the default sink's monitor of the running PulseAudio (mono,
// 44.1 kHz) with parec, from construction until Stop().
class SinkRecorder {
public:
    static constexpr int kRate = 44100;

    SinkRecorder();
    ~SinkRecorder();
    SinkRecorder(const SinkRecorder&) = delete;
    SinkRecorder& operator=(const SinkRecorder&) = delete;

    // Waits until the first recorded samples have arrived.
    bool WaitUntilRecording();
    // How long WaitUntilHeard waits unless told, before the time scale.
    static constexpr std::chrono::milliseconds kHeardWithin{3000};
    // Waits (up to `limit`, stretched by the build's time scale) until the
    // recording from sample `from` on holds `windows` windows of 50 ms that
    // sound as `candidates[pitch]`.
    bool WaitUntilHeard(std::size_t from, const std::vector<double>& candidates, int pitch, std::size_t windows = 4,
                        std::chrono::milliseconds limit = kHeardWithin);
    // Waits (up to `limit`, stretched by the build's time scale) until the
    // last `quiet` of the recording is silence: what sounded has ended.
    bool WaitUntilQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit);
    // Samples recorded so far.
    std::size_t RecordedSamples();
    // The heap the recording itself takes up, which grows as it goes on.
    std::size_t HeapBytes();
    // `heapInUse()` less the recording's part of it, measured while the
    // recording holds still: one caught growing would be in it twice.
    long HeapApartFromRecording(const std::function<long()>& heapInUse);
    // A copy of what has been recorded so far; recording goes on.
    std::vector<std::int16_t> Snapshot();
    // A copy of samples [from, to) of it, or as many as there are: what a
    // test polls for. Copying the whole recording every 20 ms grew with the
    // test's length (a third of a long test's processor time under
    // AddressSanitizer).
    std::vector<std::int16_t> Since(std::size_t from, std::size_t to = SIZE_MAX);
    std::vector<std::int16_t> Stop();

private:
    std::size_t HeapBytesLocked() const { return samples_.capacity() * sizeof(std::int16_t); }

    int pid_ = -1;
    int pipe_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<std::int16_t> samples_;
};

// The pitch classes a recording passes through, one entry per window of
// `windowSeconds`: the index in `candidates` of the loudest candidate
// frequency, or nullopt for silence.
std::vector<std::optional<int>> ClassifyWindows(const std::vector<std::int16_t>& samples,
                                                const std::vector<double>& candidates,
                                                double windowSeconds = 0.05);

// The distinct runs of a classification, silence left out: {1, 1, -, 2, 2, 1} -> {1, 2, 1}.
// Runs shorter than `minWindows` are ignored (transitions).
std::vector<int> Runs(const std::vector<std::optional<int>>& windows, std::size_t minWindows = 2);

// Plays tone `first` (an index in `candidates`) with `play`, waits until it is
// heard, plays `next`, waits until that is heard, and judges the recording as
// a cut-off: the two heard in turn, the next begun (its first run of two
// windows; the window it begins in may hold both) while the first still had
// at least a tenth of its `firstSeconds` to go, and from there on no window of
// the first for as long as it would have played.
// What was wrong, or "" for a clean cut. Judged from what is heard, not from
// when the tones were asked for: on a loaded machine the first may start late.
std::string CutOffFault(SinkRecorder& recorder, const std::vector<double>& candidates,
                        const std::function<void(int)>& play, int first, int next, double firstSeconds);

// How long CutOffFault's first tone should last: as long again as its longest
// wait for the next tone, so that a click heard late still finds it sounding.
// (On a starved machine a ThreadSanitizer build's click was heard 14.5 s
// late, after the 10 s tone had played out: there was no cut to judge.)
double CutOffToneSeconds();

// A fresh null sink passes its first sound on late: `play` something once
// through it before measuring; returns once it has been heard and has ended
// (or after a few seconds). False if no sound server answers.
bool WarmUpSink(const std::function<void()>& play);

bool IsSilent(const std::vector<std::int16_t>& samples);

// How long a recording sounds, from its first sound to its last; zero for
// silence. Measured within the recording, it does not depend on how late the
// sound server handed it over, as RecordedSamples() at a moment does.
std::chrono::milliseconds HeardFor(const std::vector<std::int16_t>& samples);

// Whether the tone in `samples` ended with the program that played it: it was
// heard, and for no longer than the `open` time from the click to the close
// plus the `ending` the sink may still carry. What was wrong, or "".
std::string OutlivedCloseFault(const std::vector<std::int16_t>& samples, std::chrono::milliseconds open,
                               std::chrono::milliseconds ending);

// The amplitude of the sine of `frequency` in the `n` samples from `x`: about
// 16000 for a tone at half of full scale, near 0 where it is not sounding.
double Amplitude(const std::int16_t* x, std::size_t n, double frequency);

// samples[from, to), clamped to what there is.
std::vector<std::int16_t> Slice(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t to);

// How many samples `ms` of recording holds.
constexpr std::size_t Samples(std::chrono::milliseconds ms) {
    return static_cast<std::size_t>(ms.count()) * SinkRecorder::kRate / 1000;
}

}  // namespace testing_support
