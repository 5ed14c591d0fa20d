// The functions the page's audio worklet calls in fretloom-listen.wasm, built
// natively: the worklet's way of feeding (128-sample blocks through the
// module's input buffer) must read a note as the estimator itself does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "pitch/open_strings.h"
#include "pitch/pitch_estimator.h"
#include "pitch/web/listen_abi.h"
#include "support/recordings.h"

namespace {

using testing_support::GuitarNotes;

TEST(ListenAbi, RefusesARateItCannotListenAt) {
    // Checked before anything is made, so these leave the listener unmade.
    for (const double rate : {0.0, -48000.0, 1000.0, std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(fretloom_listen_create(rate)) << rate;
    }
    EXPECT_EQ(fretloom_listen_feed(128), 0.0);
    EXPECT_EQ(fretloom_listen_hop(), 0u);
}

TEST(ListenAbi, BlocksThroughTheInputBufferReadAsTheEstimatorDoes) {
    constexpr double kRate = 48000.0;
    const auto notes = GuitarNotes(kRate, {"024_Nylon_Guitar@110Hz"});
    if (notes.empty()) GTEST_SKIP() << "freepats is not installed";
    const auto note = testing_support::WithLeadIn(notes.front().samples, kRate);

    ASSERT_TRUE(fretloom_listen_create(kRate));
    ASSERT_GE(fretloom_listen_capacity(), 128u);
    pitch::Estimator direct(kRate);
    EXPECT_EQ(fretloom_listen_hop(), direct.hopSize());
    int heard = 0;
    for (std::size_t at = 0; at + 128 <= note.size(); at += 128) {
        std::memcpy(fretloom_listen_input(), note.data() + at, 128 * sizeof(float));
        const double hz = fretloom_listen_feed(128);
        direct.Feed({note.data() + at, 128});
        ASSERT_EQ(hz, direct.Latest().hz) << "at sample " << at;
        if (hz > 0.0) {
            ++heard;
            EXPECT_LT(std::abs(pitch::CentsBetween(hz, 110.0)), 50.0) << "at sample " << at;
        }
    }
    EXPECT_GT(heard, 100);
    // More than the buffer holds is refused, not read past its end.
    EXPECT_EQ(fretloom_listen_feed(fretloom_listen_capacity() + 1), 0.0);
    // Reset forgets a note while it sounds (as the page does around its own
    // tone): nothing is shown until a new pluck.
    fretloom_listen_reset();
    const std::size_t second = static_cast<std::size_t>(kRate) / 128 * 128;
    for (std::size_t at = 0; at + 128 <= second; at += 128) {
        std::memcpy(fretloom_listen_input(), note.data() + at, 128 * sizeof(float));
        fretloom_listen_feed(128);
    }
    ASSERT_GT(fretloom_listen_feed(0), 0.0) << "the note is not heard a second in";
    fretloom_listen_reset();
    for (std::size_t at = second; at < second + 4096; at += 128) {
        std::memcpy(fretloom_listen_input(), note.data() + at, 128 * sizeof(float));
        EXPECT_EQ(fretloom_listen_feed(128), 0.0) << "at sample " << at;
    }
}

}  // namespace
