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
std::vector<Recording> GuitarNotes(double rate);

}  // namespace testing_support
