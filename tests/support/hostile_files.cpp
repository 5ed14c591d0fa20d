/*
 * Makes damaged or unsuitable tone files, as bytes in memory and as entries on disk. Both lists
 * start from WaveBytes, which builds a sound file with a fixed 44-byte header. LyingWaves cuts,
 * reorders or overwrites parts of it at known offsets, while HostileFiles pairs each name with a
 * function that puts the file in place when called. The offsets in both lists therefore depend on
 * the header layout in WaveBytes.
 */
#include "support/hostile_files.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <stdexcept>

namespace testing_support {
namespace {

void WriteBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream in a failed state, so this one test covers opening and
    // writing.
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

// Overwrites four bytes, lowest first, and never grows the string: at + 4 must not exceed its
// size. 44100 (0xAC44) becomes 44 AC 00 00.
void PutLe32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

}  // namespace

std::string WaveBytes(int frames) {
    // The zero fill matters: the two-byte fields at 20, 22, 32 and 34 get only their low byte
    // below, and their high byte stays zero.
    std::string bytes(44, '\0');
    bytes.replace(0, 4, "RIFF");
    // The RIFF size leaves out its own first eight bytes, hence 36 and not 44. For 100 frames it
    // is 236, in a file of 244 bytes.
    PutLe32(bytes, 4, static_cast<std::uint32_t>(36 + 2 * frames));
    bytes.replace(8, 8, "WAVEfmt ");
    PutLe32(bytes, 16, 16);
    bytes[20] = 1;  // PCM
    bytes[22] = 1;  // mono
    PutLe32(bytes, 24, 44100);
    // Bytes per second: 44100 frames of two bytes each.
    PutLe32(bytes, 28, 88200);
    bytes[32] = 2;
    bytes[34] = 16;
    bytes.replace(36, 4, "data");
    PutLe32(bytes, 40, static_cast<std::uint32_t>(2 * frames));
    for (int i = 0; i < frames; ++i) {
        const auto s = static_cast<std::int16_t>(16000 * std::sin(2 * 3.141592653589793 * 440 * i / 44100.0));
        bytes += static_cast<char>(s & 0xFF);
        bytes += static_cast<char>((s >> 8) & 0xFF);
    }
    return bytes;
}

namespace {

// Takes the bytes by value, so the caller's good file stays whole for the next lie.
std::string With(std::string bytes, std::size_t at, std::uint32_t value) {
    PutLe32(bytes, at, value);
    return bytes;
}

}  // namespace

std::vector<LyingWave> LyingWaves(int frames) {
    const std::string good = WaveBytes(frames);
    // Bytes 0 to 11, 12 to 35 and 36 to the end. Where a chunk is left out below, the RIFF size is
    // rewritten to fit what remains, so that the missing chunk is the only lie.
    const std::string riff = good.substr(0, 12), format = good.substr(12, 24), data = good.substr(36);
    const auto dataBytes = static_cast<std::uint32_t>(2 * frames);
    return {
        {"empty", ""},
        {"cut inside the RIFF header", good.substr(0, 10)},
        {"cut inside the format chunk", good.substr(0, 30)},
        {"not RIFF", "RIFX" + good.substr(4)},
        {"not WAVE", good.substr(0, 8) + "AVI " + good.substr(12)},
        {"format chunk claims 4 GB", With(good, 16, 0xFFFFFFF0u)},
        {"format chunk too small", With(good, 16, 8)},
        {"data chunk claims more than the file", With(good, 40, dataBytes + 1)},
        {"data chunk claims 4 GB", With(good, 40, 0xFFFFFFF0u)},
        {"no format chunk", With(riff, 4, static_cast<std::uint32_t>(4 + data.size())) + data},
        {"no data chunk", With(riff, 4, 4 + 24) + format},
        {"data before the format", riff + data + format},
        {"no channels", [&] { std::string b = good; b[22] = b[23] = 0; return b; }()},
        {"rate 0", With(good, 24, 0)},
        {"empty data", With(good.substr(0, 44), 40, 0)},
    };
}

std::vector<HostileFile> HostileFiles() {
    using std::filesystem::path;
    // The path must be unused: the missing file relies on it, and neither a FIFO nor a link can be
    // made over an existing entry.
    return {
        {"missing file", [](const path&) {}},
        {"empty file", [](const path& f) { WriteBytes(f, ""); }},
        {"directory", [](const path& f) { std::filesystem::create_directory(f); }},
        {"FIFO without a writer", [](const path& f) { ::mkfifo(f.c_str(), 0644); }},
        {"link to /dev/zero", [](const path& f) { std::filesystem::create_symlink("/dev/zero", f); }},
        {"4 GB sparse file",
         [](const path& f) {
             WriteBytes(f, WaveBytes(0).substr(0, 44));
             // Extends the file to 4294967296 bytes without writing them. The shift needs the wide
             // type, as the result does not fit in 32 bits.
             std::filesystem::resize_file(f, std::uintmax_t{4} << 30);
         }},
        {"header cut off", [](const path& f) { WriteBytes(f, WaveBytes(44100).substr(0, 30)); }},
        {"format chunk claims 4 GB",
         [](const path& f) {
             std::string bytes = WaveBytes(44100);
             PutLe32(bytes, 16, 0xFFFFFFF0u);
             WriteBytes(f, bytes);
         }},
        {"random bytes",
         [](const path& f) {
             // A fixed seed gives the same bytes on every run.
             std::mt19937 random(7);
             std::string bytes(100000, '\0');
             for (char& c : bytes) c = static_cast<char>(random());
             WriteBytes(f, bytes);
         }},
        {"FLAC file",
         [](const path& f) {
             SF_INFO info{};
             info.samplerate = 44100;
             info.channels = 1;
             info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
             SNDFILE* sf = sf_open(f.c_str(), SFM_WRITE, &info);
             std::vector<short> samples(44100);
             // One second of a sine at about 421 Hz: 0.06 radians a sample, times 44100, over 2
             // pi.
             for (std::size_t i = 0; i < samples.size(); ++i)
                 samples[i] = static_cast<short>(16000 * std::sin(0.06 * static_cast<double>(i)));
             sf_write_short(sf, samples.data(), static_cast<sf_count_t>(samples.size()));
             sf_close(sf);
         }},
    };
}

}  // namespace testing_support
