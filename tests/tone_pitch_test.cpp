// Reads back the reference tones that make-tones wrote at build time and
// measures them as a careful listener with a good tuner would: the pitch of
// the fundamental, the file format, the level, clicks at the ends, the decay
// and the loudness of the six against each other.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "guide/string_catalogue.h"
#include "platform/linux/sound_library/wave_file.h"
#include "tools/tones/k_weighting.h"

namespace {

namespace fs = std::filesystem;
using std::numbers::pi;

constexpr int kRate = 44100;
const fs::path kToneDir{FRETLOOM_GENERATED_TONE_DIR};

struct ToneCase {
    int string;
    const char* note;
    int midiNote;
    double quotedHz;  // as a tuning chart gives it, to four places

    // The string's tone file, named by the catalogue.
    std::string file() const { return std::string(guide::LookUpString(string).toneFile); }
};

const ToneCase kCases[] = {
    {1, "E4", 64, 329.6276},
    {2, "B3", 59, 246.9417},
    {3, "G3", 55, 195.9977},
    {4, "D3", 50, 146.8324},
    {5, "A2", 45, 110.0000},
    {6, "E2", 40, 82.4069},
};

void PrintTo(const ToneCase& c, std::ostream* os) { *os << c.file() << " (" << c.note << ")"; }

// Standard tuning: A4 = 440 Hz, twelve equal semitones to the octave.
double EqualTemperedHz(int midiNote) { return 440.0 * std::exp2((midiNote - 69) / 12.0); }

double Cents(double measured, double target) { return 1200.0 * std::log2(measured / target); }

double Db(double ratio) { return 20.0 * std::log10(ratio); }

struct Sound {
    SF_INFO info{};
    std::vector<double> samples;  // full scale is 1
};

Sound Read(const fs::path& file) {
    Sound sound;
    SNDFILE* sf = sf_open(file.c_str(), SFM_READ, &sound.info);
    if (sf == nullptr) {
        ADD_FAILURE() << "cannot open " << file << ": " << sf_strerror(nullptr);
        return sound;
    }
    sound.samples.resize(static_cast<std::size_t>(sound.info.frames * sound.info.channels));
    const sf_count_t got = sf_read_double(sf, sound.samples.data(), sound.info.frames * sound.info.channels);
    sound.samples.resize(static_cast<std::size_t>(got));
    sf_close(sf);
    return sound;
}

std::span<const double> Stretch(const std::vector<double>& x, double fromSeconds, double toSeconds) {
    const auto from = std::min(x.size(), static_cast<std::size_t>(fromSeconds * kRate));
    const auto to = std::min(x.size(), static_cast<std::size_t>(toSeconds * kRate));
    return std::span<const double>(x).subspan(from, to > from ? to - from : 0);
}

double Rms(std::span<const double> x) {
    double sum = 0;
    for (double s : x) sum += s * s;
    return x.empty() ? 0 : std::sqrt(sum / static_cast<double>(x.size()));
}

double Peak(std::span<const double> x) {
    double peak = 0;
    for (double s : x) peak = std::max(peak, std::abs(s));
    return peak;
}

double FirstSecondLoudness(const std::vector<double>& x) {
    const auto first = Stretch(x, 0, 1);
    return fretloom::loudness::Lufs(fretloom::loudness::KWeightedMeanSquare(first, kRate));
}

// ---------------------------------------------------------------------------
// Pitch measurement, in two independent steps.
//
// First the period, found in the time domain as YIN does: the squared
// difference between the sound and itself shifted by a lag, normalised by its
// running mean, dips near zero at the period; the first clear dip is the
// fundamental period, not a multiple of it, and a parabola through the dip
// gives a fraction of a sample.
double YinHz(std::span<const double> x, std::size_t window, double lowestHz, double highestHz) {
    const auto shortest = static_cast<std::size_t>(kRate / highestHz);
    const auto longest = static_cast<std::size_t>(std::ceil(kRate / lowestHz)) + 2;
    if (x.size() < window + longest) return 0;
    std::vector<double> d(longest + 1, 0.0);
    for (std::size_t lag = 1; lag <= longest; ++lag) {
        double sum = 0;
        for (std::size_t j = 0; j < window; ++j) {
            const double diff = x[j] - x[j + lag];
            sum += diff * diff;
        }
        d[lag] = sum;
    }
    std::vector<double> normalised(longest + 1, 1.0);
    double running = 0;
    for (std::size_t lag = 1; lag <= longest; ++lag) {
        running += d[lag];
        normalised[lag] = running > 0 ? d[lag] * static_cast<double>(lag) / running : 1.0;
    }
    constexpr double kThreshold = 0.1;
    for (std::size_t lag = std::max<std::size_t>(shortest, 2); lag < longest; ++lag) {
        if (normalised[lag] >= kThreshold) continue;
        while (lag + 1 < longest && normalised[lag + 1] < normalised[lag]) ++lag;
        const double a = normalised[lag - 1], b = normalised[lag], c = normalised[lag + 1];
        const double denominator = a - 2 * b + c;
        const double offset = denominator > 0 ? 0.5 * (a - c) / denominator : 0.0;
        return kRate / (static_cast<double>(lag) + offset);
    }
    return 0;
}

// Then the fundamental partial itself, in the frequency domain: its complex
// amplitude in a 4-term Blackman-Harris window (sidelobes under -92 dB, so
// the other partials do not leak in), against a reference of the assumed
// frequency that runs on from the start of the file. Measured twice a known
// gap apart, the partial has turned against the reference by
// 2*pi*(true - assumed)*gap; the decay only scales the amplitude.
constexpr std::size_t kWindow = 1u << 14;

std::complex<double> PartialAt(std::span<const double> x, std::size_t from, double hz) {
    if (from + kWindow > x.size()) return {};
    std::complex<double> sum{};
    for (std::size_t n = 0; n < kWindow; ++n) {
        const double u = 2 * pi * static_cast<double>(n) / (kWindow - 1);
        const double w = 0.35875 - 0.48829 * std::cos(u) + 0.14128 * std::cos(2 * u) - 0.01168 * std::cos(3 * u);
        sum += w * x[from + n] * std::polar(1.0, -2 * pi * hz * static_cast<double>(from + n) / kRate);
    }
    return sum;
}

// Starting from a rough frequency (good to a few Hz), gaps that grow five
// times at each step keep every phase difference well inside +-pi. The
// longest gap is repeated so the result no longer depends on the guess.
double RefineByPhase(std::span<const double> x, double roughHz, double fromSeconds) {
    const auto from = static_cast<std::size_t>(fromSeconds * kRate);
    double hz = roughHz;
    for (double gap : {0.04, 0.2, 1.0, 4.0, 4.0, 4.0}) {
        const auto later = from + static_cast<std::size_t>(gap * kRate);
        if (later + kWindow > x.size()) return 0;
        const std::complex<double> turn = PartialAt(x, later, hz) * std::conj(PartialAt(x, from, hz));
        hz += std::arg(turn) / (2 * pi * (static_cast<double>(later - from) / kRate));
    }
    return hz;
}

// The strongest sound anywhere between `lowHz` and `highHz`, in dB against the
// partial at `hz`. The steps are narrower than the window's main lobe, so
// nothing in between is missed.
double StrongestBetween(std::span<const double> x, std::size_t from, double lowHz, double highHz, double hz) {
    const double reference = std::abs(PartialAt(x, from, hz));
    double strongest = 0;
    for (double f = lowHz; f <= highHz; f += 2.0) strongest = std::max(strongest, std::abs(PartialAt(x, from, f)));
    return Db(strongest / reference);
}

struct PitchReading {
    double periodHz = 0;       // from the period search
    double fundamentalHz = 0;  // from the phase of the fundamental partial
    double belowDb = 0;        // strongest sound below the fundamental
    double gapDb = 0;          // strongest sound between it and its octave
};

PitchReading MeasurePitch(std::span<const double> x) {
    constexpr double kFrom = 0.5;  // past the pick noise and the first quick decay
    PitchReading r;
    r.periodHz = YinHz(x.subspan(static_cast<std::size_t>(kFrom * kRate)), kRate / 5, 40.0, 1000.0);
    if (r.periodHz <= 0) return r;
    r.fundamentalHz = RefineByPhase(x, r.periodHz, kFrom);
    const auto from = static_cast<std::size_t>(kFrom * kRate);
    const double f = r.fundamentalHz;
    r.belowDb = StrongestBetween(x, from, 20.0, 0.85 * f, f);
    r.gapDb = StrongestBetween(x, from, 1.15 * f, 1.85 * f, f);
    return r;
}

// ---------------------------------------------------------------------------
// The measurement checked against sounds whose pitch we set here.

// A plucked-like test sound: harmonics of `hz` decaying at different rates,
// partials listed as {harmonic, amplitude}, with a little deterministic noise.
std::vector<double> TestPluck(double hz, std::initializer_list<std::pair<double, double>> partials) {
    std::vector<double> x(static_cast<std::size_t>(6 * kRate));
    for (const auto& [k, amplitude] : partials) {
        for (std::size_t n = 0; n < x.size(); ++n) {
            const double t = static_cast<double>(n) / kRate;
            x[n] += amplitude * std::exp(-(0.5 + 0.3 * k) * t) * std::cos(2 * pi * k * hz * t + 0.3 * k);
        }
    }
    unsigned state = 12345;
    for (double& s : x) {
        state = state * 1103515245u + 12345u;
        s += (static_cast<double>(state >> 8) / (1u << 24) - 0.5) * 1e-4;
    }
    return x;
}

TEST(PitchMeasurement, TellsATenthOfACentSharpFromInTune) {
    for (double target : {82.4069, 110.0, 329.6276}) {
        SCOPED_TRACE(target);
        const double sharp = target * std::exp2(0.1 / 1200);
        const auto x = TestPluck(sharp, {{1, 0.3}, {2, 0.2}, {3, 0.15}, {4, 0.1}, {5, 0.05}});
        const PitchReading r = MeasurePitch(x);
        EXPECT_NEAR(Cents(r.periodHz, sharp), 0.0, 10.0);
        EXPECT_NEAR(Cents(r.fundamentalHz, target), 0.1, 0.005);
    }
}

TEST(PitchMeasurement, FindsTheFundamentalWhenAnUpperPartialIsStronger) {
    const auto x = TestPluck(110.0, {{1, 0.05}, {2, 0.4}, {3, 0.3}, {4, 0.2}});
    const PitchReading r = MeasurePitch(x);
    EXPECT_NEAR(Cents(r.fundamentalHz, 110.0), 0.0, 0.005);
    EXPECT_LT(r.belowDb, -60);
}

TEST(PitchMeasurement, HearsAWeakFundamentalUnderAStrongOctave) {
    const auto x = TestPluck(55.0, {{1, 0.03}, {2, 0.3}, {3, 0.2}, {4, 0.15}});
    const PitchReading r = MeasurePitch(x);
    EXPECT_NEAR(Cents(r.periodHz, 55.0), 0.0, 10.0);
    EXPECT_NEAR(Cents(r.fundamentalHz, 55.0), 0.0, 0.005);
    // Taken for the fundamental, the strong octave would show sound below it
    // and between it and its own octave.
    const auto from = static_cast<std::size_t>(0.5 * kRate);
    EXPECT_GT(StrongestBetween(x, from, 20.0, 0.85 * 110.0, 110.0), -30);
    EXPECT_GT(StrongestBetween(x, from, 1.15 * 110.0, 1.85 * 110.0, 110.0), -30);
}

// ---------------------------------------------------------------------------
// The six tones.

class ToneFile : public ::testing::TestWithParam<ToneCase> {
protected:
    void SetUp() override {
        path = kToneDir / GetParam().file();
        ASSERT_TRUE(fs::is_regular_file(path)) << path << " was not made; build the reference-tones target";
        sound = Read(path);
        ASSERT_FALSE(sound.samples.empty());
    }

    fs::path path;
    Sound sound;
};

TEST_P(ToneFile, IsA44100Hz16BitMonoWaveOfFourToEightSeconds) {
    EXPECT_EQ(sound.info.samplerate, kRate);
    EXPECT_EQ(sound.info.channels, 1);
    EXPECT_EQ(sound.info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
    EXPECT_EQ(sound.info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
    const double seconds = static_cast<double>(sound.info.frames) / kRate;
    EXPECT_GE(seconds, 4.0);
    EXPECT_LE(seconds, 8.0);

    // And the tuner's own loader takes it as it is.
    const auto pcm = platform::LoadTone(path);
    ASSERT_TRUE(pcm.has_value());
    EXPECT_EQ(pcm->sampleRate, kRate);
    EXPECT_EQ(pcm->channels, 1);
    EXPECT_EQ(pcm->frames(), static_cast<std::size_t>(sound.info.frames));
}

TEST_P(ToneFile, PeaksAboutThreeDecibelsBelowFullScale) {
    const double peak = Db(Peak(sound.samples));
    EXPECT_GE(peak, -4.0);
    EXPECT_LE(peak, -2.0);
}

TEST_P(ToneFile, StartsAndEndsWithoutAClick) {
    const auto& x = sound.samples;
    constexpr double kOneStep = 1.0 / 32768;
    EXPECT_LE(std::abs(x.front()), 2 * kOneStep);
    EXPECT_LE(std::abs(x.back()), 2 * kOneStep);
    // The sound grows from silence over a few milliseconds instead of jumping in...
    const double seconds = static_cast<double>(x.size()) / kRate;
    EXPECT_LT(Db(Peak(Stretch(x, 0, 0.00025))), -30.0);
    EXPECT_GT(Db(Peak(Stretch(x, 0, 0.02))), -10.0);
    // ...and fades to nothing instead of being cut off.
    EXPECT_LT(Db(Peak(Stretch(x, seconds - 0.005, seconds))), -70.0);
}

TEST_P(ToneFile, DiesAwayLikeAPluckedString) {
    const auto& x = sound.samples;
    const double seconds = static_cast<double>(x.size()) / kRate;
    const double first = Rms(Stretch(x, 0, 1));
    const double last = Rms(Stretch(x, seconds - 1, seconds));
    EXPECT_LT(Db(last / first), -20.0);

    // Once plucked it only ever fades: no swell, no pumping, no gap.
    double previous = Rms(Stretch(x, 0.05, 0.3));
    for (double t = 0.3; t + 0.25 <= seconds - 0.5; t += 0.25) {
        const double now = Rms(Stretch(x, t, t + 0.25));
        EXPECT_LT(now, previous) << "at " << t << " s";
        EXPECT_GT(Db(now / previous), -12.0) << "at " << t << " s";
        previous = now;
    }
}

TEST_P(ToneFile, FundamentalIsTheStringsNoteWithinATwentiethOfACent) {
    const ToneCase& c = GetParam();
    const double target = EqualTemperedHz(c.midiNote);
    ASSERT_NEAR(target, c.quotedHz, 5e-5) << "the table's note and frequency disagree";

    const PitchReading r = MeasurePitch(sound.samples);
    // The period is the string's own, not an octave or a fifth away...
    ASSERT_NEAR(Cents(r.periodHz, target), 0.0, 10.0) << "period search gave " << r.periodHz << " Hz";
    // ...the partial measured is the lowest one and the next is its octave...
    EXPECT_LT(r.belowDb, -60.0);
    EXPECT_LT(r.gapDb, -60.0);
    // ...and it is in tune.
    const double error = Cents(r.fundamentalHz, target);
    std::printf("%-6s string %d %s: measured %.6f Hz (period search %.3f Hz), target %.6f Hz, error %+.6f cent\n",
                c.file().c_str(), c.string, c.note, r.fundamentalHz, r.periodHz, target, error);
    RecordProperty("error_cents", std::to_string(error));
    EXPECT_NEAR(error, 0.0, 0.05);
}

TEST_P(ToneFile, UpperPartialsAreWholeMultiplesOfTheFundamental) {
    // A stiff string's partials run sharp and pull the pitch heard upwards; a
    // reference tone must not.
    const double fundamental = RefineByPhase(sound.samples, EqualTemperedHz(GetParam().midiNote), 0.5);
    for (int k = 2; k <= 4; ++k) {
        const double partial = RefineByPhase(sound.samples, k * fundamental, 0.5);
        EXPECT_NEAR(Cents(partial, k * fundamental), 0.0, 0.05) << "partial " << k;
    }
}

std::string CaseName(const ::testing::TestParamInfo<ToneCase>& info) {
    return "String" + std::to_string(info.param.string) + "_" + info.param.note;
}

INSTANTIATE_TEST_SUITE_P(Tones, ToneFile, ::testing::ValuesIn(kCases), CaseName);

// ---------------------------------------------------------------------------
// The six against each other, and against the generator.

TEST(ToneLoudness, KWeightingIsTheRecommendationsAt48kHz) {
    // The coefficients ITU-R BS.1770 publishes for 48 kHz.
    const auto k = fretloom::loudness::KWeighting(48000);
    const double shelf[] = {1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241,
                            0.73248077421585};
    const double highPass[] = {1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};
    const double gotShelf[] = {k[0].b0, k[0].b1, k[0].b2, k[0].a1, k[0].a2};
    const double gotHighPass[] = {k[1].b0, k[1].b1, k[1].b2, k[1].a1, k[1].a2};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(gotShelf[i], shelf[i], 1e-12) << i;
        EXPECT_NEAR(gotHighPass[i], highPass[i], 1e-12) << i;
    }
}

TEST(ToneLoudness, AllSixAreEquallyLoud) {
    std::vector<double> loudness;
    for (const ToneCase& c : kCases) {
        const Sound sound = Read(kToneDir / c.file());
        ASSERT_FALSE(sound.samples.empty()) << c.file();
        loudness.push_back(FirstSecondLoudness(sound.samples));
        std::printf("%-6s %.2f LUFS over the first second\n", c.file().c_str(), loudness.back());
    }
    const auto [quietest, loudest] = std::minmax_element(loudness.begin(), loudness.end());
    EXPECT_LE(*loudest - *quietest, 1.0);
}

std::string Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ToneGenerator, MakesTheSameFilesEveryTime) {
    const fs::path dir = fs::temp_directory_path() / ("fretloom-tones-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const std::string command = std::string("'") + MAKE_TONES + "' '" + dir.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const ToneCase& c : kCases) {
        const std::string again = Bytes(dir / c.file());
        EXPECT_FALSE(again.empty()) << c.file();
        EXPECT_TRUE(again == Bytes(kToneDir / c.file())) << c.file() << " differs from the one the build made";
    }
    EXPECT_EQ(Bytes(dir / "tones.txt"), Bytes(kToneDir / "tones.txt"));
    // What it lists is all it leaves: no other file, no half-written one.
    std::vector<std::string> made;
    for (const auto& entry : fs::directory_iterator(dir)) made.push_back(entry.path().filename().string());
    std::sort(made.begin(), made.end());
    std::vector<std::string> listed{"tones.txt"};
    for (const ToneCase& c : kCases) listed.push_back(c.file());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(made, listed);
    fs::remove_all(dir);
}

// The install, the installers and the shell tests read the tones' names from
// this list alone.
TEST(ToneGenerator, ListsTheCataloguesToneFilesInStringOrder) {
    std::string expected;
    for (const auto& row : guide::StringCatalogue()) expected += std::string(row.toneFile) + "\n";
    EXPECT_EQ(Bytes(kToneDir / "tones.txt"), expected);
}

}  // namespace
