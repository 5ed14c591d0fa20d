// The check that keeps lying wave headers from the Windows sound call. It is
// plain C++, so it runs here on the files the Linux tests also feed the tuner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/win32/wave_header.h"
#include "support/hostile_files.h"
#include "support/test_tones.h"

namespace {

namespace fs = std::filesystem;
using platform::win32::IsSaneWave;
using testing_support::WaveBytes;

// Presents a string as a file to IsSaneWave: the check gets the total size and a callback that
// copies out.size() bytes from a given offset, or returns false without copying when they are not
// all there.
bool IsSane(const std::string& bytes) {
    return IsSaneWave(bytes.size(), [&](std::uint64_t offset, std::span<std::byte> out) {
        // Subtracting only after the offset is known to fit keeps the unsigned arithmetic from
        // wrapping. With 44 bytes, offset 40 leaves 4, so a request for 8 is refused.
        if (offset > bytes.size() || out.size() > bytes.size() - offset) return false;
        std::memcpy(out.data(), bytes.data() + offset, out.size());
        return true;
    });
}

// A file that cannot be opened comes back as an empty string, not as an error.
std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(WaveHeader, TakesTheTonesTheTunerPlays) {
    // The process id keeps test processes running at the same time out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("fretloom-wave-header-" + std::to_string(::getpid()));
    testing_support::WriteStringTones(folder, 0.5);
    for (const auto& entry : fs::directory_iterator(folder)) EXPECT_TRUE(IsSane(Read(entry.path()))) << entry.path();
    for (const char* tone : {"E3.wav", "B2.wav", "G2.wav", "D.wav", "A.wav", "E.wav"}) {
        const fs::path generated = fs::path(FRETLOOM_GENERATED_TONE_DIR) / tone;
        EXPECT_TRUE(IsSane(Read(generated))) << generated;
    }
    fs::remove_all(folder);
}

TEST(WaveHeader, SkipsUnknownChunksAndTheirPaddingByte) {
    // The explicit length 12 below is needed because the chunk holds zero bytes: without it the
    // string would end after "LIST\x03".
    std::string bytes = WaveBytes(100);
    // A 3-byte "LIST" chunk, padded to 4, between the format and the data.
    bytes.insert(36, std::string("LIST\x03\0\0\0abc\0", 12));
    EXPECT_TRUE(IsSane(bytes));
}

TEST(WaveHeader, RefusesHeadersThatLieOrLack) {
    for (const auto& lying : testing_support::LyingWaves(100)) EXPECT_FALSE(IsSane(lying.bytes)) << lying.name;
}

TEST(WaveHeader, RefusesTheHostileFilesThatAFolderOfWindowsCanHold) {
    const fs::path folder = fs::temp_directory_path() / ("fretloom-wave-hostile-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    for (const auto& hostile : testing_support::HostileFiles()) {
        const fs::path file = folder / "tone.wav";
        fs::remove_all(file);
        hostile.create(file);
        // This must come before the open, since opening a FIFO for reading blocks until a writer
        // appears. Links are followed, so one to a regular file is still checked.
        if (!fs::is_regular_file(file)) continue;  // missing, directory, FIFO: no file to read
        const std::uint64_t size = fs::file_size(file);
        std::ifstream in(file, std::ios::binary);
        const bool sane = IsSaneWave(size, [&](std::uint64_t offset, std::span<std::byte> out) {
            // A read past the end leaves the stream failed, and seekg then does nothing; clearing
            // lets the next request start afresh.
            in.clear();
            in.seekg(static_cast<std::streamoff>(offset));
            in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
            // A short read counts as a failure, as in IsSane.
            return static_cast<std::size_t>(in.gcount()) == out.size();
        });
        EXPECT_FALSE(sane) << hostile.name;
    }
    fs::remove_all(folder);
}

}  // namespace
