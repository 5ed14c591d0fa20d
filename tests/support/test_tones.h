#pragma once

#include <filesystem>
#include <initializer_list>
#include <utility>

namespace testing_support {

inline constexpr int kTestRate = 44100;

// Writes a 16-bit mono WAV holding sine segments, each (frequency in Hz,
// seconds) in turn, at half of full scale, with short fades against clicks.
void WriteSineWave(const std::filesystem::path& file,
                   std::initializer_list<std::pair<double, double>> segments);

}  // namespace testing_support
