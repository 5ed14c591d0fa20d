// Writes a real recorded guitar note (freepats, through recordings.h) as a
// WAV file for the browser tests to play into the page's microphone, shifted
// so that the estimator's steady reading lands a given number of cents from
// a target pitch. What it prints is the estimator's own reading of the
// written file, natively: the page runs the same estimator, so it must show
// the same number.
//   write-recording --list
//   write-recording NOTE TARGET_HZ CENTS RATE OUT.wav [SECONDS]
// (SECONDS: the note's first seconds only, faded out at their end)
// prints {"cents": <steady reading of OUT.wav, cents from TARGET_HZ>,
//         "median": <the median of all its readings, the same way>,
//         "seconds": <its length>, "steady": [<from>, <to>]}
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "pitch/open_strings.h"
#include "support/recordings.h"

namespace {

using namespace testing_support;

// The steady reading of `samples`, in cents from `targetHz`, and where it lies.
struct Steady {
    double cents = std::nan("");
    std::pair<double, double> span{0.0, 0.0};
    double median = std::nan("");  // of every reading shown, in cents from the target
};

Steady SteadyReading(const std::vector<float>& samples, double rate, double targetHz) {
    const std::vector<ShownReading> shown = Listen(samples, rate);
    Steady steady;
    steady.span = SteadyPart(shown, OnsetSeconds(samples, rate));
    if (steady.span.second > steady.span.first) {
        steady.cents = MeanCents(shown, steady.span.first, steady.span.second, targetHz);
    }
    std::vector<double> all;
    for (const ShownReading& r : shown) {
        if (r.hz > 0.0) all.push_back(pitch::CentsBetween(r.hz, targetHz));
    }
    if (!all.empty()) {
        std::nth_element(all.begin(), all.begin() + std::ptrdiff_t(all.size() / 2), all.end());
        steady.median = all[all.size() / 2];
    }
    return steady;
}

void WriteWave(const std::string& path, const std::vector<float>& samples, int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    const sf_count_t wrote = sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    if (wrote != static_cast<sf_count_t>(samples.size())) throw std::runtime_error(path + ": not all written");
}

}  // namespace

int main(int argc, char* argv[]) {
    try {
        if (argc == 2 && std::string{argv[1]} == "--list") {
            for (const Recording& note : GuitarNotes(48000.0)) {
                std::printf("%s %.3f %.2f\n", note.name.c_str(), note.rootHz, note.samples.size() / note.rate);
            }
            return 0;
        }
        if (argc != 6 && argc != 7) {
            std::fprintf(stderr, "usage: write-recording --list\n"
                                 "       write-recording NOTE TARGET_HZ CENTS RATE OUT.wav [SECONDS]\n");
            return 2;
        }
        const std::string name = argv[1];
        const double targetHz = std::atof(argv[2]), cents = std::atof(argv[3]), rate = std::atof(argv[4]);
        const std::vector<Recording> found = GuitarNotes(rate, {name});
        if (found.empty()) throw std::runtime_error("no recorded note " + name + " (is freepats installed?)");
        const Recording& note = found.front();
        const Steady plain = SteadyReading(WithLeadIn(note.samples, rate), rate, targetHz);
        if (std::isnan(plain.cents)) throw std::runtime_error(name + " has no steady reading");
        // Played faster by the cents it lacks: the same note, higher.
        std::vector<float> shifted =
            WithLeadIn(Resample(note.samples, rate, rate, std::exp2((cents - plain.cents) / 1200.0)), rate);
        if (argc == 7) {
            // Cut short with a fade, so that the cut itself is no new sound.
            shifted = Excerpt(shifted, rate, kLeadIn + std::atof(argv[6]));
            const std::size_t fade = std::min(shifted.size(), static_cast<std::size_t>(0.05 * rate));
            for (std::size_t i = 0; i < fade; ++i) shifted[shifted.size() - 1 - i] *= float(i) / float(fade);
        }
        const Steady result = SteadyReading(shifted, rate, targetHz);
        if (std::isnan(result.cents)) throw std::runtime_error(name + " shifted has no steady reading");
        WriteWave(argv[5], shifted, static_cast<int>(rate));
        std::printf("{\"cents\": %.3f, \"median\": %.3f, \"seconds\": %.3f, \"steady\": [%.3f, %.3f]}\n",
                    result.cents, result.median, shifted.size() / rate, result.span.first, result.span.second);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "write-recording: %s\n", e.what());
        return 1;
    }
}
