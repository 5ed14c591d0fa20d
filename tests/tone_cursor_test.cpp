// What the sound engine writes next: a tone's samples in order, then its
// trailing silence, in whole frames, never past the end.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/linux/sound_library/tone_cursor.h"

namespace {

using platform::Pcm;
using platform::ToneCursor;

// Samples count up from 1, so a skipped, repeated or swapped one shows in the comparison. Past
// 32767 the cast wraps to negative values, and none of the lengths used here reaches a zero that
// could pass for silence.
std::shared_ptr<const Pcm> Ramp(int channels, int frames) {
    auto pcm = std::make_shared<Pcm>();
    pcm->sampleRate = 44100;
    pcm->channels = channels;
    for (int i = 0; i < frames * channels; ++i) pcm->samples.push_back(static_cast<std::int16_t>(i + 1));
    return pcm;
}

// Everything the cursor gives, `limit` bytes at a time at most.
std::vector<std::uint8_t> Drain(ToneCursor& cursor, std::size_t limit, std::size_t frameBytes) {
    std::vector<std::uint8_t> out;
    while (!cursor.AllWritten()) {
        const auto piece = cursor.Next(limit);
        EXPECT_FALSE(piece.empty()) << "stuck with " << cursor.Remaining() << " bytes to go";
        // EXPECT_FALSE only records the failure; without this break an empty piece would advance
        // by 0 and loop forever.
        if (piece.empty()) break;
        EXPECT_LE(piece.size(), limit);
        EXPECT_EQ(piece.size() % frameBytes, 0u) << "a piece that splits a frame";
        out.insert(out.end(), piece.begin(), piece.end());
        // Next works on a const cursor and only offers bytes; the position moves here, by what was
        // taken.
        cursor.Advance(piece.size());
    }
    EXPECT_TRUE(cursor.Next(limit).empty());
    return out;
}

TEST(ToneCursorTest, GivesTheToneThenItsSilenceInWholeFrames) {
    struct Case {
        int channels, frames;
        std::size_t silence, limit;
    };
    // With 2 channels a frame is 4 bytes, so a limit of 30 allows 28 at most. The third case fits
    // whole under its limit, and the last allows exactly one 12-byte frame.
    for (const Case c : {Case{1, 1000, 200, 64}, Case{2, 999, 101, 30}, Case{1, 50000, 70000, 1 << 20},
                         Case{6, 7, 0, 12}}) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.frames << " frames, limit " << c.limit);
        const auto pcm = Ramp(c.channels, c.frames);
        const std::size_t frameBytes = static_cast<std::size_t>(c.channels) * 2;
        ToneCursor cursor(pcm, c.silence);
        ASSERT_TRUE(cursor.Active());
        const auto out = Drain(cursor, c.limit, frameBytes);

        const std::size_t toneBytes = pcm->samples.size() * 2;
        // Silence is rounded down to whole frames: 999 stereo frames give 3996 bytes, and 101 of
        // silence count as 100, 4096 in all. This must be an ASSERT, as memcmp below reads
        // toneBytes from out.
        ASSERT_EQ(out.size(), toneBytes + c.silence - c.silence % frameBytes);
        EXPECT_EQ(std::memcmp(out.data(), pcm->samples.data(), toneBytes), 0) << "the samples out of order";
        for (std::size_t i = toneBytes; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << "byte " << i;
    }
}

TEST(ToneCursorTest, AdvancesNoFurtherThanTheEnd) {
    ToneCursor cursor(Ramp(1, 10), 4);
    // The cursor holds only 24 bytes, 20 of tone and 4 of silence.
    cursor.Advance(1000);
    EXPECT_TRUE(cursor.AllWritten());
    EXPECT_EQ(cursor.Remaining(), 0u);
    EXPECT_TRUE(cursor.Next(100).empty());
}

TEST(ToneCursorTest, NoToneIsNothingToWrite) {
    // Requested silence alone doesn't make a cursor active. The last tone has zero channels, hence
    // a frame size of zero that can't be divided by.
    for (const ToneCursor& cursor : {ToneCursor{}, ToneCursor(nullptr, 100), ToneCursor(Ramp(0, 0), 100)}) {
        EXPECT_FALSE(cursor.Active());
        EXPECT_TRUE(cursor.Next(100).empty());
    }
}

}  // namespace
