#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/linux/sound_library/wave_file.h"

namespace platform {

// What goes on the stream next: a tone's samples, then a little silence, so
// that the tone's tail has been heard before the stream is put to rest. Knows
// nothing of any server; whole frames only.
class ToneCursor {
public:
    ToneCursor() = default;
    ToneCursor(std::shared_ptr<const Pcm> pcm, std::size_t trailingSilenceBytes);

    // A tone is on: not everything written yet, or not yet heard to its end.
    bool Active() const { return pcm_ != nullptr; }
    bool AllWritten() const { return written_ >= total_; }
    std::size_t Remaining() const { return total_ - written_; }

    // The next piece, at most `limit` bytes (fewer at the end of the samples,
    // where the silence begins); empty once everything is written.
    std::span<const std::uint8_t> Next(std::size_t limit) const;
    // `bytes` of what Next() gave have been written.
    void Advance(std::size_t bytes);

private:
    std::shared_ptr<const Pcm> pcm_;
    std::size_t frameBytes_ = 0;
    std::size_t written_ = 0;
    std::size_t toneBytes_ = 0;
    std::size_t total_ = 0;
};

}  // namespace platform
