// Voice activity and noise analysis, each rule on a prepared instance.

#include <gtest/gtest.h>

#include <vector>

#include "aurvox_agc_dsp.h"
#include "support/fixture.h"

using namespace aurvox::test;

namespace {

TEST(Features, AmplitudeOfAnEmptyOrSilentSpectrum) {
    int16_t amp[4] = {9, 9, 9, 9};
    EXPECT_EQ(AGC_GetFFTAmplitude(nullptr, amp, 0, 3), -204800);
    EXPECT_EQ(amp[0], 9);
    const int32_t zero[8] = {};
    EXPECT_EQ(AGC_GetFFTAmplitude(zero, amp, 4, -9), -204800);
    for (int16_t a : amp) EXPECT_EQ(a, 0);
}

TEST(Features, AmplitudeRemovesTheBlockShift) {
    // A bin of magnitude 2^20 at shift 0: |X| 2^-(shift + 4) = 65536 -> saturates;
    // at shift 8 it is about 256.
    const int32_t bin[2] = {1 << 20, 0};
    int16_t amp[1];
    AGC_GetFFTAmplitude(bin, amp, 1, 8);
    EXPECT_EQ(amp[0], 248);  // about 256: the square root works on the rounded upper halves
    AGC_GetFFTAmplitude(bin, amp, 1, 0);
    EXPECT_EQ(amp[0], 32767);
    AGC_GetFFTAmplitude(bin, amp, 1, -6);  // negative k: saturating left shift
    EXPECT_EQ(amp[0], 32767);
}

TEST(Features, FrameAlpha) {
    EXPECT_EQ(AGC_GetAlpha_c(5000, 5000, 32767), 32767);
    EXPECT_EQ(AGC_GetAlpha_c(123456, 123456, 32767), 32767);
    // cur <= 0: the raw factor is 32767, mixed 0.7 / 0.3.
    EXPECT_EQ(AGC_GetAlpha_c(100, 0, 0), 9830);
    EXPECT_EQ(AGC_GetAlpha_c(100, -5, 32767), 32767);
    // Twice the previous total (ratio 0.5): raw about 0.8; half (ratio 2): about 0.5.
    EXPECT_NEAR(AGC_GetAlpha_c(1000, 2000, 0), 0.3 * 26214, 4);
    EXPECT_NEAR(AGC_GetAlpha_c(2000, 1000, 0), 0.3 * 16384, 4);
    EXPECT_NEAR(AGC_GetAlpha_c(2000, 1000, 32767), 0.7 * 32767 + 0.3 * 16384, 4);
}

TEST(Features, BandAlpha) {
    for (int16_t b : {int16_t{1}, int16_t{20}, int16_t{700}, int16_t{32767}}) {
        for (int32_t s : {0, 1000, 31456, 32767}) {
            const int16_t a = AGC_GetAlpha(b, b, s);
            EXPECT_TRUE(a == s || a == s - 1 || (s == 0 && a == 0)) << b << " " << s << " -> " << a;
        }
    }
    EXPECT_EQ(AGC_GetAlpha(500, 0, 31456), 0);
    EXPECT_EQ(AGC_GetAlpha(-3, 0, 31456), 0);
    EXPECT_LT(AGC_GetAlpha(400, 100, 31456), AGC_GetAlpha(150, 100, 31456));  // falls with the distance
    EXPECT_LT(AGC_GetAlpha(10, 100, 31456), AGC_GetAlpha(60, 100, 31456));
}

TEST(Features, CorrelationDecaysFirstThenApproachesItsLimit) {
    Instance agc;
    agc->iXcorrCoe = 10000;
    std::vector<int16_t> bands(64);
    for (int i = 0; i < 64; ++i) bands[i] = static_cast<int16_t>((i * 7919) % 3000 + 100);
    AGC_GetXcorrCoe(bands.data(), agc.get());
    // 0.8 of 10000 in Q15: 262140000 / 32768 = 7999.87, floored.
    EXPECT_EQ(agc->iXcorrCoe, 7999) << "previous energy 0: only the decay";
    for (int f = 0; f < 60; ++f) AGC_GetXcorrCoe(bands.data(), agc.get());
    // Identical profiles: c is 1.0 for an odd normalisation count, sqrt(2) for even.
    const int64_t e = agc->iXcorrEnergyPrev;
    const bool odd = Aurvox_AGC_norm_ll(e * e) % 2 == 1;
    EXPECT_NEAR(agc->iXcorrCoe, odd ? 32768 : 46341, 400) << "norm " << Aurvox_AGC_norm_ll(e * e);
    // Both parities occur: scale the profile to flip it.
    for (auto &b : bands) b = static_cast<int16_t>(b * 3 / 2);
    for (int f = 0; f < 60; ++f) AGC_GetXcorrCoe(bands.data(), agc.get());
    const int64_t e2 = agc->iXcorrEnergyPrev;
    const bool odd2 = Aurvox_AGC_norm_ll(e2 * e2) % 2 == 1;
    EXPECT_NEAR(agc->iXcorrCoe, odd2 ? 32768 : 46341, 400);
}

// ---- sub-band analysis ----------------------------------------------------

struct Analysed {
    std::vector<int8_t> flags = std::vector<int8_t>(AGC_MAX_SUBBANDS, -1);
};

TEST(SubBands, SilenceAfterInitTheFirstFramesAndTheFloorCadence) {
    for (int8_t rate : {int8_t{0}, int8_t{1}}) {
        Instance agc(rate);
        const int bands = rate ? 108 : 76;
        EXPECT_EQ(agc->sSubBandNum, bands);
        std::vector<int32_t> spec(AGC_MAX_FFT_LEN + 2, 0);
        Analysed a;
        agc->sFftShift = static_cast<int16_t>(rate ? -9 : -8);
        // 0.7 of the scale per frame, rounded half up, from 2048 (1.0 in Q11):
        // 1433.6 -> 1434, 1003.8 -> 1004, 702.8 -> 703, 492.1, 344.4, 240.8, 168.7,
        // 118.3, 82.6.
        const int16_t scales[9] = {1434, 1004, 703, 492, 344, 241, 169, 118, 83};
        for (int frame = 1; frame <= 35; ++frame) {
            // From frame 10 on, poison the floor to see which frames rewrite it.
            if (frame >= 10) std::fill_n(agc->asBandNoiseFloor, bands, int16_t{999});
            AGC_GetFreqVadAndNoise(agc.get(), spec.data(), a.flags.data());
            if (frame < 10) {
                // Floor still 0: every band flagged, noise raised to 1, the scale falls by 0.7.
                for (int b = 0; b < bands; ++b) {
                    ASSERT_EQ(a.flags[b], 1) << frame << ":" << b;
                    ASSERT_EQ(agc->asBandNoise[b], 1);
                    ASSERT_EQ(agc->asBandNoiseFloor[b], 0);
                }
                EXPECT_EQ(agc->iSpecVad, 1);
                EXPECT_EQ(agc->sNoiseScale, scales[frame - 1]) << frame;
            }
            if (frame >= 10) {
                const bool written = agc->asBandNoiseFloor[0] != 999;
                EXPECT_EQ(written, frame == 10 || frame == 20 || frame == 30) << "frame " << frame;
            }
            EXPECT_EQ(agc->sMinSubCnt, frame % 10);
            EXPECT_EQ(agc->sMinHistIdx, frame / 10);
            EXPECT_EQ(agc->iFrameSnr, 0) << "silent spectrum";
            for (int b = 0; b < bands; ++b) {
                ASSERT_EQ(agc->asBandNoiseRatio[b], 1024);
                ASSERT_GE(agc->asBandAmpSmth[b], 1);
                ASSERT_GE(agc->asBandNoise[b], 1);
                if (frame >= 10) {
                    ASSERT_GE(agc->asBandNoiseFloor[b], 2);
                }
            }
        }
        // Unflagged silent bands take the smoothed value 0, raised to 1.
        for (int b = 0; b < bands; ++b) {
            if (a.flags[b] == 0) {
                EXPECT_EQ(agc->asBandNoise[b], 1) << b;
            }
        }
    }
}

TEST(SubBands, HistoryIndexWraps) {
    Instance agc(int8_t{0});
    std::vector<int32_t> spec(AGC_MAX_FFT_LEN + 2, 0);
    Analysed a;
    agc->sFftShift = -8;
    for (int frame = 1; frame <= 130; ++frame) {
        AGC_GetFreqVadAndNoise(agc.get(), spec.data(), a.flags.data());
        if (frame == 120) {
            EXPECT_EQ(agc->sMinHistIdx, 0);
        }
        if (frame == 110) {
            EXPECT_EQ(agc->sMinHistIdx, 11);
        }
    }
    EXPECT_EQ(agc->sMinHistIdx, 1);
}

// Prepare a state whose smoothed bands stay put for one frame, so that the
// flags follow from the floor set here: flagged bands get 4x the floor.
int spec_vad_with_flagged(int flagged_in_8_to_63) {
    Instance agc(int8_t{0});
    for (int b = 0; b < 76; ++b) agc->asBandNoiseFloor[b] = 100;
    agc->sMinSubCnt = 3;  // not the end of a sub-window
    std::vector<int32_t> spec(AGC_MAX_FFT_LEN + 2, 0);
    for (int b = 0; b < 76; ++b) {
        const bool on = b >= 8 && b < 8 + flagged_in_8_to_63;
        // The smoothed amplitude mixes old and new; with the previous band
        // equal to its noise, ab is close to af and the old value dominates.
        agc->asBandAmpSmth[b] = static_cast<int16_t>(on ? 2000 : 100);
        agc->asBandAmpPrev[b] = agc->asBandNoise[b] = 20;
    }
    agc->sFrameAlpha = 32767;
    agc->sFftShift = -8;
    Analysed a;
    AGC_GetFreqVadAndNoise(agc.get(), spec.data(), a.flags.data());
    int count = 0;
    for (int b = 8; b < 64; ++b) count += a.flags[b];
    EXPECT_EQ(count, flagged_in_8_to_63);
    return agc->iSpecVad;
}

TEST(SubBands, MoreThanTwentyFlaggedBandsMakeSpeech) {
    EXPECT_EQ(spec_vad_with_flagged(20), 0);
    EXPECT_EQ(spec_vad_with_flagged(21), 1);
}

// ---- frame level, voice decision, background -------------------------------

TEST(FrameLevel, InstantRiseSlowReleaseAndCeiling) {
    Instance agc;
    agc->iTimeGainDb = 0;
    agc->iFreqGainDb = 0;
    agc->iEnvelope = -30720;
    AGC_FrameLevelCalc(agc.get());
    EXPECT_EQ(agc->iFrameLevel, -30720) << "rise at once";
    agc->iEnvelope = -61440;
    // Hold: the history still has -30 dB for nine more frames.
    AGC_FrameLevelCalc(agc.get());
    EXPECT_EQ(agc->iFrameLevel, -30720);
    EXPECT_EQ(agc->iEnvelopeDelta, -30720);
    for (int i = 0; i < 8; ++i) AGC_FrameLevelCalc(agc.get());
    ASSERT_EQ(agc->iFrameLevel, -30720);
    // -30 dB has left the history: 0.3 new + 0.7 old per frame. From the held
    // -30720 towards -61440: (308 * -61440 + 716 * -30720) / 1024 = -40919040 /
    // 1024 = -39960 exactly; then (308 * -61440 + 716 * -39960) / 1024 =
    // -46420.8, floored to -46421.
    AGC_FrameLevelCalc(agc.get());
    EXPECT_EQ(agc->iFrameLevel, -39960);
    AGC_FrameLevelCalc(agc.get());
    EXPECT_EQ(agc->iFrameLevel, -46421);
    // Ceiling: held level above -2 dB while the frame with gains is at or below it.
    Instance c;
    c->iTimeGainDb = 0;
    c->iFreqGainDb = 0;
    c->iFrameLevel = -1024;
    c->iEnvelope = -1024;
    for (int i = 0; i < 10; ++i) c->aiLevelHist[i] = -1024;
    c->iEnvelope = -4096;
    AGC_FrameLevelCalc(c.get());
    EXPECT_EQ(c->iFrameLevel, -2048);
    // Smoothing weight: (w old + (1024 - w)(E + G)) >> 10.
    c->sLevelSmthWeight = 512;
    c->iLevelSmth = -10240;
    AGC_FrameLevelCalc(c.get());
    // Half of -10 dB and half of -4 dB: -7 dB.
    EXPECT_EQ(c->iLevelSmth, -7168);
}

TEST(VoiceDecision, HangoverAndModes) {
    Instance agc;
    agc->cProcMode = 1;
    agc->iFrameLevel = agc->iEnvelope = -10240;
    const int8_t raw[] = {1, 0, 0, 0, 1, 0};
    const uint8_t expect[] = {1, 1, 1, 0, 1, 1};
    for (int i = 0; i < 6; ++i) {
        agc->iSpecVad = raw[i];
        AGC_UpdateFrameVAD(agc.get(), 32767);
        EXPECT_EQ(agc->cFrameVad, expect[i]) << i;
    }
    // Mode 4: raw decision 0, control value not smoothed.
    agc->cProcMode = 4;
    agc->iSpecVad = 1;
    const int16_t ctrl = agc->sExtCtrlSmth;
    for (int i = 0; i < 3; ++i) AGC_UpdateFrameVAD(agc.get(), 12345);
    EXPECT_EQ(agc->cFrameVad, 0);
    EXPECT_EQ(agc->sExtCtrlSmth, ctrl);
    // Below the level threshold nothing is voiced.
    agc->cProcMode = 1;
    agc->iFrameLevel = -41 * 1024;
    for (int i = 0; i < 3; ++i) AGC_UpdateFrameVAD(agc.get(), 32767);
    EXPECT_EQ(agc->cFrameVad, 0);
}

TEST(VoiceDecision, ControlValueSmoothing) {
    Instance agc;
    agc->cProcMode = 1;
    // s = (1004 s + 20 * 32767) >> 10 from 0: 655340 / 1024 = 639.98 -> 639, then
    // (641556 + 655340) / 1024 = 1266.5 -> 1266, 1881.0, 2484.9, 3075.3.
    const int16_t expect[5] = {639, 1266, 1881, 2484, 3075};
    for (int i = 0; i < 5; ++i) {
        AGC_UpdateFrameVAD(agc.get(), 32767);
        EXPECT_EQ(agc->sExtCtrlSmth, expect[i]) << i;
    }
}

TEST(Background, SilenceCounterAndTracking) {
    Aurvox_AGC_Params p = g_stAurvox_AGC_Params;
    p.cBackGrdAtten = 10;
    Instance agc(p);
    agc->iTimeGainDb = 0;
    agc->iFrameLevel = -80 * 1024;  // far below the background: +10 per frame
    agc->iEnvelope = -80 * 1024;
    for (int i = 0; i < 99; ++i) {
        agc->cFrameVad = 1;
        AGC_UpdateBackGrdPara(agc.get());
    }
    EXPECT_EQ(agc->sSilenceCnt, 990);
    EXPECT_EQ(agc->cFrameVad, 1);
    AGC_UpdateBackGrdPara(agc.get());
    EXPECT_EQ(agc->sSilenceCnt, 1000);
    EXPECT_EQ(agc->cFrameVad, 0) << "cleared at the limit";
    for (int i = 0; i < 20; ++i) AGC_UpdateBackGrdPara(agc.get());
    EXPECT_EQ(agc->sSilenceCnt, 1110) << "1100 plus one step, then it stops";
    agc->iFrameLevel = 0;  // a loud frame takes 50 off
    AGC_UpdateBackGrdPara(agc.get());
    EXPECT_EQ(agc->sSilenceCnt, 1060);
    // The background level follows voiced frames above the floor.
    agc->sSilenceCnt = 0;
    agc->iEnvelope = -20480;
    agc->iBackGrdLevel = -30720;
    agc->cFrameVad = 1;
    AGC_UpdateBackGrdPara(agc.get());
    // 10/1024 of the -20 dB envelope, 1014/1024 of the -30 dB level:
    // (-204800 - 31150080) / 1024 = -30620 exactly.
    EXPECT_EQ(agc->iBackGrdLevel, -30620);

    Instance off;  // cBackGrdAtten 0: nothing moves
    off->iFrameLevel = -80 * 1024;
    off->cFrameVad = 1;
    for (int i = 0; i < 200; ++i) AGC_UpdateBackGrdPara(off.get());
    EXPECT_EQ(off->sSilenceCnt, 0);
    EXPECT_EQ(off->cFrameVad, 1);
    EXPECT_EQ(off->iBackGrdLevel, -30720);
}

TEST(Background, NoiseLevelRoundingAndGuards) {
    Instance agc;
    agc->iTimeGainDb = 0;
    agc->iEnvelope = -61440;
    agc->cFrameVad = 0;
    agc->iFrameSnr = 2047;
    AGC_UpdateNoiseLevel(agc.get());
    // 973 * -40960 + 51 * -61440 = -42987520 = -83960 * 512; halved with the
    // rounding bit 0: -41980 (-41.0 dB).
    EXPECT_EQ(agc->iNoiseLevel, -41980);
    const int32_t held = agc->iNoiseLevel;
    agc->iFrameSnr = 2048;
    AGC_UpdateNoiseLevel(agc.get());
    EXPECT_EQ(agc->iNoiseLevel, held) << "SNR of 1 dB or more";
    agc->iFrameSnr = 0;
    agc->cFrameVad = 1;
    AGC_UpdateNoiseLevel(agc.get());
    EXPECT_EQ(agc->iNoiseLevel, held) << "voiced";
    agc->cFrameVad = 0;
    agc->iNoiseLevel = 0;
    agc->iEnvelope = 0;
    AGC_UpdateNoiseLevel(agc.get());
    EXPECT_EQ(agc->iNoiseLevel, 0) << "x = 0 stays 0";
}

TEST(Background, VoiceParaCalcRunsTheStepsInOrder) {
    // The silence counter clears the decision before the noise level sees it.
    Aurvox_AGC_Params p = g_stAurvox_AGC_Params;
    p.cBackGrdAtten = 5;
    Instance agc(p);
    agc->cProcMode = 1;
    agc->sSilenceCnt = 1000;
    agc->iEnvelope = -38000;  // voiced by level, but quiet against the background
    std::vector<int32_t> spec(AGC_MAX_FFT_LEN + 2, 0);
    std::vector<int8_t> flags(AGC_MAX_SUBBANDS);
    agc->sFftShift = -9;
    const int32_t noise_before = agc->iNoiseLevel;
    AGC_VoiceParaCalc(agc.get(), spec.data(), 32767, flags.data());
    EXPECT_EQ(agc->cFrameVad, 0);
    EXPECT_NE(agc->iNoiseLevel, noise_before);
}

}  // namespace
