// The level meters against signals whose levels are known in advance.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "levels.h"
#include "support/signals.h"

namespace {

using aurvox::frontend::ActiveLevel;
using aurvox::frontend::kSilenceDbfs;
using aurvox::frontend::LevelMeter;
using aurvox::test::Pcm;

Pcm sine(uint32_t rate, double seconds, double amplitude, double hz = 1000) {
    Pcm x(static_cast<size_t>(rate * seconds));
    for (size_t i = 0; i < x.size(); ++i) {
        x[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * i / rate)));
    }
    return x;
}

double active(uint32_t rate, const Pcm &x) {
    ActiveLevel m(rate);
    m.add(x.data(), x.size());
    return m.active_dbfs();
}

// A steady 1 kHz sine is active throughout but for the envelope's first
// 20 ms (0.003 dB in 30 s), so its active level is its power:
// 20 log10(A / 32768) - 3.01 dB.
TEST(ActiveLevel, SineIsItsPower) {
    struct Case {
        uint32_t rate;
        double amplitude;
        double expected_dbfs;
    };
    const Case cases[] = {
        {16000, 32767, -3.011}, {16000, 16384, -9.031}, {16000, 1036, -33.012},
        {16000, 3277, -23.010}, {8000, 32767, -3.011},  {8000, 1036, -33.012},
    };
    for (const Case &c : cases) {
        EXPECT_NEAR(active(c.rate, sine(c.rate, 30, c.amplitude)), c.expected_dbfs, 0.01)
            << c.rate << " Hz, amplitude " << c.amplitude;
    }
}

// 20 s of tone, then 20 s of digital silence: the active level is the tone's
// (the hangover and the envelope's decay add about 0.3 s of activity, 0.06 dB)
// while the long-term level is half the power, 3.01 dB lower.
TEST(ActiveLevel, BurstWithSilence) {
    const uint32_t rate = 16000;
    const Pcm burst = aurvox::test::concat({sine(rate, 20, 8231), aurvox::test::silence(20 * rate)});
    ActiveLevel m(rate);
    // Fed in uneven blocks, as a stream arrives.
    for (size_t at = 0; at < burst.size();) {
        const size_t n = std::min<size_t>(burst.size() - at, 1 + at % 997);
        m.add(burst.data() + at, n);
        at += n;
    }
    const double tone = -15.01;  // 20 log10(8231 / 32768) - 3.01
    EXPECT_NEAR(m.active_dbfs(), tone, 0.1);
    EXPECT_LT(m.active_dbfs(), tone);
    EXPECT_NEAR(m.long_term_dbfs(), tone - 3.01, 0.01);
    EXPECT_GT(m.activity(), 0.500);
    EXPECT_LT(m.activity(), 0.52);
    EXPECT_NEAR(m.long_term_dbfs(), m.active_dbfs() + 10 * std::log10(m.activity()), 1e-9);
}

// The long pauses of speech do not count: a speech clip with 10 s of silence
// appended keeps its active level.
TEST(ActiveLevel, PausesDoNotCount) {
    const Pcm speech = aurvox::test::speech16k();
    const Pcm padded = aurvox::test::concat({speech, aurvox::test::silence(160000), speech});
    EXPECT_NEAR(active(16000, padded), active(16000, speech), 0.02);
}

// Speech scaled by a known gain: the level moves by that gain.
TEST(ActiveLevel, SpeechFollowsGain) {
    struct Case {
        const char *clip;
        int32_t gain_q15;
        double gain_db;
    };
    const Case cases[] = {
        {"16k", 16384, -6.0206}, {"16k", 8192, -12.0412}, {"16k", 3277, -19.9995}, {"16k", 328, -39.9915},
        {"hts1a", 16384, -6.0206}, {"hts1a", 1036, -30.0018}, {"mmt1", 4096, -18.0618},
    };
    for (const Case &c : cases) {
        const bool wide = std::string(c.clip) == "16k";
        const uint32_t rate = wide ? 16000 : 8000;
        const Pcm x = wide ? aurvox::test::speech16k() : aurvox::test::speech8k(c.clip);
        const double base = active(rate, x);
        EXPECT_NEAR(active(rate, aurvox::test::scaled(x, c.gain_q15)) - base, c.gain_db, 0.01)
            << c.clip << " gain " << c.gain_db;
    }
}

TEST(ActiveLevel, SilenceAndReset) {
    ActiveLevel m(8000);
    EXPECT_EQ(m.active_dbfs(), kSilenceDbfs);
    const Pcm zeros = aurvox::test::silence(8000);
    m.add(zeros.data(), zeros.size());
    EXPECT_EQ(m.active_dbfs(), kSilenceDbfs);
    EXPECT_EQ(m.long_term_dbfs(), kSilenceDbfs);
    EXPECT_EQ(m.activity(), 0);
    const Pcm tone = sine(8000, 5, 16384);
    m.add(tone.data(), tone.size());
    m.reset();
    m.add(tone.data(), tone.size());
    EXPECT_NEAR(m.active_dbfs(), -9.03, 0.02);
    EXPECT_EQ(m.samples(), tone.size());
}

TEST(LevelMeter, PeakAndClippedSamples) {
    struct Case {
        Pcm x;
        int32_t peak;
        double peak_dbfs;
        uint64_t clipped;
    };
    const Case cases[] = {
        {aurvox::test::silence(100), 0, kSilenceDbfs, 0},
        {Pcm{0, 16384, -100}, 16384, -6.02, 0},
        {Pcm{32766, -32766}, 32766, -0.0005, 0},
        {Pcm{32767, 0, -32767, -32768, 5}, 32768, 0, 3},
        {aurvox::test::dc(50, -32768), 32768, 0, 50},
    };
    for (const Case &c : cases) {
        LevelMeter m(8000);
        m.add(c.x.data(), c.x.size());
        EXPECT_EQ(m.peak(), c.peak);
        EXPECT_NEAR(m.peak_dbfs(), c.peak_dbfs, 0.001);
        EXPECT_EQ(m.clipped(), c.clipped);
    }
}

}  // namespace
