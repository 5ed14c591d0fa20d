/*
 * Hands out a tone and then its trailing silence in pieces, for a caller that alternates Next and
 * Advance. Next moves nothing, so without Advance it gives the same piece again. A null tone, or
 * one without channels, leaves the cursor inactive with nothing to write.
 */
#include "platform/linux/sound_library/tone_cursor.h"

#include <algorithm>
#include <array>

namespace platform {
namespace {

// The silence is handed out from here, a piece at a time.
const std::array<std::uint8_t, 64 * 1024> kSilence{};

}  // namespace

ToneCursor::ToneCursor(std::shared_ptr<const Pcm> pcm, std::size_t trailingSilenceBytes)
    : pcm_(std::move(pcm)) {
    if (!pcm_ || pcm_->channels <= 0) {
        pcm_.reset();
        return;
    }
    frameBytes_ = static_cast<std::size_t>(pcm_->channels) * sizeof(std::int16_t);
    toneBytes_ = pcm_->frames() * frameBytes_;
    // Silence is rounded down to whole frames: in 16-bit stereo, 1002 bytes become 1000.
    total_ = toneBytes_ + trailingSilenceBytes - trailingSilenceBytes % frameBytes_;
}

std::span<const std::uint8_t> ToneCursor::Next(std::size_t limit) const {
    if (!pcm_ || written_ >= total_) return {};
    std::size_t count = std::min(limit, total_ - written_);
    const std::uint8_t* data = nullptr;
    if (written_ < toneBytes_) {
        count = std::min(count, toneBytes_ - written_);
        data = reinterpret_cast<const std::uint8_t*>(pcm_->samples.data()) + written_;
    } else {
        count = std::min(count, kSilence.size());
        data = kSilence.data();
    }
    // A limit smaller than one frame gives an empty span even though bytes remain.
    count -= count % frameBytes_;
    return {data, count};
}

void ToneCursor::Advance(std::size_t bytes) { written_ = std::min(total_, written_ + bytes); }

}  // namespace platform
