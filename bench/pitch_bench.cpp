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

// The goals the listener is built to, judged per note; the tests judge the
// same measures with the room a real recording's quirks need.
constexpr double kFirstGoal = 0.060;  // seconds from the pluck to the first right reading
constexpr double kShiftGoal = 0.1;  // cents, worst error of a shifted recording's reading
constexpr double kDriftLagGoal = 0.100, kDriftAllowance = 1.0;  // seconds behind a glide, within cents

struct Goals {
    double firstMs, shiftError, driftError;  // NaN when not measured
    bool FirstMet() const { return firstMs >= 0.0 && firstMs <= 1000 * kFirstGoal; }
    bool ShiftMet() const { return shiftError <= kShiftGoal; }
    bool DriftMet() const { return driftError <= kDriftAllowance; }
};

Goals MeasureGoals(const Recording& note) {
    Goals g{};
    g.firstMs = 1000 * FirstRightReading(note, 1.0);
    const std::vector<double> cents = {-20.0, -5.0, -1.0, 1.0, 5.0, 20.0};
    const ShiftedReadings shifted = ReadShifted(note, cents);
    g.shiftError = shifted.moved.empty() ? std::nan("") : 0.0;
    for (std::size_t i = 0; i < shifted.moved.size(); ++i)
        g.shiftError = std::isnan(shifted.moved[i]) ? std::nan("")
                                                    : std::max(g.shiftError, std::abs(shifted.moved[i] - cents[i]));
    // How far outside the band between where the glide is and where it was
    // kDriftLagGoal before any reading strays.
    const Glide glide;
    const auto followed = FollowGlide(note, glide);
    g.driftError = followed.empty() ? std::nan("") : 0.0;
    for (const FollowedReading& r : followed)
        g.driftError = std::max({g.driftError, glide.CentsAt(r.seconds) - r.cents,
                                 r.cents - glide.CentsAt(r.seconds - kDriftLagGoal)});
    return g;
}

const char* Verdict(bool met) { return met ? "met" : "**missed**"; }

// One line per goal: how many notes met it, and which did not.
void Summarise(double rate, const std::vector<Recording>& notes, const std::vector<Goals>& goals) {
    struct Line {
        std::string goal;
        bool (Goals::*met)() const;
    } const lines[] = {
        {"first right reading within " + std::to_string(int(1000 * kFirstGoal)) + " ms of the pluck", &Goals::FirstMet},
        {"shifts of ±1/5/20 cents read within 0.1 cent", &Goals::ShiftMet},
        {"a 30-cent glide followed no more than 100 ms behind (±1 cent)", &Goals::DriftMet},
    };
    for (const Line& line : lines) {
        int met = 0;
        std::string missed;
        for (std::size_t i = 0; i < notes.size(); ++i) {
            if ((goals[i].*line.met)()) ++met;
            else missed += (missed.empty() ? "" : ", ") + notes[i].name;
        }
        std::printf("- %d Hz, %s: %d of %zu notes%s%s\n", int(rate), line.goal.c_str(), met, notes.size(),
                    missed.empty() ? "" : "; missed: ", missed.c_str());
    }
}

int Report() {
    constexpr double kRate = 48000.0;
    const auto folder = std::filesystem::temp_directory_path() / ("pitch-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::printf("| Note | ours: steady part, cents from the root | aubio yin, same part | ours − yin | aubio yinfft, same part "
                "| ours: first right reading (ms) | yinfft: first right reading (ms) | ours: worst error of the ±1/5/20 "
                "cent shifts | ours: worst cents outside a glide's last 100 ms | readings > 100 cents off: ours / yin / "
                "yinfft | goal: first ≤ 60 ms | goal: shifts ≤ 0.1 cent | goal: glide ≤ 100 ms behind |\n");
    std::printf("| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | --- | --- | --- |\n");
    const auto notes = GuitarNotes(kRate);
    std::vector<Goals> goals;
    for (const Recording& note : notes) {
        const auto x = WithLeadIn(note.samples, kRate);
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
        const Goals g = MeasureGoals(note);
        goals.push_back(g);
        std::printf("| %s | %+.2f | %+.2f | %+.2f | %+.2f | %.1f | %.0f | %.3f | %.2f | %d / %d / %d | %s | %s | %s |\n",
                    note.name.c_str(), median(ours), median(yin), median(ours) - median(yin), median(yinfft), g.firstMs,
                    first(yinfft), g.shiftError, g.driftError, gross(ours), gross(yin), gross(yinfft),
                    Verdict(g.FirstMet()), Verdict(g.ShiftMet()), Verdict(g.DriftMet()));
    }
    std::filesystem::remove_all(folder);
    std::printf("\n");
    Summarise(kRate, notes, goals);
    // The same goals at the other rate a sound card commonly runs at.
    const auto at44 = GuitarNotes(44100.0);
    std::vector<Goals> goals44;
    for (const Recording& note : at44) goals44.push_back(MeasureGoals(note));
    Summarise(44100.0, at44, goals44);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--report") == 0) return Report();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
