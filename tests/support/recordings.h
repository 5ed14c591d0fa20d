#pragma once

// Real recorded guitar notes for the pitch estimator's tests and benchmark,
// read at run time from Debian's sample packages (freepats' GUS patches and
// sonic-pi's guitar clips), never copied into the repository.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct Recording {
    std::string name;  // the file's stem, and the note's root in the patch
    std::vector<float> samples;  // mono, in [-1, 1]
    double rate = 0.0;
    double rootHz = 0.0;  // as the patch states it; 0 for a clip, which states none
};

// Every sample of a GUS patch (.pat) whose root lies within [lowHz, highHz]:
// the recorded part as the patch holds it (its loop is not repeated).
// Throws std::runtime_error on a file that is not a patch.
std::vector<Recording> ReadPatch(const std::filesystem::path& file, double lowHz, double highHz);

// A sound file through libsndfile, its channels mixed down.
Recording ReadSoundFile(const std::filesystem::path& file);

// `source` played `speed` times as fast (a pitch higher by 1200 log2(speed)
// cents) and resampled to `rate`, with a windowed-sinc interpolator that also
// keeps out whatever would fold over the new Nyquist frequency.
std::vector<float> Resample(const std::vector<float>& source, double sourceRate, double rate, double speed = 1.0);

// The same with the pitch gliding: `fromCents` above the source until
// `glideStart` seconds into the output, then straight to `toCents` over
// `glideSeconds`, then staying there.
std::vector<float> ResampleGliding(const std::vector<float>& source, double sourceRate, double rate, double fromCents,
                                   double toCents, double glideStart, double glideSeconds);

// Where the pluck is heard: the first sample reaching a tenth of the peak.
double OnsetSeconds(const std::vector<float>& samples, double rate);

// What the listener showed, one entry per 128-sample block as the browser
// hands them over: the reading after the block and the time at its end.
struct ShownReading {
    double seconds;
    double hz;  // 0 for none
};
std::vector<ShownReading> Listen(const std::vector<float>& samples, double rate);

// The mean reading, in cents above `reference`, over [from, to) seconds;
// NaN when fewer than half of the blocks there show one.
double MeanCents(const std::vector<ShownReading>& shown, double from, double to, double reference);

// Where a note holds its pitch best: the span of kSteadySeconds, starting
// between kSteadyAfter and kSteadyLonger after the onset, whose readings, all
// shown, spread the least; {0, 0} when there is none. A real string drifts,
// and a note played faster drifts sooner: elsewhere the readings of a shifted
// note would differ by the drift between the two time grids.
inline constexpr double kSteadyAfter = 0.15, kSteadyLonger = 1.0, kSteadySeconds = 0.2;
std::pair<double, double> SteadyPart(const std::vector<ShownReading>& shown, double onset);

// The guitar and bass patches of freepats and the guitar clips of sonic-pi.
std::filesystem::path FreepatsFolder();
std::filesystem::path SonicPiSamplesFolder();

// The recorded guitar (and bass) notes across the guitar's range, from
// freepats, each resampled to `rate`; empty when the package is missing.
// With `only`, just the notes of those names, in the order of the patches.
std::vector<Recording> GuitarNotes(double rate, const std::vector<std::string>& only = {});

// What the listener makes of a recorded note, measured the same way for the
// tests, which judge it with room for a real recording's quirks, and for the
// benchmark, which reports it against the goals.

// Silence before each note, as a microphone hears the room before a pluck.
inline constexpr double kLeadIn = 0.25;
std::vector<float> WithLeadIn(const std::vector<float>& note, double rate);

// The first `seconds` of `samples`, or all of them when shorter.
std::vector<float> Excerpt(const std::vector<float>& samples, double rate, double seconds);

// Seconds from the pluck (the note's first sample at a tenth of its peak) to
// the end of the first block whose reading is within 50 cents of the root,
// listening up to `within` seconds past the pluck; NaN when none comes, and
// negative for one before the pluck.
double FirstRightReading(const Recording& note, double within);

// The note's steady reading, in cents from the root, and how far it moves
// when the same recording is played `cents[i]` higher, on the same moment of
// the note (the steady part comes sooner in a note played faster). The
// steady reading is NaN when no steady part is shown whole, a move NaN when
// the shifted note is not shown there.
struct ShiftedReadings {
    double steadyCents;
    std::vector<double> moved;
};
ShiftedReadings ReadShifted(const Recording& note, const std::vector<double>& cents);

// A string sharp when plucked and settling: `fromCents` above its own pitch
// until `start` seconds into the note, then straight down to it over
// `seconds`.
struct Glide {
    double fromCents = 30.0, start = 0.2, seconds = 0.3;
    double CentsAt(double secondsIntoNote) const;
};

// The note played with that glide beside the note played plainly: for each
// shown block from the glide's start to 0.2 s after its end, the gliding
// reading in cents above the plain reading of the same moment of the
// recording (a note played faster brings its own drift sooner), so that the
// string's own drift cancels and only the glide remains.
struct FollowedReading {
    double seconds;  // into the note, at the end of the block
    double cents;
};
std::vector<FollowedReading> FollowGlide(const Recording& note, const Glide& glide);

}  // namespace testing_support
