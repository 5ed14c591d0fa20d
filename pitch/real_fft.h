#pragma once

#include <complex>
#include <cstddef>
#include <span>
#include <vector>

namespace pitch {

// A radix-2 FFT of real data, done as a complex FFT of half the length so that
// the autocorrelation costs half what a plain complex transform would. Its
// tables are made once, at construction; the transforms allocate nothing.
class RealFft {
public:
    explicit RealFft(std::size_t size);  // a power of two, at least 4

    std::size_t size() const { return n_; }

    // x: size() samples in; spectrum: size()/2 + 1 bins out.
    void Forward(std::span<const double> x, std::span<std::complex<double>> spectrum);
    // spectrum: size()/2 + 1 bins of a real signal in; x: size() samples out,
    // scaled by 1/size() so that Inverse(Forward(x)) is x.
    void Inverse(std::span<const std::complex<double>> spectrum, std::span<double> x);

private:
    void Transform(bool inverse);

    std::size_t n_;
    std::vector<std::complex<double>> work_;      // n_/2 points
    std::vector<std::complex<double>> twiddles_;  // e^{-2 pi i k / (n_/2)}, k < n_/4
    std::vector<std::complex<double>> split_;     // e^{-2 pi i k / n_}, k <= n_/2
    std::vector<std::size_t> bitReverse_;
};

}  // namespace pitch
