/*
 * Forward packs the real samples in pairs into n_/2 complex points, runs the in-place butterflies
 * of Transform, then separates the result into n_/2 + 1 bins. Inverse takes the same steps
 * backwards and scales at the end, since Transform itself never scales. Both overwrite work_, so
 * one object can't run two transforms at once; the tables stay fixed after construction.
 */
#include "pitch/real_fft.h"

#include <bit>
#include <cassert>
#include <cmath>
#include <numbers>
#include <utility>

namespace pitch {

RealFft::RealFft(std::size_t size) : n_(size) {
    assert(size >= 4 && std::has_single_bit(size));
    const std::size_t half = n_ / 2;
    work_.resize(half);
    twiddles_.resize(half / 2);
    for (std::size_t k = 0; k < twiddles_.size(); ++k) {
        const double a = -2.0 * std::numbers::pi * double(k) / double(half);
        twiddles_[k] = {std::cos(a), std::sin(a)};
    }
    // One entry past half - 1, because Forward also needs k = half, where the factor is -1.
    split_.resize(half + 1);
    for (std::size_t k = 0; k <= half; ++k) {
        const double a = -2.0 * std::numbers::pi * double(k) / double(n_);
        split_[k] = {std::cos(a), std::sin(a)};
    }
    bitReverse_.resize(half);
    const int bits = std::countr_zero(half);
    for (std::size_t i = 0; i < half; ++i) {
        std::size_t r = 0;
        // Mirrors the low bits of i: with half = 8, index 1 (001) maps to 4 (100).
        for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1u) << (bits - 1 - b);
        bitReverse_[i] = r;
    }
}

void RealFft::Transform(bool inverse) {
    const std::size_t half = work_.size();
    // The comparison swaps each pair once; a second swap would undo the first.
    for (std::size_t i = 0; i < half; ++i)
        if (i < bitReverse_[i]) std::swap(work_[i], work_[bitReverse_[i]]);
    // On plain doubles: std::complex's operator* checks for infinities on
    // every call, and its aliasing keeps the compiler from holding values in
    // registers; the two together cost several times the arithmetic.
    double* w = reinterpret_cast<double*>(work_.data());
    const double* t = reinterpret_cast<const double*>(twiddles_.data());
    const double sign = inverse ? -1.0 : 1.0;
    for (std::size_t len = 2; len <= half; len *= 2) {
        // Shorter butterflies stride through the same table: with half = 8 and len = 4, step is 2,
        // so k = 1 uses twiddle 2, which is -i.
        const std::size_t step = half / len, span = len / 2;
        for (std::size_t start = 0; start < half; start += len) {
            double* a = w + 2 * start;
            double* b = w + 2 * (start + span);
            for (std::size_t k = 0; k < span; ++k) {
                const double wr = t[2 * k * step], wi = sign * t[2 * k * step + 1];
                const double br = b[2 * k] * wr - b[2 * k + 1] * wi;
                const double bi = b[2 * k] * wi + b[2 * k + 1] * wr;
                const double ar = a[2 * k], ai = a[2 * k + 1];
                a[2 * k] = ar + br;
                a[2 * k + 1] = ai + bi;
                b[2 * k] = ar - br;
                b[2 * k + 1] = ai - bi;
            }
        }
    }
}

void RealFft::Forward(std::span<const double> x, std::span<std::complex<double>> spectrum) {
    assert(x.size() == n_ && spectrum.size() == n_ / 2 + 1);
    const std::size_t half = n_ / 2;
    // Even samples as the real part, odd ones as the imaginary part.
    for (std::size_t i = 0; i < half; ++i) work_[i] = {x[2 * i], x[2 * i + 1]};
    Transform(false);
    // Untangle the two half-length spectra into the one of length n_.
    for (std::size_t k = 0; k <= half; ++k) {
        // Both k = 0 and k = half wrap to work_[0], giving its real part plus and minus its
        // imaginary part.
        const std::complex<double> z = work_[k % half];
        const std::complex<double> zMirror = std::conj(work_[(half - k) % half]);
        const std::complex<double> even = 0.5 * (z + zMirror);
        const std::complex<double> odd = std::complex<double>(0.0, -0.5) * (z - zMirror);
        spectrum[k] = even + split_[k] * odd;
    }
}

void RealFft::Inverse(std::span<const std::complex<double>> spectrum, std::span<double> x) {
    assert(x.size() == n_ && spectrum.size() == n_ / 2 + 1);
    const std::size_t half = n_ / 2;
    for (std::size_t k = 0; k < half; ++k) {
        const std::complex<double> xk = spectrum[k];
        const std::complex<double> xMirror = std::conj(spectrum[half - k]);
        const std::complex<double> even = 0.5 * (xk + xMirror);
        // For a real signal the mirrored bin equals even - split_[k] * odd, so the difference
        // isolates odd once the rotation is undone.
        const std::complex<double> odd = 0.5 * (xk - xMirror) * std::conj(split_[k]);
        work_[k] = even + std::complex<double>(0.0, 1.0) * odd;
    }
    Transform(true);
    // Divides by half, not n_: the 0.5 factors above supply the other 2.
    const double scale = 1.0 / double(half);
    for (std::size_t i = 0; i < half; ++i) {
        x[2 * i] = work_[i].real() * scale;
        x[2 * i + 1] = work_[i].imag() * scale;
    }
}

}  // namespace pitch
