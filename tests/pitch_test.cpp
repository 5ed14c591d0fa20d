// The listener's pitch estimator, on real recorded guitar notes (freepats'
// patches, read at run time) and on what a room offers when nobody plays.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "pitch/open_strings.h"
#include "pitch/pitch_estimator.h"
#include "pitch/real_fft.h"
#include "support/recordings.h"

namespace {

using testing_support::Listen;
using testing_support::Recording;
using testing_support::ShownReading;

constexpr double kRate = 44100.0;
// Silence before each note, as a microphone hears the room before a pluck.
constexpr double kLeadIn = 0.25;
using testing_support::kSteadyAfter;
using testing_support::kSteadyLonger;
using testing_support::kSteadySeconds;
using testing_support::MeanCents;
using testing_support::SteadyPart;

double Cents(double hz, double reference) { return pitch::CentsBetween(hz, reference); }

std::vector<float> WithLeadIn(const std::vector<float>& note, double rate) {
    std::vector<float> x(static_cast<std::size_t>(kLeadIn * rate), 0.0f);
    x.insert(x.end(), note.begin(), note.end());
    return x;
}

// The recorded notes, read once for all the tests at each rate.
const std::vector<Recording>& Notes(double rate) {
    static std::vector<Recording> at44 = testing_support::GuitarNotes(44100.0);
    static std::vector<Recording> at48 = testing_support::GuitarNotes(48000.0);
    return rate == 44100.0 ? at44 : at48;
}

void ExpectRecordings(double rate) {
    ASSERT_FALSE(Notes(rate).empty()) << "freepats is not installed in " << testing_support::FreepatsFolder();
}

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
// played: an octave, a fifth or a neighbouring string is a semitone or more off.
TEST(PitchOnRecordingsTest, NeverShowsAnotherNoteFromAttackToDecay) {
    for (double rate : {44100.0, 48000.0}) {
        ExpectRecordings(rate);
        for (const Recording& note : Notes(rate)) {
            SCOPED_TRACE(note.name + " at " + std::to_string(int(rate)) + " Hz");
            int shown = 0;
            for (const auto& r : Listen(WithLeadIn(note.samples, rate), rate)) {
                if (r.hz == 0.0) continue;
                ++shown;
                ASSERT_LT(std::abs(Cents(r.hz, note.rootHz)), 100.0) << "shown " << r.hz << " Hz at " << r.seconds << " s";
            }
            EXPECT_GT(shown, 0);
        }
    }
}

// The right note is shown within 60 ms of the pluck on every string.
TEST(PitchOnRecordingsTest, ShowsTheNoteWithin60MsOfThePluck) {
    for (double rate : {44100.0, 48000.0}) {
        ExpectRecordings(rate);
        for (const Recording& note : Notes(rate)) {
            SCOPED_TRACE(note.name + " at " + std::to_string(int(rate)) + " Hz");
            // Only the attack is needed: the note up to a little past the deadline.
            const double pluck = testing_support::OnsetSeconds(note.samples, rate);
            const auto end = std::min(note.samples.size(), static_cast<std::size_t>((pluck + 0.1) * rate));
            const auto x = WithLeadIn({note.samples.begin(), note.samples.begin() + std::ptrdiff_t(end)}, rate);
            const double onset = testing_support::OnsetSeconds(x, rate);
            double first = -1.0;
            for (const auto& r : Listen(x, rate)) {
                if (r.hz > 0.0 && std::abs(Cents(r.hz, note.rootHz)) < 50.0) {
                    first = r.seconds;
                    break;
                }
            }
            ASSERT_GE(first, onset) << "no reading, or one before the pluck";
            EXPECT_LE(first - onset, 0.060);
        }
    }
}

// The same recording played c cents higher reads c cents higher on its
// steady part, to a tenth of a cent.
TEST(PitchOnRecordingsTest, ReadsAShiftedRecordingShiftedByAsMuch) {
    ExpectRecordings(kRate);
    for (const Recording& note : Notes(kRate)) {
        SCOPED_TRACE(note.name);
        const double onset = testing_support::OnsetSeconds(note.samples, kRate);
        // Only as much as the steady part needs, so that the shifts are quick.
        const auto end = std::min(note.samples.size(),
                                  static_cast<std::size_t>((onset + kSteadyLonger + kSteadySeconds + 0.1) * kRate));
        const std::vector<float> excerpt(note.samples.begin(), note.samples.begin() + std::ptrdiff_t(end));
        const auto plain = Listen(WithLeadIn(excerpt, kRate), kRate);
        const auto [from, to] = SteadyPart(plain, kLeadIn + onset);
        ASSERT_GT(to, from) << "no steady part is shown whole";
        const double base = MeanCents(plain, from, to, note.rootHz);
        ASSERT_FALSE(std::isnan(base)) << "the steady part is not shown";
        for (double c : {-20.0, -5.0, -1.0, 1.0, 5.0, 20.0}) {
            const double speed = std::exp2(c / 1200.0);
            const auto shifted = Listen(WithLeadIn(testing_support::Resample(excerpt, kRate, kRate, speed), kRate), kRate);
            // The shifted note's steady part comes that much sooner.
            const double reading = MeanCents(shifted, kLeadIn + (from - kLeadIn) / speed, kLeadIn + (to - kLeadIn) / speed,
                                             note.rootHz);
            EXPECT_NEAR(reading - base, c, 0.1) << "shifted by " << c << " cents";
        }
    }
}

// A string sharp at first and settling: the reading follows, never further
// behind than where the pitch was 100 ms before.
TEST(PitchOnRecordingsTest, FollowsADriftWithinATenthOfASecond) {
    ExpectRecordings(kRate);
    constexpr double kGlideFrom = 30.0, kGlideStart = 0.2, kGlideSeconds = 0.3;
    for (const Recording& note : Notes(kRate)) {
        SCOPED_TRACE(note.name);
        // Only as much as the glide and a little after it need.
        const auto end = std::min(note.samples.size(),
                                  static_cast<std::size_t>((kGlideStart + kGlideSeconds + 0.4) * kRate));
        const std::vector<float> excerpt(note.samples.begin(), note.samples.begin() + std::ptrdiff_t(end));
        const auto plain = Listen(WithLeadIn(excerpt, kRate), kRate);
        // The glide starts after the lead-in: its times are those of the output.
        const auto gliding = Listen(WithLeadIn(testing_support::ResampleGliding(excerpt, kRate, kRate, kGlideFrom,
                                                                                 0.0, kGlideStart, kGlideSeconds),
                                               kRate),
                                    kRate);
        auto glide = [&](double seconds) {
            const double done = std::clamp((seconds - kLeadIn - kGlideStart) / kGlideSeconds, 0.0, 1.0);
            return kGlideFrom * (1.0 - done);
        };
        // Playing faster brings the note's own drift sooner: each gliding block
        // is compared with the plain block that was playing the same moment
        // of the recording, found by adding up the speed.
        const double block = gliding.front().seconds;
        double source = 0.0;
        int compared = 0;
        for (const ShownReading& r : gliding) {
            const double t = r.seconds;
            source += t <= kLeadIn ? block : block * std::exp2(glide(t) / 1200.0);
            const auto i = static_cast<std::size_t>(std::lround(source / block)) - 1;
            if (i >= plain.size()) break;
            if (t < kLeadIn + kGlideStart || t > kLeadIn + kGlideStart + kGlideSeconds + 0.2) continue;
            if (plain[i].hz == 0.0 || r.hz == 0.0) continue;
            ++compared;
            // The note's own drift is in both readings; the glide only in one.
            const double difference = Cents(r.hz, plain[i].hz);
            EXPECT_LE(difference, glide(t - 0.100) + 1.0) << "at " << t << " s";
            EXPECT_GE(difference, glide(t) - 1.0) << "at " << t << " s";
        }
        EXPECT_GT(compared, 20);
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
    ExpectRecordings(kRate);
    const auto hum = RoomSound(kRate, -60.0, 50.0, -40.0);
    for (const Recording& note : Notes(kRate)) {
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
