#pragma once

// The loudness the reference tones are matched by: the K-weighted mean square
// of ITU-R BS.1770 over one block. K-weighting is a high shelf of about +4 dB
// above 1.7 kHz (the head's effect on what reaches the ear) followed by a high
// pass near 38 Hz (the ear's falling sensitivity to low notes). The filters are
// designed here from the analogue parameters the recommendation's 48 kHz
// coefficients come from, so they hold at any sample rate.

#include <array>
#include <cmath>
#include <numbers>
#include <span>

namespace fretloom::loudness {

// One second-order section, a0 normalised to 1.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

// Both sections through the bilinear transform, K = tan(pi * f0 / rate); at
// 48 kHz these give the recommendation's coefficients to about 1e-14.
inline Biquad HighShelf(double rate) {
    constexpr double kCorner = 1681.974450955533;
    constexpr double kGainDb = 3.999843853973347;
    constexpr double kQ = 0.7071752369554196;
    constexpr double kBandExponent = 0.4996667741545416;
    const double k = std::tan(std::numbers::pi * kCorner / rate);
    const double vh = std::pow(10.0, kGainDb / 20.0);
    const double vb = std::pow(vh, kBandExponent);
    const double a0 = 1 + k / kQ + k * k;
    return {(vh + vb * k / kQ + k * k) / a0, 2 * (k * k - vh) / a0, (vh - vb * k / kQ + k * k) / a0,
            2 * (k * k - 1) / a0, (1 - k / kQ + k * k) / a0};
}

// The recommendation keeps the high pass's numerator at 1, -2, 1.
inline Biquad HighPass(double rate) {
    constexpr double kCorner = 38.13547087602444;
    constexpr double kQ = 0.5003270373238773;
    const double k = std::tan(std::numbers::pi * kCorner / rate);
    const double a0 = 1 + k / kQ + k * k;
    return {1, -2, 1, 2 * (k * k - 1) / a0, (1 - k / kQ + k * k) / a0};
}

inline std::array<Biquad, 2> KWeighting(double rate) { return {HighShelf(rate), HighPass(rate)}; }

// Mean square of `samples` (full scale = 1) after K-weighting, filters starting at rest.
inline double KWeightedMeanSquare(std::span<const double> samples, double rate) {
    if (samples.empty()) return 0;
    const auto filters = KWeighting(rate);
    std::array<std::array<double, 2>, 2> state{};  // transposed direct form II
    double sum = 0;
    for (double x : samples) {
        for (std::size_t i = 0; i < filters.size(); ++i) {
            const Biquad& f = filters[i];
            auto& z = state[i];
            const double y = f.b0 * x + z[0];
            z[0] = f.b1 * x - f.a1 * y + z[1];
            z[1] = f.b2 * x - f.a2 * y;
            x = y;
        }
        sum += x * x;
    }
    return sum / static_cast<double>(samples.size());
}

// The recommendation's loudness scale: LUFS for one mono channel.
inline double Lufs(double kWeightedMeanSquare) { return -0.691 + 10 * std::log10(kWeightedMeanSquare); }

}  // namespace fretloom::loudness
