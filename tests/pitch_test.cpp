// The listener's pitch estimator, on real recorded guitar notes (freepats'
// patches, read at run time) and on what a room offers when nobody plays.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "pitch/open_strings.h"
#include "pitch/pitch_estimator.h"
#include "pitch/real_fft.h"
#include "support/recordings.h"

namespace {

using testing_support::kLeadIn;
using testing_support::Listen;
using testing_support::Recording;

double Cents(double hz, double reference) { return pitch::CentsBetween(hz, reference); }

// A few notes that stand for the rest, so that the tests stay quick under the
// sanitizers: the low E of the nylon guitar, the electric guitar and the bass,
// a middle and a high steel string, a jazz guitar's G, and the notes hardest
// to read (nylon B and E, whose attacks ring an octave and a twelfth below;
// the electric G, whose readings jump by 4 cents from hop to hop; the bass C,
// cut off 0.6 s after its pluck). The benchmark measures all 41.
const std::vector<std::string> kChosen = {
    "024_Nylon_Guitar@82Hz",           "024_Nylon_Guitar@247Hz", "024_Nylon_Guitar@330Hz",
    "025_Steel_Guitar@147Hz",          "025_Steel_Guitar@659Hz", "026_Jazz_Guitar@196Hz",
    "027_Clean_Electric_Guitar@82Hz",  "027_Clean_Electric_Guitar@196Hz",
    "033_Finger_Bass@82Hz",            "033_Finger_Bass@131Hz",
};

// The chosen notes, read once per test program at each rate and only when a
// test asks for them: ctest runs each test in a process of its own.
const std::vector<Recording>& ChosenNotes(double rate) {
    if (rate == 44100.0) {
        static const std::vector<Recording> at44 = testing_support::GuitarNotes(44100.0, kChosen);
        return at44;
    }
    static const std::vector<Recording> at48 = testing_support::GuitarNotes(48000.0, kChosen);
    return at48;
}

void ExpectRecordings(const std::vector<Recording>& notes) {
    ASSERT_EQ(notes.size(), kChosen.size()) << "freepats is missing or incomplete in " << testing_support::FreepatsFolder();
}

// The median of the readings shown, in cents from `reference`; NaN for none.
double MedianCents(const std::vector<testing_support::ShownReading>& shown, double reference) {
    std::vector<double> cents;
    for (const auto& r : shown) {
        if (r.hz != 0.0) cents.push_back(Cents(r.hz, reference));
    }
    if (cents.empty()) return std::nan("");
    std::nth_element(cents.begin(), cents.begin() + std::ptrdiff_t(cents.size() / 2), cents.end());
    return cents[cents.size() / 2];
}

std::string Named(const Recording& note) { return note.name + " at " + std::to_string(int(note.rate)) + " Hz"; }

TEST(RealFftTest, MatchesTheDirectTransformAndComesBack) {
    constexpr std::size_t n = 64;
    std::vector<double> x(n), back(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = std::sin(0.37 * double(i) * double(i)) + 0.01 * double(i);
    std::vector<std::complex<double>> spectrum(n / 2 + 1);
    pitch::RealFft fft(n);
    fft.Forward(x, spectrum);
    for (std::size_t k = 0; k <= n / 2; ++k) {
        std::complex<double> direct;
        for (std::size_t i = 0; i < n; ++i)
            direct += x[i] * std::polar(1.0, -2.0 * std::numbers::pi * double(k * i) / double(n));
        EXPECT_NEAR(std::abs(spectrum[k] - direct), 0.0, 1e-9) << "bin " << k;
    }
    fft.Inverse(spectrum, back);
    for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(back[i], x[i], 1e-12) << "sample " << i;
}

TEST(OpenStringsTest, NamesTheNearestStringOfStandardTuning) {
    struct Case {
        double hz;
        int string;
    } const cases[] = {
        {82.41, 6}, {78.0, 6}, {95.0, 6}, {96.0, 5}, {110.0, 5}, {146.83, 4},
        {196.0, 3}, {220.0, 3}, {222.0, 2}, {246.94, 2}, {329.63, 1}, {660.0, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(pitch::NearestOpenString(c.hz).number, c.string) << c.hz << " Hz";
    EXPECT_NEAR(pitch::OpenStrings()[1].hz, 110.0, 1e-9);
    EXPECT_NEAR(pitch::OpenStrings()[0].hz, 82.4069, 1e-4);
    EXPECT_NEAR(pitch::CentsBetween(440.0 * std::exp2(7.0 / 1200.0), 440.0), 7.0, 1e-9);
    EXPECT_NEAR(pitch::CentsBetween(220.0, 440.0), -1200.0, 1e-9);
}

// Every reading shown from attack to decay names the note the patch says was
// played: an octave, a fifth or a neighbouring string is a semitone or more
// off. The benchmark counts such readings on every note.
TEST(PitchOnRecordingsTest, NeverShowsAnotherNoteFromAttackToDecay) {
    for (double rate : {44100.0, 48000.0}) {
        ExpectRecordings(ChosenNotes(rate));
        for (const Recording& note : ChosenNotes(rate)) {
            SCOPED_TRACE(Named(note));
            int shown = 0;
            for (const auto& r : Listen(testing_support::WithLeadIn(note.samples, note.rate), note.rate)) {
                if (r.hz == 0.0) continue;
                ++shown;
                ASSERT_LT(std::abs(Cents(r.hz, note.rootHz)), 100.0) << "shown " << r.hz << " Hz at " << r.seconds << " s";
            }
            EXPECT_GT(shown, 0);
        }
    }
}

// A browser's microphone on a busy machine now and then loses a few
// milliseconds, repeats them or fills them with silence. Such a break is no
// pluck: it must not start a new note, which could then lock on an octave or
// another string as the note decays.
std::vector<float> WithBreaks(const std::vector<float>& samples, double rate, int seed) {
    std::vector<float> out;
    out.reserve(samples.size() + samples.size() / 8);
    const auto step = static_cast<std::size_t>(0.09 * rate);
    std::size_t at = 0;
    for (int n = seed; at < samples.size(); ++n) {
        const std::size_t next = std::min(samples.size(), at + step + std::size_t(n % 7) * step / 10);
        out.insert(out.end(), samples.begin() + std::ptrdiff_t(at), samples.begin() + std::ptrdiff_t(next));
        const auto length = static_cast<std::size_t>((0.002 + 0.002 * (n % 5)) * rate);
        switch (n % 3) {
            case 0: out.insert(out.end(), length, 0.0f); break;  // silence put in
            case 1: at = std::min(samples.size(), next + length); continue;  // lost
            default:  // repeated
                out.insert(out.end(), samples.begin() + std::ptrdiff_t(next - std::min(length, next)),
                           samples.begin() + std::ptrdiff_t(next));
        }
        at = next;
    }
    return out;
}

TEST(PitchOnRecordingsTest, NeverShowsAnotherNoteThroughBreaksInTheInput) {
    for (double rate : {44100.0, 48000.0}) {
        ExpectRecordings(ChosenNotes(rate));
        for (const Recording& note : ChosenNotes(rate)) {
            for (int seed = 0; seed < 3; ++seed) {
                SCOPED_TRACE(Named(note) + ", breaks " + std::to_string(seed));
                const auto input = WithBreaks(testing_support::WithLeadIn(note.samples, note.rate), note.rate, seed);
                int shown = 0;
                for (const auto& r : Listen(input, note.rate)) {
                    if (r.hz == 0.0) continue;
                    ++shown;
                    ASSERT_LT(std::abs(Cents(r.hz, note.rootHz)), 100.0)
                        << "shown " << r.hz << " Hz at " << r.seconds << " s";
                }
                EXPECT_GT(shown, 0);
            }
        }
    }
}

// A longer break, as a browser's microphone on an overloaded machine loses
// now and then: the window falls silent, or the estimator loses the note, and
// the sound coming back rises like a pluck. The nylon G's decay, heard
// afresh, read its octave after breaks of 30 to 400 ms anywhere past 1.4 s.
TEST(PitchOnRecordingsTest, NeverShowsAnotherNoteAfterALongBreak) {
    for (double rate : {44100.0, 48000.0}) {
        const auto notes = testing_support::GuitarNotes(rate, {"024_Nylon_Guitar@196Hz"});
        ASSERT_EQ(notes.size(), 1u) << "freepats is missing or incomplete in " << testing_support::FreepatsFolder();
        const auto note = testing_support::WithLeadIn(notes[0].samples, rate);
        for (double gapSeconds : {0.03, 0.08, 0.2}) {
            for (double at : {1.5, 2.1, 2.8}) {
                SCOPED_TRACE(Named(notes[0]) + ": " + std::to_string(gapSeconds) + " s lost at " + std::to_string(at) + " s");
                const auto split = note.begin() + std::ptrdiff_t(at * rate);
                std::vector<float> input(note.begin(), split);
                input.insert(input.end(), std::size_t(gapSeconds * rate), 0.0f);
                input.insert(input.end(), split, note.end());
                int shown = 0;
                for (const auto& r : Listen(input, rate)) {
                    if (r.hz == 0.0) continue;
                    ++shown;
                    ASSERT_LT(std::abs(Cents(r.hz, notes[0].rootHz)), 100.0)
                        << "shown " << r.hz << " Hz at " << r.seconds << " s";
                }
                EXPECT_GT(shown, 0);
            }
        }
    }
}

// Input lost just after a pluck splices the attack onto the ring. The
// windows across the splice may read the string's octave clearly enough to
// start a note on it: the nylon low E, 30 to 200 ms lost 21 to 30 ms after
// its pluck, read 165-172 Hz (as Firefox's ear did once in CI), and then
// followed that octave to the note's end.
TEST(PitchOnRecordingsTest, NeverShowsAnotherNoteAcrossASpliceInItsAttack) {
    for (double rate : {44100.0, 48000.0}) {
        const auto notes = testing_support::GuitarNotes(rate, {"024_Nylon_Guitar@82Hz"});
        ASSERT_EQ(notes.size(), 1u) << "freepats is missing or incomplete in " << testing_support::FreepatsFolder();
        const auto note = testing_support::WithLeadIn(testing_support::Excerpt(notes[0].samples, rate, 1.2), rate);
        for (double cents : {0.0, 20.0}) {
            const auto shifted = testing_support::Resample(note, rate, rate, std::exp2(cents / 1200.0));
            const double root = notes[0].rootHz * std::exp2(cents / 1200.0);
            for (double at : {0.021, 0.024, 0.027, 0.030}) {
                for (double lostSeconds : {0.03, 0.2}) {
                    SCOPED_TRACE(Named(notes[0]) + std::to_string(int(cents)) + " cents sharp, " +
                                 std::to_string(lostSeconds) + " s lost " + std::to_string(at) + " s after the pluck");
                    auto input = shifted;
                    const auto from = input.begin() + std::ptrdiff_t((kLeadIn + at) * rate);
                    input.erase(from, from + std::ptrdiff_t(lostSeconds * rate));
                    int shown = 0;
                    for (const auto& r : Listen(input, rate)) {
                        if (r.hz == 0.0) continue;
                        ++shown;
                        ASSERT_LT(std::abs(Cents(r.hz, root)), 100.0) << "shown " << r.hz << " Hz at " << r.seconds << " s";
                    }
                    EXPECT_GT(shown, 0);
                }
            }
        }
    }
}

// Nor must a break lose the note for good. A 50 ms silence let a note go
// only as it ended, and the sound coming back then rose from the note's own
// level, not from silence: no pluck, so the rest of the note was never
// shown (a Chromium Listen test in CI heard a 2 s G for 0.2 s of it).
TEST(PitchOnRecordingsTest, ShowsTheNoteAgainAfterABreak) {
    constexpr double kWithin = 0.5;  // the slowest, the electric G, takes 0.41 s
    for (double rate : {44100.0, 48000.0}) {
        ExpectRecordings(ChosenNotes(rate));
        for (const Recording& note : ChosenNotes(rate)) {
            const auto clean = testing_support::WithLeadIn(note.samples, rate);
            const auto cleanShown = Listen(clean, rate);
            for (double at : {0.3, 0.8}) {
                for (double gapSeconds : {0.035, 0.05, 0.1}) {
                    const double end = kLeadIn + at + gapSeconds;
                    // Only where the note is still shown well after the break.
                    const bool stillSounds = std::any_of(cleanShown.begin(), cleanShown.end(), [&](const auto& r) {
                        return r.hz != 0.0 && r.seconds >= end + kWithin;
                    });
                    if (!stillSounds) continue;
                    SCOPED_TRACE(Named(note) + ": " + std::to_string(gapSeconds) + " s of silence at " +
                                 std::to_string(at) + " s");
                    auto input = clean;
                    const auto from = input.begin() + std::ptrdiff_t((kLeadIn + at) * rate);
                    std::fill(from, from + std::ptrdiff_t(gapSeconds * rate), 0.0f);
                    const auto shown = Listen(input, rate);
                    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const auto& r) {
                        return r.hz != 0.0 && r.seconds >= end && r.seconds < end + kWithin;
                    })) << "not shown again within " << kWithin << " s";
                }
            }
        }
    }
}

// A loaded browser loses its microphone's input in blocks of a few
// milliseconds, and fills them with zeros, or hands the input over late with
// zeros before it. A window across such a gap read a few cents sharp, and
// with a gap every tenth of a second the note's median read up to 4.8 cents
// sharp (as Chromium's ear did in CI: a G read 2.2 cents sharp on the
// median). The readings across a gap keep the one before it.
TEST(PitchOnRecordingsTest, ReadsTheNoteAsItIsThroughGapsOfLostInput) {
    constexpr double kEvery = 0.1;
    for (double rate : {44100.0, 48000.0}) {
        ExpectRecordings(ChosenNotes(rate));
        for (const Recording& note : ChosenNotes(rate)) {
            const auto clean = testing_support::WithLeadIn(testing_support::Excerpt(note.samples, rate, 2.0), rate);
            const double cleanMedian = MedianCents(Listen(clean, rate), note.rootHz);
            for (bool delayed : {true, false}) {
                for (std::size_t gap : {std::size_t(128), std::size_t(512)}) {
                    SCOPED_TRACE(Named(note) + ": " + std::to_string(gap) + " samples " +
                                 (delayed ? "of zeros put in" : "zeroed") + " every " + std::to_string(kEvery) + " s");
                    std::vector<float> input(clean.begin(), clean.begin() + std::ptrdiff_t(kLeadIn * rate));
                    const auto every = std::size_t(kEvery * rate);
                    for (std::size_t at = input.size(); at < clean.size();) {
                        const std::size_t end = std::min(clean.size(), at + every);
                        input.insert(input.end(), clean.begin() + std::ptrdiff_t(at), clean.begin() + std::ptrdiff_t(end));
                        at = end;
                        if (at == clean.size()) break;
                        const std::size_t zeros = delayed ? gap : std::min(gap, clean.size() - at);
                        input.insert(input.end(), zeros, 0.0f);
                        if (!delayed) at += zeros;
                    }
                    EXPECT_NEAR(MedianCents(Listen(input, rate), note.rootHz), cleanMedian, 1.0);
                }
            }
        }
    }
}

// The ear may hear a note only from the middle of its decay on: the player
// turned Listen on as the string rang, or the browser lost the beginning (in
// CI, Chromium's ear was once given only the last 0.4 s of a 2 s note). The
// sound rises from silence as a pluck does, but where a low string's second
// harmonic is the clearer: the nylon low E heard from 0.63 to 0.72 s on read
// its octave, at three windows in a row.
TEST(PitchOnRecordingsTest, NeverShowsAnotherNoteHeardFromMidDecay) {
    for (double rate : {44100.0, 48000.0}) {
        ExpectRecordings(ChosenNotes(rate));
        for (const Recording& note : ChosenNotes(rate)) {
            for (double from = 0.45; from < 0.9; from += 0.015) {
                SCOPED_TRACE(Named(note) + " heard from " + std::to_string(from) + " s");
                const auto start = note.samples.begin() + std::ptrdiff_t(from * rate);
                if (start + std::ptrdiff_t(0.4 * rate) > note.samples.end()) break;
                const std::vector<float> part(start, start + std::ptrdiff_t(0.4 * rate));
                for (const auto& r : Listen(testing_support::WithLeadIn(part, rate), rate)) {
                    if (r.hz == 0.0) continue;
                    ASSERT_LT(std::abs(Cents(r.hz, note.rootHz)), 100.0)
                        << "shown " << r.hz << " Hz at " << r.seconds << " s";
                }
            }
        }
    }
}

// Wherever the pluck falls on the hop grid, the note is shown and nothing
// else is. The nylon E, whose attack rings the A an octave and a fifth
// below, once locked on that A at 7 of 11 placements, then sought only that
// note and never showed the E at all.
TEST(PitchOnRecordingsTest, ShowsTheNoteWhereverThePluckFallsOnTheHopGrid) {
    constexpr double kRate = 48000.0;
    ExpectRecordings(ChosenNotes(kRate));
    for (const Recording& note : ChosenNotes(kRate)) {
        const pitch::Estimator probe(kRate);
        for (std::size_t placement = 0; placement < 8; ++placement) {
            SCOPED_TRACE(Named(note) + ", pluck moved by " + std::to_string(placement) + "/8 of a hop");
            auto samples = testing_support::WithLeadIn(note.samples, kRate);
            samples.insert(samples.begin(), placement * probe.hopSize() / 8, 0.0f);
            const auto shown = Listen(samples, kRate);
            std::size_t right = 0;
            for (const auto& r : shown) {
                if (r.hz == 0.0) continue;
                ASSERT_LT(std::abs(Cents(r.hz, note.rootHz)), 100.0) << "shown " << r.hz << " Hz at " << r.seconds << " s";
                ++right;
            }
            // Shown for at least a quarter of a second.
            EXPECT_GT(right * 128.0 / kRate, 0.25);
        }
    }
}

// The right note is shown soon after the pluck. The goal is 60 ms, which the
// benchmark reports; here 100 ms, which every note meets (the slowest, nylon
// 330 Hz, takes 75 ms) and a listener that locks late or never does not.
TEST(PitchOnRecordingsTest, ShowsTheNoteSoonAfterThePluck) {
    for (double rate : {44100.0, 48000.0}) {
        ExpectRecordings(ChosenNotes(rate));
        for (const Recording& note : ChosenNotes(rate)) {
            SCOPED_TRACE(Named(note));
            const double first = testing_support::FirstRightReading(note, 0.100);
            ASSERT_FALSE(std::isnan(first)) << "no right reading within 100 ms of the pluck";
            EXPECT_GE(first, 0.0) << "a reading before the pluck";
        }
    }
}

// On its steady part a note reads near the root its patch states (the
// recordings themselves are up to 9 cents off it), and the same recording
// played c cents higher reads c cents higher. The goal is a tenth of a cent,
// which the benchmark reports; here half a cent, five times the worst of any
// note at 48 kHz, while a reading a sample's step off is cents off.
TEST(PitchOnRecordingsTest, ReadsTheRootAndAShiftOfTheSteadyPart) {
    constexpr double kRate = 48000.0;
    ExpectRecordings(ChosenNotes(kRate));
    const std::vector<double> cents = {-20.0, -5.0, 5.0, 20.0};
    for (const Recording& note : ChosenNotes(kRate)) {
        SCOPED_TRACE(Named(note));
        const auto read = testing_support::ReadShifted(note, cents);
        ASSERT_FALSE(std::isnan(read.steadyCents)) << "no steady part is shown whole";
        EXPECT_LT(std::abs(read.steadyCents), 15.0);
        ASSERT_EQ(read.moved.size(), cents.size());
        for (std::size_t i = 0; i < cents.size(); ++i)
            EXPECT_NEAR(read.moved[i], cents[i], 0.5) << "shifted by " << cents[i] << " cents";
    }
}

// A string sharp at first and settling: the reading follows it down, never
// more than 3 cents above where the pitch was 100 ms before, nor more than 6
// below where it is (the electric G's readings jump by 4 cents from hop to
// hop). The goal, 100 ms behind within a cent, is the benchmark's.
TEST(PitchOnRecordingsTest, FollowsAStringSettlingAfterThePluck) {
    constexpr double kRate = 44100.0;
    ExpectRecordings(ChosenNotes(kRate));
    const testing_support::Glide glide;
    for (const Recording& note : ChosenNotes(kRate)) {
        SCOPED_TRACE(Named(note));
        const auto followed = testing_support::FollowGlide(note, glide);
        for (const auto& r : followed) {
            EXPECT_LE(r.cents, glide.CentsAt(r.seconds - 0.100) + 3.0) << "at " << r.seconds << " s";
            EXPECT_GE(r.cents, glide.CentsAt(r.seconds) - 6.0) << "at " << r.seconds << " s";
        }
        // The shortest, the bass's low E, is compared on 62 blocks.
        EXPECT_GT(followed.size(), 40u);
    }
}

// Sounds of a room where nobody plays, each a few seconds long.
std::vector<float> RoomSound(double rate, double noiseDb, double humHz, double humDb) {
    std::vector<float> x(static_cast<std::size_t>(3.0 * rate));
    std::mt19937 random(7);
    std::normal_distribution<double> gauss(0.0, std::pow(10.0, noiseDb / 20.0));
    const double hum = std::pow(10.0, humDb / 20.0);
    for (std::size_t i = 0; i < x.size(); ++i) {
        double v = noiseDb > -200.0 ? gauss(random) : 0.0;
        // Mains hum: the line frequency and its harmonics, as a transformer's
        // field or a ground loop brings them, weaker as they go up.
        for (int k = 1; humHz > 0.0 && k <= 8; ++k)
            v += hum / k * std::sin(2.0 * std::numbers::pi * humHz * k * double(i) / rate + k);
        x[i] = float(v);
    }
    return x;
}

TEST(PitchOnRoomSoundTest, SilenceNoiseAndHumShowNothing) {
    struct Case {
        const char* what;
        double noiseDb, humHz, humDb;
    } const cases[] = {
        {"digital silence", -300.0, 0.0, 0.0},
        {"quiet room", -70.0, 0.0, 0.0},
        {"noisy room", -40.0, 0.0, 0.0},
        {"50 Hz hum", -300.0, 50.0, -30.0},
        {"60 Hz hum", -300.0, 60.0, -30.0},
        {"50 Hz hum in a room", -60.0, 50.0, -40.0},
        {"60 Hz loud hum in a room", -60.0, 60.0, -20.0},
    };
    for (double rate : {44100.0, 48000.0}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(int(rate)) + " Hz");
            for (const auto& r : Listen(RoomSound(rate, c.noiseDb, c.humHz, c.humDb), rate))
                ASSERT_EQ(r.hz, 0.0) << "at " << r.seconds << " s";
        }
    }
}

// A note played over the hum is still read as itself, and nothing is shown
// once it has died away into the hum.
TEST(PitchOnRoomSoundTest, ANoteOverHumIsReadAsItself) {
    constexpr double kRate = 44100.0;
    ExpectRecordings(ChosenNotes(kRate));
    const auto hum = RoomSound(kRate, -60.0, 50.0, -40.0);
    for (const Recording& note : ChosenNotes(kRate)) {
        SCOPED_TRACE(note.name);
        auto x = hum;
        const std::size_t at = static_cast<std::size_t>(0.5 * kRate);
        for (std::size_t i = 0; i < note.samples.size() && at + i < x.size(); ++i) x[at + i] += note.samples[i];
        int shown = 0;
        for (const auto& r : Listen(x, kRate)) {
            if (r.hz == 0.0) continue;
            ++shown;
            ASSERT_LT(std::abs(Cents(r.hz, note.rootHz)), 100.0) << "shown " << r.hz << " Hz at " << r.seconds << " s";
        }
        EXPECT_GT(shown, 0);
    }
}

}  // namespace
