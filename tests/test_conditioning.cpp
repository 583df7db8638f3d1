// Signal conditioning and synthesis: high-pass filter, envelope, windows,
// soft limiter, overlap-add, and the bypass path end to end.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "aurvox_agc_dsp.h"
#include "support/fixture.h"
#include "support/signals.h"

using namespace aurvox::test;

namespace {

// A constant input is what a high-pass filter must forget. The first output is the input times the
// leading gain, about 0.9565 x 10000, and by sample 3999 the output has decayed to exactly 0. The
// exact early values pin the coefficients and the rounding together.
TEST(HighPass, StepResponseOfMode1At8k) {
    std::vector<int16_t> in(4000, 10000), out(4000);
    int16_t xm[2] = {0, 0};
    int32_t ym[2] = {0, 0};
    AGC_HPF(in.data(), out.data(), Aurvox_AGC_sHPFCoefA_8K, Aurvox_AGC_sHPFCoefB_8K, xm, ym, 4000);
    EXPECT_EQ(out[0], 9565);
    EXPECT_EQ(out[1], 8715);
    EXPECT_EQ(out[2], 7904);
    EXPECT_EQ(out[3], 7130);
    // The strict fall is asked for only near the start, because the output has to settle at 0
    // later on.
    for (int i = 1; i < 30; ++i) EXPECT_LT(out[i], out[i - 1]) << i;
    EXPECT_EQ(out[3999], 0);
    // xm keeps the last two inputs, which are both 10000 here.
    EXPECT_EQ(xm[0], 10000);
    EXPECT_EQ(xm[1], 10000);
}

TEST(HighPass, FullScaleAlternationSaturatesAndMemoriesPersist) {
    std::vector<int16_t> in(200), out(200);
    // Alternating extremes make a full-scale tone at half the sample rate, starting with the
    // positive sample.
    for (int i = 0; i < 200; ++i) in[i] = i % 2 ? -32768 : 32767;
    int16_t xm[2] = {0, 0};
    int32_t ym[2] = {0, 0};
    AGC_HPF(in.data(), out.data(), Aurvox_AGC_sHPFCoefA_16K + 6, Aurvox_AGC_sHPFCoefB_16K + 6, xm, ym, 200);
    // Unit gain at fs/2: the output stays at full scale with the input's sign
    // (clamped, never wrapped to the other side).
    for (int i = 100; i < 200; ++i) {
        // The first 100 samples are skipped so that the start-up transient can die out. The
        // negation is done in int, so an output of -32768 becomes 32768 without overflow.
        EXPECT_GE(in[i] > 0 ? out[i] : -out[i], 32700) << i;
    }
    // A count of 0 (also through its low 16 bits) processes nothing and keeps the memories.
    const int16_t x0 = xm[0];
    const int32_t y0 = ym[0];
    out[0] = 123;
    // The buffers hold only 200 samples, so this call relies on the count being cut to its low 16
    // bits: 65536 & 0xFFFF is 0. The 123 in out[0] is a marker that any write would replace.
    AGC_HPF(in.data(), out.data(), Aurvox_AGC_sHPFCoefA_16K, Aurvox_AGC_sHPFCoefB_16K, xm, ym, 65536);
    EXPECT_EQ(out[0], 123);
    EXPECT_EQ(xm[0], x0);
    EXPECT_EQ(ym[0], y0);
}

TEST(HighPass, MemoriesSurviveBypassFramesAndModeChanges) {
    Instance agc(int8_t{0});
    std::vector<int16_t> in(80, 5000), out(80);
    ASSERT_EQ(agc.apply16(in.data(), out.data(), 1), 0);
    const int32_t y = agc->aiHpfYMem[0];
    // A zero memory would let the equality checks below pass without proving anything.
    ASSERT_NE(y, 0);
    ASSERT_EQ(agc.apply16(in.data(), out.data(), 2), 0);
    EXPECT_EQ(agc->aiHpfYMem[0], y) << "bypass frames neither read nor write the filter";
    Aurvox_AGC_Params p = params_with_rate(0);
    p.cHpfMode = 5;
    ASSERT_EQ(Aurvox_AGC_SetParams(agc.get(), &p), 0);
    EXPECT_EQ(agc->aiHpfYMem[0], y) << "a parameter change keeps the memories";
}

TEST(Envelope, StatedCases) {
    struct Case { const char *what; int16_t value; int32_t envelope; };
    // The figures fit 1024 units per dB relative to full scale, in steps of 10. Silence sits at
    // -100 dB, which is -102400. A lone 16384 is half of full scale, -6.02 dB or about -6165, and
    // lands on the step -6170.
    const Case cases[] = {{"all zero", 0, -102400}, {"lone -32768", -32768, -10}, {"lone 16384", 16384, -6170}};
    for (const Case &c : cases) {
        // Each case needs its own instance, since the envelope depends on the previous frame.
        Instance agc(int8_t{0});
        std::vector<int16_t> ana(256, 0);
        ana[100] = c.value;
        AGC_EnvelopTrace(agc.get(), ana.data());
        EXPECT_EQ(agc->iEnvelope, c.envelope) << c.what;
        EXPECT_EQ(agc->iEnvelopePrev, c.envelope) << c.what;
    }
}

TEST(Envelope, LoudAfterSilenceJumpsSlowRiseIsLimited) {
    Instance agc(int8_t{0});
    std::vector<int16_t> ana(256, 0);
    AGC_EnvelopTrace(agc.get(), ana.data());
    ASSERT_EQ(agc->iEnvelope, -102400);
    // Every sample has magnitude 8000, so peak and mean agree, and the envelope can go straight to
    // that level from silence.
    for (int i = 0; i < 160; ++i) ana[i] = static_cast<int16_t>(i % 2 ? -8000 : 8000);
    AGC_EnvelopTrace(agc.get(), ana.data());
    EXPECT_EQ(agc->iEnvelope, 10 * Aurvox_AGC_Log10(8000, 15)) << "E = P at once";
    // Same mean, one sharp peak: the mean did not rise, the peak is far above:
    // half the gap per frame.
    const int32_t e0 = agc->iEnvelope;
    // The peak adds 24000 to the positive samples, and the three zeroed samples of 8000 take 24000
    // away again.
    ana[6] = 32000;
    ana[8] = ana[10] = ana[12] = 0;  // keeps the positive sum, so the mean stays
    AGC_EnvelopTrace(agc.get(), ana.data());
    const int32_t p = 10 * Aurvox_AGC_Log10(32000, 15);
    // 32000 is four times 8000, a gap of about 12 dB, so one frame raises the envelope by about 6
    // dB.
    EXPECT_EQ(agc->iEnvelope, e0 + ((p - e0) >> 1));
}

TEST(Windows, AnalysisBufferLayout) {
    for (int8_t rate : {int8_t{0}, int8_t{1}}) {
        Instance agc(rate);
        const int f = agc->sFrameLen, n = agc->sFftLen, ana_len = agc->sAnaLen;
        // The filler 7 shows that the zeros expected below are really written, both in the history
        // part and in the padding after ana_len.
        std::vector<int16_t> in(f, 20000), ana(n, 7);
        agc->cProcMode = 2;  // no filter, no level tracking
        AGC_PreProc(agc.get(), in.data(), ana.data());
        const int16_t *w = rate ? Aurvox_AGC_sWinCoefTab_16K : Aurvox_AGC_sWinCoefTab_8K;
        for (int i = 0; i < f; ++i) EXPECT_EQ(ana[i], 0);  // zero history
        for (int i = f; i < ana_len; ++i) EXPECT_EQ(ana[i], (20000 * w[i] + 8192) >> 14) << i;
        for (int i = ana_len; i < n; ++i) EXPECT_EQ(ana[i], 0) << i;
        EXPECT_EQ(agc->iEnvelope, 0) << "levels frozen in bypass";
        // The new frame becomes the history that the next call places in front of its own samples.
        EXPECT_EQ(agc->asAnaHist[0], 20000);
    }
    // Rounding half up and the product that overflows 32 bits when doubled.
    int16_t d[3] = {-32768, 1, -1};
    // The window is in Q14, so 8192 stands for 0.5. With rounding, 1 gives (8192 + 8192) >> 14 =
    // 1, while -1 gives (-8192 + 8192) >> 14 = 0.
    const int16_t win[3] = {-32768, 8192, 8192};
    AGC_AddWindow(d, win, 3);
    EXPECT_EQ(d[0], 32767);  // 65536 saturated
    EXPECT_EQ(d[1], 1);      // 0.5 rounds up
    EXPECT_EQ(d[2], 0);      // -0.5 rounds up to 0
    int32_t e[2] = {1, -1};
    const int16_t half[2] = {8192, 8192};
    AGC_AddWindow_in32(e, half, 2);
    EXPECT_EQ(e[0], 1);
    EXPECT_EQ(e[1], 0);
}

// ---- soft limiter ---------------------------------------------------------

TEST(Limiter, LineValues) {
    struct Case { int8_t p; int16_t slope; int16_t offset; };
    // Slope and offset are Q14 terms of the line used above the knee. 2731 is about 1/6 and 12288
    // is 0.75 of full scale, or 24576 in sample units. Targets -1 to -3 share one line.
    const Case cases[] = {{-1, 2731, -12288}, {-2, 2731, -12288}, {-3, 2731, -12288},
                          {-4, 5302, -9203},  {-10, 10395, -3091}, {-40, 12246, -870}};
    for (const Case &c : cases) {
        Aurvox_AGC_Params p = g_stAurvox_AGC_Params;
        p.cLevelCeil = c.p;
        Instance agc(p);
        EXPECT_EQ(agc->sLimitSlope, c.slope) << int(c.p);
        EXPECT_EQ(agc->sLimitOffset, c.offset) << int(c.p);
    }
}

// Feeds x through the limiter frame by frame, padding a short last frame with zeros and dropping
// the padded outputs. Comparing y[i] with x[i] is valid only while AGC_PostProc maps each sample
// on its own, without delay.
std::vector<int16_t> limit(AGC_State *st, const std::vector<int32_t> &x) {
    std::vector<int16_t> out(x.size());
    std::vector<int32_t> frame(st->sFrameLen);
    std::vector<int16_t> o(st->sFrameLen);
    for (size_t b = 0; b < x.size(); b += frame.size()) {
        const size_t n = std::min(frame.size(), x.size() - b);
        std::fill(frame.begin(), frame.end(), 0);
        std::copy_n(x.begin() + static_cast<long>(b), n, frame.begin());
        AGC_PostProc(st, frame.data(), o.data());
        std::copy_n(o.begin(), n, out.begin() + static_cast<long>(b));
    }
    return out;
}

TEST(Limiter, DefaultMapping) {
    Instance agc;
    struct Case { int32_t in; int16_t out; };
    // Up to 29491 samples pass unchanged. Above that, 32767 gives 32767 x 2731 / 16384 + 24576 =
    // 30037.9, cut to 30037. Rounding goes downwards, so 39322 gives 31130 but -39322 gives
    // -31131. 50000 would reach about 32910 and is clamped.
    const Case cases[] = {{0, 0},          {29491, 29491},  {-29491, -29491}, {29492, 29491}, {32767, 30037},
                          {39322, 31130},  {50000, 32767},  {-39322, -31131}, {-100000, -32768},
                          {2147483647, 32767}, {-2147483647 - 1, -32768}, {12345, 12345}, {-1, -1}};
    std::vector<int32_t> x;
    for (const Case &c : cases) x.push_back(c.in);
    const auto y = limit(agc.get(), x);
    for (size_t i = 0; i < x.size(); ++i) EXPECT_EQ(y[i], cases[i].out) << cases[i].in;
}

TEST(Limiter, ContinuousAndMonotonicForEveryTarget) {
    std::vector<int32_t> x;
    // Input v sits at index v + 70000, which the checks on single samples below rely on.
    for (int32_t v = -70000; v <= 70000; ++v) x.push_back(v);
    for (int8_t p = -40; p <= -1; ++p) {
        Aurvox_AGC_Params prm = g_stAurvox_AGC_Params;
        prm.cLevelCeil = p;
        Instance agc(prm);
        const auto y = limit(agc.get(), x);
        for (size_t i = 1; i < y.size(); ++i) {
            // Inputs rise by 1 and the slope never exceeds 1, so a step of 2 or more would mean a
            // jump at the knee, and a negative one a fold or a wrap.
            const int step = y[i] - y[i - 1];
            ASSERT_TRUE(step == 0 || step == 1) << "target " << int(p) << " at input " << x[i] << ": " << y[i - 1]
                                                << " -> " << y[i];
        }
        // Small samples pass unchanged, whatever the target.
        EXPECT_EQ(y[70000 + 5000], 5000);
        EXPECT_EQ(y[70000 - 5000], -5000);
    }
}

// ---- overlap-add and the bypass path --------------------------------------

TEST(Bypass, OutputIsTheInputDelayedByOneFrame) {
    struct Case { int8_t rate; Pcm speech; };
    const Case cases[] = {{0, scaled(speech8k("hts1a"), 16384)}, {1, scaled(speech16k(), 16384)}};
    for (const Case &c : cases) {
        for (uint32_t mode : {2u, 3u}) {
            // A new instance for each mode starts with empty history and tail, so no earlier run
            // leaks into the comparison.
            Instance agc(c.rate);
            const size_t f = static_cast<size_t>(agc->sFrameLen);
            Pcm out(c.speech.size());
            for (size_t b = 0; b + f <= c.speech.size(); b += f) ASSERT_EQ(agc.apply16(&c.speech[b], &out[b], mode), 0);
            int max_err = 0;
            double sq = 0;
            int32_t peak = 0;
            // Only whole frames were processed, so the end is rounded down to a multiple of f.
            const size_t end = c.speech.size() / f * f;
            for (size_t i = f; i < end; ++i) {
                // Output frame k completes the overlap for input frame k - 1, hence the shift by
                // f. The first output frame has no input to compare with.
                const int err = out[i] - c.speech[i - f];
                max_err = std::max(max_err, std::abs(err));
                sq += double(err) * err;
                // The peak scales the error limit below: a peak of 10000 allows 122 LSB at rate 0
                // and 62 at rate 1.
                peak = std::max(peak, std::abs(int32_t{c.speech[i - f]}));
            }
            const double rms = std::sqrt(sq / double(end - f));
            // The two sine windows' squares sum to 1 within sin(pi/(2N+1)):
            // about 1 % of the signal at 8 kHz, 0.5 % at 16 kHz, plus rounding.
            EXPECT_LT(max_err, peak * (c.rate ? 0.006 : 0.012) + 2) << "rate " << int(c.rate);
            EXPECT_LT(rms, 12.0) << "rate " << int(c.rate);
            std::printf("bypass reconstruction, %s kHz, mode %u: max error %d LSB (peak %d), rms %.2f LSB\n",
                        c.rate ? "16" : "8", mode, max_err, peak, rms);
        }
    }
}

TEST(Bypass, ThirtyTwoBitOutputIsTheWindowedFrameAndLeavesTheTail) {
    Instance agc(int8_t{0});
    std::vector<int16_t> in(80, 12000), out16(80);
    std::vector<int32_t> out32(160, -7);
    // This call also fills the history with 12000, so the next analysis window covers 160 equal
    // samples.
    ASSERT_EQ(agc.apply16(in.data(), out16.data(), 2), 0);  // sets a tail
    std::vector<int32_t> tail(agc->aiOlaTail, agc->aiOlaTail + 160);
    // The 32-bit path returns the whole windowed frame of 160 words instead of 80 overlap-added
    // samples, and so must leave the tail as it was.
    ASSERT_EQ(agc.apply32(in.data(), out32.data(), 2), 0);
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), agc->aiOlaTail));
    // Analysis window then synthesis window on 12000, no overlap.
    for (int i = 0; i < 160; ++i) {
        const int32_t a = (12000 * Aurvox_AGC_sWinCoefTab_8K[i]) >> 13;
        // Shifting by 13 keeps one extra bit, and adding that bit back rounds half up, which
        // equals (product + 8192) >> 14. A product of 24576 is 1.5: a = 3, giving 1 + 1 = 2.
        const int32_t ana = (a >> 1) + (a & 1);
        const int32_t s = (ana * Aurvox_AGC_sWinCoefTab_8K[i]) >> 13;
        EXPECT_EQ(out32[i], (s >> 1) + (s & 1)) << i;
    }
    // First 16-bit frame of a fresh instance: the rising half alone.
    Instance fresh(int8_t{0});
    ASSERT_EQ(fresh.apply16(in.data(), out16.data(), 3), 0);
    for (int i = 0; i < 80; ++i) EXPECT_EQ(out16[i], 0) << "history is zero, so the first half is silent";
}

}  // namespace
