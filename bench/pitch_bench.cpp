// The listener's pitch estimator: what a 128-sample block costs (the
// browser's AudioWorklet block), and, with --report, a table per recorded
// note of its accuracy and settling beside aubio's tracker (aubiopitch) on
// the same notes at 48 kHz, as markdown for bench/RESULTS.md.
#include <benchmark/benchmark.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pitch/open_strings.h"
#include "pitch/pitch_estimator.h"
#include "support/recordings.h"

namespace {

using namespace testing_support;

void PerBlock(benchmark::State& state, double rate) {
    const auto notes = GuitarNotes(rate);
    if (notes.empty()) {
        state.SkipWithError("freepats is not installed");
        return;
    }
    const std::vector<float>& x = notes.front().samples;  // the lowest note: the longest period
    pitch::Estimator listener(rate);
    std::size_t at = 0;
    for (auto _ : state) {
        if (at + 128 > x.size()) at = 0;
        listener.Feed(std::span(x).subspan(at, 128));
        benchmark::DoNotOptimize(listener.Latest());
        at += 128;
    }
    // The share of one core: the time a block took over the time it lasts.
    state.counters["blocks_per_second_of_sound"] = rate / 128.0;
}
BENCHMARK_CAPTURE(PerBlock, 44100, 44100.0);
BENCHMARK_CAPTURE(PerBlock, 48000, 48000.0);

// aubio's readings of `x`, by time, from one of its trackers: yin, in the
// time domain as MPM is, and yinfft, aubio's default, which weighs the
// upper partials more (and a real string's are sharp).
std::vector<ShownReading> Aubio(const std::vector<float>& x, double rate, const std::filesystem::path& folder,
                                const char* method) {
    const auto file = folder / "note.wav";
    SF_INFO info{};
    info.samplerate = int(rate);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
    sf_write_float(f, x.data(), sf_count_t(x.size()));
    sf_close(f);
    std::vector<ShownReading> shown;
    const std::string command = "aubiopitch -i '" + file.string() + "' -p " + method + " -H 128 -u freq -s -70 2>/dev/null";
    FILE* out = popen(command.c_str(), "r");
    if (!out) return shown;
    double t, hz;
    while (std::fscanf(out, "%lf %lf", &t, &hz) == 2) shown.push_back({t, hz});
    pclose(out);
    return shown;
}

int Report() {
    constexpr double kRate = 48000.0;
    const auto folder = std::filesystem::temp_directory_path() / ("pitch-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::printf("| Note | ours: steady part, cents from the root | aubio yin, same part | ours − yin | aubio yinfft, same part "
                "| ours: first right reading (ms) | yinfft: first right reading (ms) | ours: worst error of the ±1/5/20 "
                "cent shifts | readings > 100 cents off: ours / yin / yinfft |\n");
    std::printf("| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |\n");
    for (const Recording& note : GuitarNotes(kRate)) {
        std::vector<float> x(std::size_t(0.25 * kRate), 0.0f);
        x.insert(x.end(), note.samples.begin(), note.samples.end());
        const double onset = OnsetSeconds(x, kRate);
        const auto ours = Listen(x, kRate);
        const auto yin = Aubio(x, kRate, folder, "yin");
        const auto yinfft = Aubio(x, kRate, folder, "yinfft");
        const auto [from, to] = SteadyPart(ours, onset);
        auto median = [&](const std::vector<ShownReading>& shown) {
            std::vector<double> c;
            for (const auto& r : shown)
                if (r.seconds >= from && r.seconds < to && r.hz > 0) c.push_back(pitch::CentsBetween(r.hz, note.rootHz));
            if (c.empty()) return std::nan("");
            std::nth_element(c.begin(), c.begin() + std::ptrdiff_t(c.size() / 2), c.end());
            return c[c.size() / 2];
        };
        auto first = [&](const std::vector<ShownReading>& shown) {
            for (const auto& r : shown)
                if (r.seconds >= onset && r.hz > 0 && std::abs(pitch::CentsBetween(r.hz, note.rootHz)) < 50) return 1000 * (r.seconds - onset);
            return std::nan("");
        };
        auto gross = [&](const std::vector<ShownReading>& shown) {
            int n = 0;
            for (const auto& r : shown) n += r.hz > 0 && std::abs(pitch::CentsBetween(r.hz, note.rootHz)) > 100;
            return n;
        };
        const double base = MeanCents(ours, from, to, note.rootHz);
        double worst = 0.0;
        for (double c : {-20.0, -5.0, -1.0, 1.0, 5.0, 20.0}) {
            const double speed = std::exp2(c / 1200.0);
            const auto shifted = Listen(Resample(x, kRate, kRate, speed), kRate);
            const double reading = MeanCents(shifted, from / speed, to / speed, note.rootHz);
            worst = std::max(worst, std::abs(reading - base - c));
        }
        std::printf("| %s | %+.2f | %+.2f | %+.2f | %+.2f | %.0f | %.0f | %.3f | %d / %d / %d |\n", note.name.c_str(),
                    median(ours), median(yin), median(ours) - median(yin), median(yinfft), first(ours), first(yinfft),
                    worst, gross(ours), gross(yin), gross(yinfft));
    }
    std::filesystem::remove_all(folder);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--report") == 0) return Report();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
