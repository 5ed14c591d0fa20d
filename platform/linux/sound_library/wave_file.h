#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace platform {

// A tone ready to play: interleaved signed 16-bit samples.
struct Pcm {
    int sampleRate = 0;
    int channels = 0;
    std::vector<std::int16_t> samples;

    std::size_t frames() const { return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0; }
};

// Tones are a few megabytes; a file larger than this is refused unread.
inline constexpr std::size_t kMaxToneFileBytes = 64u << 20;
// Decoding stops here, whatever a compressed file claims to expand to (about six
// minutes of CD-quality stereo).
inline constexpr std::size_t kMaxToneSamples = 32u << 20;

// The whole file, read without ever waiting on a writer or a device: only
// regular files of at most kMaxToneFileBytes are read, anything else is refused.
std::optional<std::vector<std::byte>> ReadToneFile(const std::filesystem::path& file);

// Decodes the bytes of a RIFF WAVE file of any encoding libsndfile reads.
// Anything else, or a wave with no sound in it, gives nothing.
std::optional<Pcm> DecodeWave(std::span<const std::byte> bytes);

// ReadToneFile followed by DecodeWave.
std::optional<Pcm> LoadTone(const std::filesystem::path& file);

}  // namespace platform
