#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

// A tone file that must give silence, and how to put it in place.
struct HostileFile {
    std::string name;
    std::function<void(const std::filesystem::path&)> create;
};

// Missing file, empty file, directory, FIFO without a writer, link to
// /dev/zero, 4 GB sparse file, cut-off header, lying chunk sizes, random
// bytes, another audio format.
std::vector<HostileFile> HostileFiles();

// A valid 16-bit mono WAV's bytes: `frames` samples of a sine at 440 Hz.
std::string WaveBytes(int frames);

// A wave file whose header lies about what follows it, or lacks a part.
struct LyingWave {
    std::string name;
    std::string bytes;
};

// WaveBytes(frames) with one lie each: cut short, not RIFF or not WAVE,
// chunk sizes beyond the file, no format or no data chunk, data before the
// format, zero channels, zero rate, empty data.
std::vector<LyingWave> LyingWaves(int frames);

}  // namespace testing_support
