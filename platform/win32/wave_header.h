#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace platform::win32 {

// Reads `size` bytes at `offset` of a file into `out`; false if it cannot.
using ReadAt = std::function<bool(std::uint64_t offset, std::span<std::byte> out)>;

// Whether a file of `fileSize` bytes is a RIFF WAVE file whose chunks all lie
// inside it, with a format chunk of a sane size and a data chunk. Only these
// reach the system's sound call: Wine's, given a header whose sizes lie, can
// hang, and every later tone request waits for it.
bool IsSaneWave(std::uint64_t fileSize, const ReadAt& read);

}  // namespace platform::win32
