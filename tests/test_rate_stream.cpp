// The stream at any rate a front end takes: each rate runs where it should
// (8/16 kHz as FrameStream, 32/48 kHz in full band), the latency known
// before a stream exists is the stream's, other rates are refused, and a
// snapshot goes back to where it was taken at every rate.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "fullband.h"
#include "rate_stream.h"
#include "support/signals.h"
#include "stream.h"

using namespace aurvox;
using frontend::RateStream;
using test::Pcm;

namespace {

TEST(RateStream, EachRateRunsWhereItShouldWithItsLatency) {
    struct Case {
        uint32_t rate;
        size_t latency, frame;
    };
    const Case cases[] = {{8000, 159, 80}, {16000, 319, 160}, {32000, 718, 320}, {48000, 1077, 480}};
    const Pcm x = test::noise(20000, 5000, 3);
    for (const Case &c : cases) {
        RateStream s;
        Aurvox_AGC_Params p = g_stAurvox_AGC_Params;
        p.cSampleRate = 0;  // followed from the rate, whatever it says
        ASSERT_EQ(s.open(c.rate, p), AURVOX_AGC_OK) << c.rate;
        EXPECT_EQ(s.rate(), c.rate);
        EXPECT_EQ(s.latency(), c.latency) << c.rate;
        EXPECT_EQ(RateStream::latency_at(c.rate), c.latency) << c.rate;
        EXPECT_EQ(s.frame_len(), c.frame) << c.rate;
        EXPECT_EQ(s.params().cSampleRate, c.rate == 8000 ? 0 : 1);
        // The same samples as the stream it stands for.
        Pcm got(x.size()), want(x.size());
        s.process(x.data(), got.data(), x.size());
        if (c.rate <= 16000) {
            frontend::FrameStream f;
            ASSERT_EQ(f.open(s.params()), AURVOX_AGC_OK);
            f.process(x.data(), want.data(), x.size());
        } else {
            frontend::FullBandStream f;
            ASSERT_EQ(f.open(c.rate, s.params()), AURVOX_AGC_OK);
            f.process(x.data(), want.data(), x.size());
        }
        EXPECT_EQ(got, want) << c.rate;
    }
    size_t largest = 0;
    for (const Case &c : cases) largest = std::max(largest, RateStream::latency_at(c.rate));
    EXPECT_EQ(RateStream::kMaxLatency, largest);
    for (uint32_t rate : {0u, 11025u, 22050u, 44100u, 96000u}) {
        RateStream s;
        EXPECT_EQ(s.open(rate, g_stAurvox_AGC_Params), RateStream::kErrRate) << rate;
        EXPECT_FALSE(s.is_open());
        EXPECT_EQ(RateStream::latency_at(rate), 0u);
    }
}

// Saved mid-frame, run on, restored: the same samples again (what a player
// that rewinds relies on).
TEST(RateStream, SnapshotsGoBackAtEveryRate) {
    const Pcm x = test::noise(30000, 6000, 8);
    for (uint32_t rate : {16000u, 32000u, 48000u}) {
        RateStream s;
        ASSERT_EQ(s.open(rate, g_stAurvox_AGC_Params), AURVOX_AGC_OK);
        Pcm first(30000), again(30000);
        s.process(x.data(), first.data(), 10001);
        auto snap = std::make_unique<RateStream::Snapshot>();
        ASSERT_TRUE(s.save(snap.get()));
        Aurvox_AGC_Params q = s.params();
        q.cMaxGain = 5;  // a change in flight at the snapshot
        s.set_params(q);
        s.process(x.data() + 10001, first.data() + 10001, 19999);
        s.restore(*snap);
        s.set_params(q);
        s.process(x.data() + 10001, again.data() + 10001, 19999);
        EXPECT_TRUE(std::equal(first.begin() + 10001, first.end(), again.begin() + 10001)) << rate;
    }
}

// Controls and the hook given before the stream is opened, or at another
// rate, hold at the rate opened.
TEST(RateStream, ControlsAndHookHoldAtTheRateOpenedLater) {
    const Pcm x = test::noise(24000, 6000, 2);
    for (uint32_t rate : {16000u, 48000u, 32000u, 8000u}) {
        RateStream s;
        size_t frames = 0;
        s.set_hook([](void *u, const AGC_State &, const int16_t *, const int16_t *, size_t) { ++*static_cast<size_t *>(u); },
                   &frames);
        s.set_mode(AURVOX_AGC_MODE_BYPASS);
        ASSERT_EQ(s.open(rate == 8000 ? 16000 : 8000, g_stAurvox_AGC_Params), AURVOX_AGC_OK);  // another rate first
        ASSERT_EQ(s.open(rate, g_stAurvox_AGC_Params), AURVOX_AGC_OK);
        Pcm got(x.size()), want(x.size());
        s.process(x.data(), got.data(), x.size());
        EXPECT_EQ(frames, x.size() / s.frame_len()) << rate;
        RateStream b;
        ASSERT_EQ(b.open(rate, g_stAurvox_AGC_Params), AURVOX_AGC_OK);
        b.set_mode(AURVOX_AGC_MODE_BYPASS);
        b.process(x.data(), want.data(), x.size());
        EXPECT_EQ(got, want) << rate;
    }
}

}  // namespace
