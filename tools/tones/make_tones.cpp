// make-tones OUTPUT_DIR
//
// Writes the six reference tones the tuner plays, one per open string in
// standard tuning (A = 440 Hz, equal temperament), as 44.1 kHz 16-bit mono WAV,
// each under its name in the string catalogue. Then it lists those names in
// OUTPUT_DIR/tones.txt, one a line from the 1st string to the 6th: the
// install, the installers and the tests take the names from there.
//
// Each tone is a plucked string built from its partials. Every partial is an
// exact whole multiple of the fundamental, so the pitch heard is the
// fundamental itself: a real string's stiffness would sharpen the upper
// partials, and a tuning reference should not carry that. What makes it sound
// plucked is kept:
//  - partial amplitudes of a string plucked over the sound hole, two ninths
//    of the way from the bridge (sin(k*pi*b)/k, the force an ideal pluck puts
//    on the bridge), softened above a few kHz as a pick's width does;
//  - losses that grow with the square of frequency, so the bright attack
//    mellows while the low partials ring on;
//  - a quick first decay as the body takes energy, then a long ring;
//  - a short burst of pick noise.
// Every tone is matched to the same K-weighted loudness (ITU-R BS.1770, over
// the first second, see k_weighting.h), then all six get one common gain that
// puts their peaks around -3 dBFS. Output is the same on every run: the noise
// comes from a fixed-seed generator of our own, not from the library's.

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "guide/string_catalogue.h"
#include "tools/tones/k_weighting.h"

namespace {

namespace fs = std::filesystem;
using std::numbers::pi;

constexpr int kRate = 44100;
constexpr double kSeconds = 6.0;
constexpr double kAttackSeconds = 0.004;  // long enough to be no click, short enough to stay a pluck
constexpr double kFadeSeconds = 0.4;      // the tail is faint by then; this only brings it to zero
constexpr double kPeakDbfs = -3.0;

// The note of each open string, 1st string (high E) to 6th (low E).
constexpr std::array<int, guide::kStringCount> kMidiNotes{
    64,  // E4
    59,  // B3
    55,  // G3
    50,  // D3
    45,  // A2
    40,  // E2
};

std::string_view ToneFile(std::size_t stringIndex) {
    return guide::LookUpString(static_cast<guide::StringNumber>(stringIndex + 1)).toneFile;
}

double EqualTemperedHz(int midiNote) { return 440.0 * std::exp2((midiNote - 69) / 12.0); }

// xorshift64*: small, and the same numbers on every platform and library.
class Noise {
public:
    explicit Noise(std::uint64_t seed) : state_(seed) {}
    // Uniform in [-1, 1).
    double Next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        const std::uint64_t r = state_ * 0x2545F4914F6CDD1DULL;
        return static_cast<double>(r >> 11) * 0x1.0p-52 - 1.0;
    }

private:
    std::uint64_t state_;
};

// Gain of the start ramp and end fade (raised cosines); exactly zero at the
// first and last sample.
double EdgeGain(std::size_t n, std::size_t frames) {
    const auto ramp = [](double t) { return t >= 1 ? 1.0 : std::pow(std::sin(0.5 * pi * t), 2); };
    const double attack = static_cast<double>(n) / (kAttackSeconds * kRate);
    const double fade = static_cast<double>(frames - 1 - n) / (kFadeSeconds * kRate);
    return ramp(attack) * ramp(fade);
}

std::vector<double> PluckedString(double fundamental, std::size_t frames, std::uint64_t seed) {
    constexpr double kPluckPoint = 2.0 / 9.0;  // from the bridge, as a fraction of the string
    constexpr double kPickSoftness = 3500;     // Hz where the pick's width starts to tell
    constexpr double kHighestPartial = 12000;  // Hz; above this a pluck has nothing left to hear
    // Decay rate of a partial at f Hz: kLossFlat + kLossSquare * f^2 (1/s). A low
    // E rings about eleven seconds to -60 dB; by 2 kHz a partial lasts about one.
    constexpr double kLossFlat = 0.6;
    constexpr double kLossSquare = 1.5e-6;
    // Share of each partial that goes in the quick first decay, and how much quicker.
    constexpr double kPromptShare = 0.45;
    constexpr double kPromptFactor = 5.0;

    std::vector<double> out(frames, 0.0);
    for (int k = 1; k * fundamental < kHighestPartial; ++k) {
        const double f = k * fundamental;
        const double amplitude =
            std::sin(k * pi * kPluckPoint) / k / std::sqrt(1 + (f / kPickSoftness) * (f / kPickSoftness));
        const double loss = kLossFlat + kLossSquare * f * f;
        const double omega = 2 * pi * f / kRate;
        // Each part of the partial is a complex phasor that turns by omega and
        // shrinks by its decay at every sample; its real part is the sound.
        const double slowShrink = std::exp(-loss / kRate);
        const double promptShrink = std::exp(-kPromptFactor * loss / kRate);
        const double c = std::cos(omega);
        const double s = std::sin(omega);
        double slowRe = (1 - kPromptShare) * amplitude, slowIm = 0;
        double promptRe = kPromptShare * amplitude, promptIm = 0;
        // Stop once the partial is far below the last bit of 16-bit sound; going
        // on would only crawl through denormal numbers.
        const double audible = std::log(std::abs(amplitude) / 1e-9) / loss * kRate;
        const auto end = std::min(frames, static_cast<std::size_t>(std::max(0.0, audible)));
        for (std::size_t n = 0; n < end; ++n) {
            out[n] += slowRe + promptRe;
            const double sr = slowShrink * (slowRe * c - slowIm * s);
            slowIm = slowShrink * (slowRe * s + slowIm * c);
            slowRe = sr;
            const double pr = promptShrink * (promptRe * c - promptIm * s);
            promptIm = promptShrink * (promptRe * s + promptIm * c);
            promptRe = pr;
        }
    }

    // The pick leaving the string: a few milliseconds of softened noise, well under the tone.
    Noise noise(seed);
    double lowPassed = 0;
    const double smoothing = std::exp(-2 * pi * 3000.0 / kRate);
    const auto burst = static_cast<std::size_t>(0.03 * kRate);
    for (std::size_t n = 0; n < std::min(burst, frames); ++n) {
        lowPassed = (1 - smoothing) * noise.Next() + smoothing * lowPassed;
        out[n] += 0.25 * lowPassed * std::exp(-static_cast<double>(n) / (0.003 * kRate));
    }

    for (std::size_t n = 0; n < frames; ++n) out[n] *= EdgeGain(n, frames);
    return out;
}

double Peak(const std::vector<double>& samples) {
    double peak = 0;
    for (double s : samples) peak = std::max(peak, std::abs(s));
    return peak;
}

double FirstSecondLoudness(const std::vector<double>& samples) {
    const std::span<const double> first(samples.data(), std::min<std::size_t>(samples.size(), kRate));
    return fretloom::loudness::Lufs(fretloom::loudness::KWeightedMeanSquare(first, kRate));
}

// To 16 bits with triangular dither, the dither following the edge gain so the
// ends stay exactly zero.
std::vector<short> ToPcm16(const std::vector<double>& samples, std::uint64_t seed) {
    Noise dither(seed);
    std::vector<short> pcm(samples.size());
    for (std::size_t n = 0; n < samples.size(); ++n) {
        const double tpdf = 0.5 * (dither.Next() + dither.Next());
        const double value = std::round(samples[n] * 32768.0 + tpdf * EdgeGain(n, samples.size()));
        pcm[n] = static_cast<short>(std::clamp(value, -32768.0, 32767.0));
    }
    return pcm;
}

// Written aside and renamed, so an interrupted run never leaves half a file.
bool RenameFinished(const fs::path& partial, const fs::path& file) {
    std::error_code error;
    fs::rename(partial, file, error);
    if (error) {
        std::fprintf(stderr, "make-tones: cannot rename to %s: %s\n", file.c_str(), error.message().c_str());
        return false;
    }
    return true;
}

bool WriteWave(const fs::path& file, const std::vector<short>& pcm) {
    const fs::path partial = file.string() + ".part";
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* sf = sf_open(partial.c_str(), SFM_WRITE, &info);
    if (sf == nullptr) {
        std::fprintf(stderr, "make-tones: cannot write %s: %s\n", partial.c_str(), sf_strerror(nullptr));
        return false;
    }
    const auto count = static_cast<sf_count_t>(pcm.size());
    const bool complete = sf_write_short(sf, pcm.data(), count) == count;
    if (sf_close(sf) != 0 || !complete) {
        std::fprintf(stderr, "make-tones: writing %s failed\n", partial.c_str());
        return false;
    }
    return RenameFinished(partial, file);
}

// Written last: the build takes a fresh list for all six tones made.
bool WriteList(const fs::path& file) {
    const fs::path partial = file.string() + ".part";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        for (std::size_t i = 0; i < kMidiNotes.size(); ++i) out << ToneFile(i) << '\n';
        if (!out.flush()) {
            std::fprintf(stderr, "make-tones: cannot write %s\n", partial.c_str());
            return false;
        }
    }
    return RenameFinished(partial, file);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-tones OUTPUT_DIR\n");
        return 2;
    }
    const fs::path dir = argv[1];
    std::error_code error;
    fs::create_directories(dir, error);
    if (error) {
        std::fprintf(stderr, "make-tones: cannot create %s: %s\n", dir.c_str(), error.message().c_str());
        return 1;
    }

    const auto frames = static_cast<std::size_t>(kSeconds * kRate);
    std::array<std::vector<double>, kMidiNotes.size()> tones;
    for (std::size_t i = 0; i < kMidiNotes.size(); ++i) {
        tones[i] = PluckedString(EqualTemperedHz(kMidiNotes[i]), frames, 0x5EED0000u + i);
    }

    // Same loudness for all: bring each to the loudness of the first.
    const double target = FirstSecondLoudness(tones[0]);
    std::array<double, kMidiNotes.size()> peaks{};
    for (std::size_t i = 0; i < kMidiNotes.size(); ++i) {
        const double gain = std::pow(10.0, (target - FirstSecondLoudness(tones[i])) / 20.0);
        for (double& s : tones[i]) s *= gain;
        peaks[i] = 20 * std::log10(Peak(tones[i]));
    }
    // One gain for all six, centring their peaks on the level we want.
    const auto [lowest, highest] = std::minmax_element(peaks.begin(), peaks.end());
    const double common = std::pow(10.0, (kPeakDbfs - 0.5 * (*lowest + *highest)) / 20.0);
    // Equal loudness leaves the peaks where each timbre puts them; they must
    // stay close enough for all to sit near that level.
    if (*highest - *lowest > 2.0) {
        std::fprintf(stderr, "make-tones: at equal loudness the peaks spread over %.2f dB\n", *highest - *lowest);
        return 1;
    }

    for (std::size_t i = 0; i < kMidiNotes.size(); ++i) {
        for (double& s : tones[i]) s *= common;
        if (!WriteWave(dir / ToneFile(i), ToPcm16(tones[i], 0xD1CE0000u + i))) return 1;
    }
    return WriteList(dir / "tones.txt") ? 0 : 1;
}
