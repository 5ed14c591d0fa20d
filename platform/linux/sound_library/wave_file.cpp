#include "platform/linux/sound_library/wave_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string_view>

namespace platform {
namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// libsndfile reads from memory through these.
struct MemoryReader {
    std::span<const std::byte> bytes;
    sf_count_t position = 0;

    static sf_count_t Length(void* self) { return static_cast<sf_count_t>(As(self).bytes.size()); }
    static sf_count_t Seek(sf_count_t offset, int whence, void* self) {
        MemoryReader& r = As(self);
        const sf_count_t size = static_cast<sf_count_t>(r.bytes.size());
        const sf_count_t base = whence == SEEK_CUR ? r.position : whence == SEEK_END ? size : 0;
        // Clamped so that no seek can move outside the bytes.
        r.position = std::clamp<sf_count_t>(base + std::clamp<sf_count_t>(offset, -size, size), 0, size);
        return r.position;
    }
    static sf_count_t Read(void* out, sf_count_t count, void* self) {
        MemoryReader& r = As(self);
        const sf_count_t left = static_cast<sf_count_t>(r.bytes.size()) - r.position;
        const sf_count_t n = std::clamp<sf_count_t>(count, 0, left);
        if (n > 0) std::memcpy(out, r.bytes.data() + r.position, static_cast<std::size_t>(n));
        r.position += n;
        return n;
    }
    static sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
    static sf_count_t Tell(void* self) { return As(self).position; }

    static MemoryReader& As(void* self) { return *static_cast<MemoryReader*>(self); }
};

// A RIFF file of form WAVE, told by its first twelve bytes. Anything else is
// refused before libsndfile sees it, so that none of its other decoders
// (MP3, FLAC, ...) ever runs on a file from the tone folder.
bool LooksLikeWave(std::span<const std::byte> bytes) {
    const auto at = [&](std::size_t offset, std::string_view tag) {
        return std::memcmp(bytes.data() + offset, tag.data(), tag.size()) == 0;
    };
    return bytes.size() >= 12 && at(0, "RIFF") && at(8, "WAVE");
}

bool IsWave(const SF_INFO& info) {
    const int container = info.format & SF_FORMAT_TYPEMASK;
    return container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX;
}

std::int16_t ToSample(float x) {
    if (std::isnan(x)) return 0;
    return static_cast<std::int16_t>(std::lrintf(std::clamp(x, -1.0f, 1.0f) * 32767.0f));
}

}  // namespace

std::optional<std::vector<std::byte>> ReadToneFile(const std::filesystem::path& file) {
    // Non-blocking, so that a FIFO without a writer or a device cannot hold us up.
    FileDescriptor fd{::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (fd.get() < 0) return std::nullopt;

    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<std::uint64_t>(st.st_size) > kMaxToneFileBytes) {
        return std::nullopt;
    }

    // The file may grow while we read; one byte beyond the limit is enough to refuse it.
    std::vector<std::byte> bytes(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() > kMaxToneFileBytes) return std::nullopt;
            bytes.resize(std::min(bytes.size() * 2, kMaxToneFileBytes + 1));
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    return bytes;
}

std::optional<Pcm> DecodeWave(std::span<const std::byte> bytes) {
    if (!LooksLikeWave(bytes)) return std::nullopt;
    MemoryReader reader{bytes};
    SF_VIRTUAL_IO io{&MemoryReader::Length, &MemoryReader::Seek, &MemoryReader::Read,
                     &MemoryReader::Write, &MemoryReader::Tell};
    SF_INFO info{};
    SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &reader);
    if (sf == nullptr) return std::nullopt;
    struct Closer {
        SNDFILE* sf;
        ~Closer() { sf_close(sf); }
    } closer{sf};

    if (!IsWave(info) || info.channels < 1 || info.channels > 8 || info.samplerate < 1000 ||
        info.samplerate > 384000) {
        return std::nullopt;
    }

    Pcm pcm;
    pcm.sampleRate = info.samplerate;
    pcm.channels = info.channels;
    const auto channels = static_cast<std::size_t>(info.channels);

    // The header's frame count is a claim; no encoding packs more than a few
    // samples into a byte, so the claim is held to what the bytes can carry.
    const std::size_t claimed = info.frames > 0 ? static_cast<std::size_t>(info.frames) * channels : 0;
    pcm.samples.reserve(std::min({claimed, bytes.size() * 8, kMaxToneSamples}));

    constexpr std::size_t kChunkFrames = 4096;
    std::vector<float> chunk(kChunkFrames * channels);
    while (pcm.samples.size() < kMaxToneSamples) {
        const std::size_t room = (kMaxToneSamples - pcm.samples.size()) / channels;
        const sf_count_t want = static_cast<sf_count_t>(std::min(kChunkFrames, room));
        if (want == 0) break;
        const sf_count_t got = sf_readf_float(sf, chunk.data(), want);
        if (got <= 0) break;
        const std::size_t count = static_cast<std::size_t>(got) * channels;
        std::transform(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(count),
                       std::back_inserter(pcm.samples), ToSample);
    }
    if (pcm.samples.empty()) return std::nullopt;
    return pcm;
}

std::optional<Pcm> LoadTone(const std::filesystem::path& file) {
    const auto bytes = ReadToneFile(file);
    if (!bytes) return std::nullopt;
    return DecodeWave(*bytes);
}

}  // namespace platform
