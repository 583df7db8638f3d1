// The full-band stream: what it refuses, its latency, the upper band kept in
// bypass and given the engine's gain, the lower band through the engine as
// a 16 kHz stream.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "bandsplit.h"
#include "fullband.h"
#include "support/fixture.h"
#include "support/fullband_signals.h"
#include "support/signals.h"

using namespace aurvox;
using frontend::band_split;
using frontend::FullBandStream;
using test::Pcm;
using namespace aurvox::test::fullband;

namespace {

constexpr uint32_t kRates[] = {32000, 48000};

// Gains that stay where they are: no ramp, no frequency-path gain, no
// weighting, no filter (what is left is the engine's 0 dB factor).
Aurvox_AGC_Params still_params() {
    Aurvox_AGC_Params p = g_stAurvox_AGC_Params;
    p.cGainSpeed = 0;
    p.sFixedGainDb = 0;
    p.cFreqGainSel = 0;
    p.sBandWeightOn = 0;
    p.cHpfMode = 0;
    return p;
}

Pcm run(FullBandStream &s, const Pcm &x, size_t chunk = 0) {
    Pcm y(x.size());
    if (chunk == 0) {
        s.process(x.data(), y.data(), x.size());
        return y;
    }
    for (size_t i = 0; i < x.size(); i += chunk) {
        const size_t k = std::min(chunk, x.size() - i);
        s.process(x.data() + i, y.data() + i, k);
    }
    return y;
}

struct Frames {
    std::vector<Pcm> in, out;
    std::vector<double> gain_db;  // the engine's time and background gain, dB
    static void hook(void *user, const AGC_State &st, const int16_t *in, const int16_t *out, size_t n) {
        auto &f = *static_cast<Frames *>(user);
        f.in.emplace_back(in, in + n);
        f.out.emplace_back(out, out + n);
        f.gain_db.push_back((st.iTimeGainDb + st.iBackGrdGainDb) / 1024.0);
    }
};

TEST(FullBandStream, RefusesOtherRatesAndChangesNothing) {
    for (uint32_t rate : {8000u, 16000u, 44100u, 96000u, 0u}) {
        FullBandStream s;
        EXPECT_EQ(s.open(rate, g_stAurvox_AGC_Params), FullBandStream::kErrRate) << rate;
        EXPECT_FALSE(s.is_open());
        EXPECT_FALSE(FullBandStream::supports(rate));
    }
    FullBandStream s;
    ASSERT_EQ(s.open(48000, g_stAurvox_AGC_Params), AURVOX_AGC_OK);
    EXPECT_EQ(s.open(44100, g_stAurvox_AGC_Params), FullBandStream::kErrRate);
    EXPECT_EQ(s.rate(), 48000u);  // still open at 48 kHz
    Aurvox_AGC_Params bad = g_stAurvox_AGC_Params;
    bad.cMaxGain = 99;
    EXPECT_NE(s.set_params(bad), AURVOX_AGC_OK);
    EXPECT_EQ(s.params().cMaxGain, g_stAurvox_AGC_Params.cMaxGain);
}

// An impulse comes out exactly latency() samples later, whatever the
// chunking; in bypass the engine passes it (its windows are unity there).
TEST(FullBandStream, LatencyIsTheMeasuredDelay) {
    struct Case {
        uint32_t rate;
        size_t latency;  // 2 frames + 2 K M - M samples
        size_t chunk;
    };
    const Case cases[] = {{32000, 718, 0}, {32000, 718, 1}, {32000, 718, 77}, {48000, 1077, 0},
                          {48000, 1077, 480}, {48000, 1077, 1000}};
    for (const Case &c : cases) {
        FullBandStream s;
        ASSERT_EQ(s.open(c.rate, still_params()), AURVOX_AGC_OK);
        s.set_mode(AURVOX_AGC_MODE_BYPASS);
        EXPECT_EQ(s.latency(), c.latency);
        for (size_t at : {size_t{3000}, size_t{3001}, size_t{3002}}) {
            s.reset();
            Pcm x(8000, 0);
            x[at] = 20000;
            const Pcm y = run(s, x, c.chunk);
            const auto peak = std::max_element(y.begin(), y.end(), [](int16_t a, int16_t b) { return std::abs(a) < std::abs(b); });
            EXPECT_EQ(size_t(peak - y.begin()), at + c.latency) << c.rate << " chunk " << c.chunk << " impulse at " << at;
            EXPECT_NEAR(*peak, 20000, 200);
        }
    }
}

TEST(FullBandStream, AnyChunkingGivesTheSameSamples) {
    const Pcm x = add(test::noise(48000, 3000, 5), sweep(48000, 100, 23000, 48000, 6000));
    for (uint32_t rate : kRates) {
        FullBandStream a;
        ASSERT_EQ(a.open(rate, g_stAurvox_AGC_Params), AURVOX_AGC_OK);
        const Pcm want = run(a, x);
        for (size_t chunk : {size_t{1}, size_t{13}, size_t{480}, size_t{4096}}) {
            FullBandStream b;
            ASSERT_EQ(b.open(rate, g_stAurvox_AGC_Params), AURVOX_AGC_OK);
            EXPECT_EQ(run(b, x, chunk), want) << rate << " chunk " << chunk;
        }
    }
}

// Above the crossover the output is the input delayed in bypass: within one
// LSB but for under 1 % of the samples, which are 2 LSB off (the engine's
// own rounding of the alias left in its band, 60 dB down, comes back
// interpolated).
TEST(FullBandStream, UpperBandIsTheInputDelayedInBypass) {
    for (uint32_t rate : kRates) {
        const size_t n = rate;  // 1 s
        const Pcm inputs[] = {sweep(rate, 8900, rate / 2.0 - 200, n, 12000),
                              add(sweep(rate, rate / 2.0 - 200, 9000, n, 9000), sweep(rate, 9500, 15000, n, 9000))};
        for (const Pcm &x : inputs) {
            FullBandStream s;
            ASSERT_EQ(s.open(rate, still_params()), AURVOX_AGC_OK);
            s.set_mode(AURVOX_AGC_MODE_BYPASS);
            const Pcm y = run(s, x);
            int worst = 0;
            size_t beyond_one = 0;
            for (size_t i = s.latency() + 200; i < n; ++i) {
                const int e = std::abs(y[i] - x[i - s.latency()]);
                worst = std::max(worst, e);
                beyond_one += e > 1;
            }
            EXPECT_LE(worst, 2) << rate;
            EXPECT_LE(beyond_one, n / 100) << rate;  // 1 %
        }
    }
}

// The engine's frames are those of a 16 kHz stream of the decimated band:
// the same engine, fed the hook's inputs, gives the hook's outputs bit for
// bit, and there is one frame per 10 ms of the full-rate stream.
TEST(FullBandStream, LowerBandIsTheSixteenKilohertzEnginesOutput) {
    for (uint32_t rate : kRates) {
        const Pcm x = add(speech_at(rate, 6, -12), test::noise(rate * 6, 800, 9));
        FullBandStream s;
        ASSERT_EQ(s.open(rate, g_stAurvox_AGC_Params), AURVOX_AGC_OK);
        Frames frames;
        s.set_hook(&Frames::hook, &frames);
        run(s, x);
        ASSERT_EQ(frames.in.size(), x.size() / s.frame_len());
        test::Instance agc(g_stAurvox_AGC_Params);
        int16_t out[160];
        for (size_t t = 0; t < frames.in.size(); ++t) {
            ASSERT_EQ(agc.apply16(frames.in[t].data(), out), AURVOX_AGC_OK);
            ASSERT_TRUE(std::equal(out, out + 160, frames.out[t].begin())) << rate << " frame " << t;
        }
    }
}

// Quiet speech below 8 kHz drives the gain up by tens of dB; a 12 kHz tone
// above comes out raised frame by frame as the engine raised its frames
// (the frequency path held at unity, so the time gain is the whole gain).
TEST(FullBandStream, UpperBandFollowsTheEnginesGain) {
    for (uint32_t rate : kRates) {
        const double seconds = 8;
        const Pcm tone = sweep(rate, 12000, 12000, static_cast<size_t>(rate * seconds), 150);
        const Pcm x = add(speech_at(rate, seconds, -35), tone);
        Aurvox_AGC_Params p = g_stAurvox_AGC_Params;
        p.cFreqGainSel = 0;
        p.sBandWeightOn = 0;
        FullBandStream s;
        ASSERT_EQ(s.open(rate, p), AURVOX_AGC_OK);
        Frames frames;
        s.set_hook(&Frames::hook, &frames);
        const Pcm y = run(s, x);
        const size_t f = s.frame_len(), c = static_cast<size_t>(band_split(rate)->delay());
        const size_t lb = s.latency() - (2 * c + f);  // collecting delay
        double lowest = 1e9, highest = -1e9;
        size_t compared = 0;
        for (size_t t = 3; t + 1 < frames.gain_db.size(); ++t) {
            // Engine frame t's ramp covers output samples lb + f t + c onwards.
            const size_t at = lb + f * t + c;
            if (at + f > y.size()) break;
            const double steady = std::fabs(frames.gain_db[t] - frames.gain_db[t - 1]);
            if (steady > 0.05) continue;
            const double got = 20 * std::log10(amplitude(y.data() + at, f, 12000, rate) /
                                               amplitude(x.data() + at - s.latency(), f, 12000, rate));
            EXPECT_NEAR(got, frames.gain_db[t], 0.3) << rate << " frame " << t;
            lowest = std::min(lowest, frames.gain_db[t]);
            highest = std::max(highest, frames.gain_db[t]);
            ++compared;
        }
        EXPECT_GT(highest - lowest, 10) << rate;  // the gain did move
        EXPECT_GT(compared, 200u) << rate;
    }
}

// A mute request silences both bands within a frame of the engine's.
TEST(FullBandStream, MuteSilencesTheWholeBand) {
    for (uint32_t rate : kRates) {
        const Pcm x = add(speech_at(rate, 3, -6), test::noise(rate * 3, 4000, 3));
        FullBandStream s;
        ASSERT_EQ(s.open(rate, g_stAurvox_AGC_Params), AURVOX_AGC_OK);
        const size_t half = x.size() / 2;
        Pcm y(x.size());
        s.process(x.data(), y.data(), half);
        s.set_mute(true);
        s.process(x.data() + half, y.data() + half, x.size() - half);
        int loud_before = 0, after = 0;
        for (size_t i = half - s.frame_len(); i < half; ++i) loud_before = std::max(loud_before, std::abs(y[i]));
        for (size_t i = half + s.latency() + 2 * s.frame_len(); i < y.size(); ++i) after = std::max(after, std::abs(y[i]));
        EXPECT_GT(loud_before, 1000) << rate;
        EXPECT_EQ(after, 0) << rate;
    }
}

}  // namespace
