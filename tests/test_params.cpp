// The parameter record: defaults and every validation rule with its code.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "aurvox_agc.h"

namespace {

using Edit = std::function<void(Aurvox_AGC_Params &)>;

TEST(Check, DefaultRecord) {
    const Aurvox_AGC_Params &d = g_stAurvox_AGC_Params;
    const int8_t bytes[11] = {1, -2, -40, 25, -25, 10, 2, 0, -40, 3, 0};
    // Reads the 11 one-byte fields as an array starting at the first one. This depends on their
    // declared order and on there being no gap between them, so moving a field breaks the test.
    const int8_t *got = &d.cSampleRate;
    for (int i = 0; i < 11; ++i) EXPECT_EQ(got[i], bytes[i]) << "byte " << i;
    const int16_t words[8] = {1024, 3072, 512, 1, 0, 0, 921, 32767};
    // The same walk over the eight 16-bit fields, which begin at an even offset and so cannot be
    // reached by continuing the byte walk.
    const int16_t *w = &d.sFreqGainUpStep;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(w[i], words[i]) << "word " << i;
    EXPECT_EQ(Aurvox_AGC_Check(&d), 0);
    EXPECT_EQ(Aurvox_AGC_Check(nullptr), -5);
}

// Each field has its own code, from -7 for the rate to -23 for the level smoothing, and rows on
// both sides of a limit show that the limits themselves are accepted. Fixed gain, for example,
// passes at 3072 (3 dB in Q10) and fails at 3073.
TEST(Check, EveryFieldAtAndBeyondItsBounds) {
    struct Case { const char *what; Edit edit; int32_t status; };
    // The last three rows break two fields at once and expect the code of the field tested first:
    // -7 over -23, -16 over -20, -19 over -22. The noise weight and the quiet count have no
    // limits, and the threshold has only a lower one, since 32767 is already the largest value its
    // type holds.
    const Case cases[] = {
        {"rate 2", [](auto &p) { p.cSampleRate = 2; }, -7},
        {"rate -1", [](auto &p) { p.cSampleRate = -1; }, -7},
        {"rate 0", [](auto &p) { p.cSampleRate = 0; }, 0},
        {"ceil 0", [](auto &p) { p.cLevelCeil = 0; }, -8},
        {"ceil -41", [](auto &p) { p.cLevelCeil = -41; }, -8},
        {"ceil -40", [](auto &p) { p.cLevelCeil = -40; }, 0},
        {"ceil -1", [](auto &p) { p.cLevelCeil = -1; }, 0},
        {"vad -19", [](auto &p) { p.cVadLevelThr = -19; }, -9},
        {"vad -66", [](auto &p) { p.cVadLevelThr = -66; }, -9},
        {"vad -65", [](auto &p) { p.cVadLevelThr = -65; }, 0},
        {"max 31", [](auto &p) { p.cMaxGain = 31; }, -10},
        {"max -1", [](auto &p) { p.cMaxGain = -1; }, -10},
        {"max 30", [](auto &p) { p.cMaxGain = 30; }, 0},
        {"min 1", [](auto &p) { p.cMinGain = 1; }, -11},
        {"min -41", [](auto &p) { p.cMinGain = -41; }, -11},
        {"speed 11", [](auto &p) { p.cGainSpeed = 11; }, -12},
        {"speed -1", [](auto &p) { p.cGainSpeed = -1; }, -12},
        {"sel 3", [](auto &p) { p.cFreqGainSel = 3; }, -13},
        {"atten 11", [](auto &p) { p.cBackGrdAtten = 11; }, -14},
        {"atten -1", [](auto &p) { p.cBackGrdAtten = -1; }, -14},
        {"floor -14", [](auto &p) { p.cBackGrdFloor = -14; }, -15},
        {"floor -51", [](auto &p) { p.cBackGrdFloor = -51; }, -15},
        {"hpf 6", [](auto &p) { p.cHpfMode = 6; }, -16},
        {"auto 2", [](auto &p) { p.cAutoTimeCtrl = 2; }, -17},
        {"up -1", [](auto &p) { p.sFreqGainUpStep = -1; }, -18},
        {"up 1025", [](auto &p) { p.sFreqGainUpStep = 1025; }, -18},
        {"down 3073", [](auto &p) { p.sFreqGainDownStep = 3073; }, -19},
        {"down -1", [](auto &p) { p.sFreqGainDownStep = -1; }, -19},
        {"fixed -3073", [](auto &p) { p.sFixedGainDb = -3073; }, -20},
        {"fixed 3073", [](auto &p) { p.sFixedGainDb = 3073; }, -20},
        {"fixed 3072", [](auto &p) { p.sFixedGainDb = 3072; }, 0},
        {"fixed -3072", [](auto &p) { p.sFixedGainDb = -3072; }, 0},
        {"bandw 2", [](auto &p) { p.sBandWeightOn = 2; }, -21},
        {"thr -1", [](auto &p) { p.sExtCtrlThr = -1; }, -22},
        {"thr 32767", [](auto &p) { p.sExtCtrlThr = 32767; }, 0},
        {"smth 1025", [](auto &p) { p.sLevelSmthWeight = 1025; }, -23},
        {"smth -1", [](auto &p) { p.sLevelSmthWeight = -1; }, -23},
        {"noise weight any", [](auto &p) { p.sNoiseWeight = -32768; }, 0},
        {"quiet max any", [](auto &p) { p.sQuietCntMax = -1; }, 0},
        {"earliest: rate and smoothing", [](auto &p) { p.cSampleRate = 5; p.sLevelSmthWeight = 2000; }, -7},
        {"earliest: hpf and fixed gain", [](auto &p) { p.cHpfMode = -1; p.sFixedGainDb = 9999; }, -16},
        {"earliest: down step and threshold", [](auto &p) { p.sFreqGainDownStep = -5; p.sExtCtrlThr = -5; }, -19},
    };
    for (const Case &c : cases) {
        // Each row starts from a fresh copy of the defaults, which are valid, so a failure can
        // come only from what that row edits and edits do not add up.
        Aurvox_AGC_Params p = g_stAurvox_AGC_Params;
        c.edit(p);
        // The snapshot is taken after the edit, so the comparison below sees only what Check
        // itself did, such as clamping a bad value in place.
        const Aurvox_AGC_Params before = p;
        EXPECT_EQ(Aurvox_AGC_Check(&p), c.status) << c.what;
        EXPECT_EQ(0, std::memcmp(&before, &p, sizeof p)) << c.what << ": Check wrote to the record";
    }
}

}  // namespace
