#include "platform/win32/wave_header.h"

#include <array>
#include <cstring>

namespace platform::win32 {
namespace {

constexpr std::uint64_t kRiffHeader = 12;
constexpr std::uint64_t kChunkHeader = 8;
// PCMWAVEFORMAT is 16 bytes; WAVEFORMATEXTENSIBLE 40; nothing real is larger than this.
constexpr std::uint32_t kSmallestFormat = 16;
constexpr std::uint32_t kLargestFormat = 1024;
// A tone file has three or four chunks; a file with hundreds is not a tone.
constexpr int kMostChunks = 64;

std::uint32_t Le32(const std::byte* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t Le16(const std::byte* p) {
    return static_cast<std::uint16_t>(static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8);
}

bool Is(const std::byte* p, const char (&tag)[5]) { return std::memcmp(p, tag, 4) == 0; }

}  // namespace

bool IsSaneWave(std::uint64_t fileSize, const ReadAt& read) {
    std::array<std::byte, kRiffHeader> riff{};
    if (fileSize < kRiffHeader || !read(0, riff)) return false;
    if (!Is(riff.data(), "RIFF") || !Is(riff.data() + 8, "WAVE")) return false;

    bool format = false;
    std::uint64_t at = kRiffHeader;
    for (int i = 0; i < kMostChunks && at + kChunkHeader <= fileSize; ++i) {
        std::array<std::byte, kChunkHeader> chunk{};
        if (!read(at, chunk)) return false;
        const std::uint32_t size = Le32(chunk.data() + 4);
        const std::uint64_t body = at + kChunkHeader;
        if (size > fileSize - body) return false;  // a chunk that claims more than the file holds

        if (Is(chunk.data(), "fmt ")) {
            if (size < kSmallestFormat || size > kLargestFormat) return false;
            std::array<std::byte, kSmallestFormat> fmt{};
            if (!read(body, fmt)) return false;
            const std::uint16_t channels = Le16(fmt.data() + 2);
            const std::uint32_t rate = Le32(fmt.data() + 4);
            const std::uint16_t blockAlign = Le16(fmt.data() + 12);
            if (channels == 0 || rate == 0 || blockAlign == 0) return false;
            format = true;
        } else if (Is(chunk.data(), "data")) {
            return format && size > 0;
        }
        at = body + size + (size & 1);  // chunks are padded to an even size
    }
    return false;
}

}  // namespace platform::win32
