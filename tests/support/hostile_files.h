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

}  // namespace testing_support
