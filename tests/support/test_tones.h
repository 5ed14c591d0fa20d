#pragma once

#include <filesystem>
#include <initializer_list>
#include <utility>
#include <vector>

#include "guide/string_catalogue.h"

namespace testing_support {

inline constexpr int kTestRate = 44100;

struct WaveFormat {
    int rate = kTestRate;
    int channels = 1;
};

// Writes a 16-bit WAV holding sine segments, each (frequency in Hz, seconds)
// in turn, at half of full scale, with short fades against clicks; every
// channel the same.
void WriteSineWave(const std::filesystem::path& file,
                   std::initializer_list<std::pair<double, double>> segments, WaveFormat format = {});

// One pitch per string, far enough apart to tell by ear and by filter.
inline const std::vector<double> kStringPitches{300, 370, 450, 530, 620, 710};

// Fills `folder` afresh with the six tone files: string n's is a sine of
// kStringPitches[n - 1] lasting `seconds`.
void WriteStringTones(const std::filesystem::path& folder, double seconds);

// The same six files put in place of whatever bears their names in `folder`;
// everything else in it stays (the Windows program lives in its tone folder).
void ReplaceStringTones(const std::filesystem::path& folder, double seconds);

// String n's tone file in `folder`, by its name in the catalogue.
std::filesystem::path ToneFile(const std::filesystem::path& folder, guide::StringNumber n);

}  // namespace testing_support
