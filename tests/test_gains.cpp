// Gain calculation and application, stage by stage, then the whole AGC on
// real speech.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "aurvox_agc_dsp.h"
#include "dsp/stages_internal.h"
#include "support/fixture.h"
#include "support/signals.h"

using namespace aurvox::test;

namespace {

TEST(GainCalc, FixedGainWhenSpeedIsZero) {
    Aurvox_AGC_Params p = g_stAurvox_AGC_Params;
    p.cGainSpeed = 0;
    p.sFixedGainDb = 2048;
    Instance agc(p);
    agc->iFreqGainDb = 3000;
    voiced_under_target(*agc);
    for (int i = 0; i < 5; ++i) AGC_GainCalc(agc.get());
    EXPECT_EQ(agc->iTimeGainDb, 2048);
    EXPECT_EQ(agc->iFreqGainDb, 0);
}

TEST(GainCalc, FallsFiveEighthsRisesWhole) {
    Aurvox_AGC_Params p = g_stAurvox_AGC_Params;
    p.cGainSpeed = 0;
    p.sFixedGainDb = 0;
    Instance agc(p);
    agc->iTimeGainDb = 6144;
    voiced_under_target(*agc);
    AGC_TimeGainCalc(agc.get());
    EXPECT_EQ(agc->iTimeGainDb, 2304);
    Aurvox_AGC_Params q = p;
    q.sFixedGainDb = 512;
    Instance up(q);
    up->iTimeGainDb = 0;
    voiced_under_target(*up);
    AGC_TimeGainCalc(up.get());
    EXPECT_EQ(up->iTimeGainDb, 512);
}

TEST(GainCalc, FrequencyGainDeadBandAndSteps) {
    struct Case { int32_t e; int32_t gain_after; int8_t down; };
    // target -2 dB; D0 = T - L - 512 with L = -12 dB: 9728. F = D0 - e.
    const Case cases[] = {{256, 9728 - 256, 0}, {257, 6144, 0} /* F = D0, then the 6 dB cap */,
                          {-256, 9728 + 256, 0}};
    for (const Case &c : cases) {
        Instance agc;
        voiced_under_target(*agc);
        agc->iFreqGainDb = 9728 - c.e;
        agc->sFreqGainMax = 32767;  // look at the step alone
        AGC_FreqGainCalc(agc.get());
        const int32_t want = std::min(c.e == 257 ? 9728 : c.gain_after, 25 * 1024);
        EXPECT_EQ(agc->iFreqGainDb, want) << "e = " << c.e;
        EXPECT_EQ(agc->cFreqGainDown, c.down) << "e = " << c.e;
    }
    // A large shortfall raises by the whole step well under the target.
    Instance agc;
    voiced_under_target(*agc);
    agc->iFreqGainDb = 0;
    AGC_FreqGainCalc(agc.get());
    EXPECT_EQ(agc->iFreqGainDb, 1024);
    // Too loud: lowered by the down step, twice on an onset.
    Instance loud;
    voiced_under_target(*loud);
    loud->iFreqGainDb = 6144;
    loud->iFrameLevel = 0;
    AGC_FreqGainCalc(loud.get());
    EXPECT_EQ(loud->iFreqGainDb, 6144 - 3072);
    EXPECT_EQ(loud->cFreqGainDown, 1);
    // Unvoiced frames leave it untouched, above the cap included.
    Instance quiet;
    quiet->cProcMode = 1;
    quiet->cFrameVad = 0;
    quiet->iFreqGainDb = 9000;
    AGC_FreqGainCalc(quiet.get());
    EXPECT_EQ(quiet->iFreqGainDb, 9000);
}

TEST(GainCalc, TimeGainRaiseNeedsTheControlValue) {
    Instance agc;
    voiced_under_target(*agc);
    agc->iFreqGainDb = 0;
    agc->iTimeGainDb = 0;
    agc->iFrameLevel = -20 * 1024;  // H - 3072 > L: the extra five steps
    AGC_TimeGainCalc(agc.get());
    EXPECT_EQ(agc->iTimeGainDb, 6 * 102);
    agc->sExtCtrlSmth = 0;  // not above the threshold 0: no raise at all
    agc->iTimeGainDb = 0;
    AGC_TimeGainCalc(agc.get());
    EXPECT_EQ(agc->iTimeGainDb, 0);
}

TEST(GainCalc, BackgroundGainSequenceAndReturn) {
    Aurvox_AGC_Params p = g_stAurvox_AGC_Params;
    p.cBackGrdAtten = 10;
    Instance agc(p);
    agc->sSilenceCnt = 1000;
    agc->cFrameVad = 0;
    int32_t b = 0;
    for (int i = 0; i < 400; ++i) {
        AGC_BackGrdGainCalc(agc.get());
        if (b > -10240) b -= 30;
        ASSERT_EQ(agc->iBackGrdGainDb, b) << i;
    }
    EXPECT_EQ(b, -10260);
    agc->sSilenceCnt = 0;
    for (int i = 0; i < 200; ++i) AGC_BackGrdGainCalc(agc.get());
    EXPECT_GE(agc->iBackGrdGainDb, -4);
    EXPECT_LE(agc->iBackGrdGainDb, -1);
    Instance off;
    off->iBackGrdGainDb = -500;
    AGC_BackGrdGainCalc(off.get());
    EXPECT_EQ(off->iBackGrdGainDb, 0);
}

// ---- time-domain gain -----------------------------------------------------

TEST(TimeGain, RampFromThePreviousFactor) {
    Aurvox_AGC_Params p = g_stAurvox_AGC_Params;
    p.sFixedGainDb = 0;
    Instance agc(p);
    agc->iBackGrdGainDb = 0;
    agc->cCtrlMode = 0;
    std::vector<int32_t> frame(320, 10240);
    // 0 dB is 1028 (the exponential runs 0.37 % high). From 1024 the increment
    // is 4/160 in Q5 = 0.8, truncated to 0 by the divider: the factor stays at
    // 1024 and the samples at 10240.
    AGC_TimeGainControl(agc.get(), frame.data(), 160);
    EXPECT_EQ(agc->iTimeGainLinPrev, 1024);
    EXPECT_EQ(frame[159], 10240);
    for (int i = 160; i < 320; ++i) EXPECT_EQ(frame[i], 10240) << "rest at the last factor";
    agc->iTimeGainLinPrev = 1028;
    std::fill(frame.begin(), frame.end(), 10240);
    AGC_TimeGainControl(agc.get(), frame.data(), 160);
    for (int32_t v : frame) EXPECT_EQ(v, 10280) << "equal target: a constant factor";
    agc->iTimeGainLinPrev = 1024;
    agc->iTimeGainDb = -1;  // just below 0 dB: 1 / 10^(1/20480) in Q10 = 1024 - 1 (truncating)
    std::fill(frame.begin(), frame.end(), 10240);
    AGC_TimeGainControl(agc.get(), frame.data(), 160);
    EXPECT_LE(agc->iTimeGainLinPrev, 1024);
}

TEST(TimeGain, MuteFadesToExactlyZero) {
    Instance agc;
    agc->iTimeGainLinPrev = 1024;
    agc->cCtrlMode = 1;
    std::vector<int32_t> frame(320, 20000);
    AGC_TimeGainControl(agc.get(), frame.data(), 160);
    EXPECT_EQ(agc->iTimeGainLinPrev, 0);
    EXPECT_LT(std::abs(frame[159]), 200);
    EXPECT_GT(frame[0], 19800);
    std::fill(frame.begin(), frame.end(), 20000);
    AGC_TimeGainControl(agc.get(), frame.data(), 160);
    for (int32_t v : frame) EXPECT_EQ(v, 0);
    // The request decides only when it is 1.
    for (int32_t req : {0, 2, -1}) {
        AGC_CtrlModeJudge(agc.get(), req);
        EXPECT_EQ(agc->cCtrlMode, 0) << req;
    }
    AGC_CtrlModeJudge(agc.get(), 1);
    EXPECT_EQ(agc->cCtrlMode, 1);
    agc->cAutoTimeCtrl = 1;  // the gate: smoothed level without gain under the threshold
    agc->iLevelSmth = -50 * 1024;
    agc->iTimeGainDb = 0;
    AGC_CtrlModeJudge(agc.get(), 0);
    EXPECT_EQ(agc->cCtrlMode, 1);
}

TEST(TimeGain, FirstPartOnlyForSixteenBitOutput) {
    // The 16-bit output's ramp: the same first 160 words and the same state
    // as the whole-frame one (rising, falling and muted), the rest untouched.
    struct Case { int32_t gain_db; int32_t prev; int8_t mode; };
    for (const Case c : {Case{12 * 1024, 1024, 0}, Case{-9 * 1024, 4000, 0}, Case{0, 3000, 1}}) {
        Instance whole, first;
        for (AGC_State *st : {whole.get(), first.get()}) {
            st->cCtrlMode = c.mode;
            st->iBackGrdGainDb = 0;
            st->iTimeGainDb = c.gain_db;
            st->iTimeGainLinPrev = c.prev;
        }
        std::vector<int32_t> a(320), b(320);
        for (int i = 0; i < 320; ++i) a[i] = b[i] = (i * 7919) % 40001 - 20000;
        AGC_TimeGainControl(whole.get(), a.data(), 160);
        aurvox::time_gain_first(first.get(), b.data(), 160);
        EXPECT_EQ(first->iTimeGainLinPrev, whole->iTimeGainLinPrev) << c.gain_db;
        for (int i = 0; i < 160; ++i) ASSERT_EQ(b[i], a[i]) << c.gain_db << " word " << i;
        for (int i = 160; i < 320; ++i) ASSERT_EQ(b[i], (i * 7919) % 40001 - 20000) << "rest untouched";
    }
}

TEST(TimeGain, SmallFactorsAreStoredAsZero) {
    Instance agc(int8_t{0});
    agc->cCtrlMode = 0;
    agc->iBackGrdGainDb = 0;
    agc->iTimeGainDb = -23 * 1024;  // factor about 72 < 80
    std::vector<int32_t> frame(160, 1000);
    AGC_TimeGainControl(agc.get(), frame.data(), 80);
    EXPECT_EQ(agc->iTimeGainLinPrev, 0);
    agc->iTimeGainDb = -21 * 1024;  // about 91
    AGC_TimeGainControl(agc.get(), frame.data(), 80);
    EXPECT_GT(agc->iTimeGainLinPrev, 80);
}

// ---- frequency-domain gain ------------------------------------------------

TEST(FreqGain, BandFactorsAndNyquist) {
    Instance agc(int8_t{0});
    agc->cCtrlMode = 0;
    agc->iFreqGainDb = 0;
    for (int b = 0; b < 76; ++b) agc->asBandNoiseRatio[b] = static_cast<int16_t>(b % 2 ? 1024 : 0);
    std::vector<int32_t> spec(258, 1 << 20);
    // Weighting off, F = 0: 1024 in noise bands, G = 1028 in clean ones.
    agc->sBandWeightOn = 0;
    AGC_FreqGainControl(agc.get(), spec.data());
    EXPECT_EQ(spec[2 * 0], 1028 * 1024);                        // band 0 clean: 2^20 * 1028 / 1024
    EXPECT_EQ(spec[2 * 1], 1 << 20);                             // band 1 noise
    EXPECT_EQ(spec[2 * 48], spec[2 * 49]) << "bins 48 and 49 share band 48";
    EXPECT_EQ(spec[2 * 124], spec[2 * 127]) << "bins 124..127 share band 75";
    EXPECT_EQ(spec[256], 1 << 20);
    EXPECT_EQ(spec[257], 1 << 20) << "Nyquist untouched";
    // Pure noise: target 1024 - 921 = 103; 307 * 103 / 1024 = 30.9 -> 30, plus
    // 717 * 1024 / 1024 = 717.
    EXPECT_EQ(agc->asBandWeight[1], 747) << "weights move even with weighting off";
    // Control mode 1: nothing changes.
    agc->cCtrlMode = 1;
    const std::vector<int32_t> before = spec;
    const int16_t w = agc->asBandWeight[1];
    AGC_FreqGainControl(agc.get(), spec.data());
    EXPECT_EQ(spec, before);
    EXPECT_EQ(agc->asBandWeight[1], w);
}

TEST(FreqGain, PureNoiseWeightSettlesAt100AndSaturation) {
    Instance agc(int8_t{0});
    agc->cCtrlMode = 0;
    agc->iFreqGainDb = 6144;
    for (int b = 0; b < 76; ++b) agc->asBandNoiseRatio[b] = 1024;
    std::vector<int32_t> spec(258, 0);
    for (int i = 0; i < 100; ++i) AGC_FreqGainControl(agc.get(), spec.data());
    EXPECT_EQ(agc->asBandWeight[10], 100);
    for (int b = 0; b < 76; ++b) agc->asBandNoiseRatio[b] = 0;
    for (int b = 0; b < 76; ++b) agc->asBandWeight[b] = 1024;
    std::fill(spec.begin(), spec.end(), 2147483647);
    AGC_FreqGainControl(agc.get(), spec.data());
    EXPECT_EQ(spec[0], 2147483647) << "saturates";
    std::fill(spec.begin(), spec.end(), -2147483647 - 1);
    AGC_FreqGainControl(agc.get(), spec.data());
    EXPECT_EQ(spec[0], -2147483647 - 1);
}

// ---- the whole AGC on real speech -------------------------------------------

Pcm run(const Pcm &in, int8_t rate, uint32_t mode = 1) {
    Instance agc(rate);
    const size_t f = static_cast<size_t>(agc->sFrameLen);
    Pcm out(in.size() / f * f);
    for (size_t b = 0; b + f <= in.size(); b += f) EXPECT_EQ(agc.apply16(&in[b], &out[b], mode), 0);
    return out;
}

TEST(Agc, QuietTalkerRaisedLoudOneNotPushedIntoTheLimiter) {
    const Pcm speech = speech16k();
    std::printf("input active level -> output active level (16 kHz speech, defaults):\n");
    for (int level : {-40, -30, -20, -10}) {
        const Pcm in = at_peak_db(speech, level + 12);
        const double in_level = active_level_dbfs(in, 160);
        const Pcm out = run(in, 1);
        const double out_level = active_level_dbfs(Pcm(out.begin() + 16000, out.end()), 160);
        std::printf("  %6.1f dBFS -> %6.1f dBFS\n", in_level, out_level);
        if (level <= -30) {
            EXPECT_GT(out_level, in_level + 10) << level;
        }
    }
    const Pcm loud = at_peak_db(speech, -1);
    const Pcm out = run(loud, 1);
    int clipped = 0;
    for (int16_t v : out) clipped += (v >= 32767 || v <= -32768);
    EXPECT_LT(clipped, 5) << "a loud talker is not pushed into full scale";
}

TEST(Agc, PausesStayBelowTheConfiguredLimits) {
    // Speech, then two seconds of low noise: the noise is not raised by more
    // than the gain limit.
    const Pcm in = concat({at_peak_db(speech8k("hts1a"), -20), noise(16000, 30, 7)});
    const Pcm out = run(in, 0);
    const double in_pause = rms_dbfs(in, in.size() - 8000);
    const double out_pause = rms_dbfs(out, out.size() - 8000);
    EXPECT_LT(out_pause, in_pause + 25.5);
}

}  // namespace
