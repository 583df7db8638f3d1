// The quiet-frame rule of the time-gain decision and the automatic gate's
// boundary, as tables of stated cases: each row sets the frame's level and
// gains and gives the values the rules produce.

#include <gtest/gtest.h>

#include "aurvox_agc_dsp.h"
#include "support/fixture.h"

using namespace aurvox::test;

namespace {

// A frame that takes the second branch of the time-gain decision and none of
// its level rules: its level L is at or under the quiet threshold (-40 dB),
// far under the target (-2 dB) and the -1 dBFS line. Defaults otherwise:
// gain step (41 * 10) >> 2 = 102, limits -25 .. +25 dB.
TEST(TimeGainCalc, QuietFramesCountAndLowerTheGainPastTheLimit) {
    constexpr int32_t kV = -40 * 1024;
    const struct {
        const char *what;
        int16_t quiet_max;
        int32_t level, gain, count;          // L, the time gain and the quiet count on entry
        int32_t want_gain, want_count;
    } cases[] = {
        // L - G < V: one more quiet frame; past the limit with G >= 1056 the
        // candidate loses one step (1056 - 102 = 954) and the count one
        // frame, and the fall is smoothed: (3 * 1056 + 5 * 954) >> 3 = 992.
        {"past the limit, G at 1056", 3, -51200, 1056, 3, 992, 3},
        {"past the limit, G at 1055: held", 3, -51200, 1055, 3, 1055, 4},
        {"at the limit: held", 3, -51200, 1056, 2, 1056, 3},
        {"limit 0, first quiet frame", 0, -51200, 2048, 0, 1984, 0},  // (3 * 2048 + 5 * 1946) >> 3
        {"default limit 32767", 32767, -51200, 2048, 32766, 2048, 32767},
        // The count's own boundary: L - G against V exactly.
        {"L - G equals V: reset", 3, kV - 100, -100, 5, -100, 0},
        {"L - G one under V: counted", 3, kV - 100, -99, 5, -99, 6},
        {"negative limit, G under 1056", -1, kV - 100, -99, 0, -99, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Aurvox_AGC_Params p = g_stAurvox_AGC_Params;
        p.sQuietCntMax = c.quiet_max;
        Instance agc(p);
        agc->cProcMode = 1;
        agc->cFrameVad = 0;
        agc->iFreqGainDb = 0;
        agc->iFrameLevel = c.level;
        agc->iTimeGainDb = c.gain;
        agc->iQuietCnt = c.count;
        agc->iFrameSnr = 20 * 2048;
        AGC_TimeGainCalc(agc.get());
        EXPECT_EQ(agc->iTimeGainDb, c.want_gain);
        EXPECT_EQ(agc->iQuietCnt, c.want_count);
    }
}

// The gate silences a frame whose smoothed level without the time gain is
// strictly under the quiet threshold; a mute request of exactly 1 silences
// any frame.
TEST(CtrlModeJudge, GateBoundaryAndRequests) {
    const struct {
        const char *what;
        int8_t gate;
        int8_t vad_thr;
        int32_t level_smth, time_gain, request;
        uint8_t want;
    } cases[] = {
        {"level - gain equals the threshold", 1, -40, -38912, 2048, 0, 0},
        {"one under the threshold", 1, -40, -38912, 2049, 0, 1},
        {"one above", 1, -40, -38912, 2047, 0, 0},
        {"threshold -65, equal", 1, -65, -66560, 0, 0, 0},
        {"threshold -65, one under", 1, -65, -66561, 0, 0, 1},
        {"gate off, far under", 0, -40, -100000, 0, 0, 0},
        {"gate off, request 1", 0, -40, 0, 0, 1, 1},
        {"gate off, request 2", 0, -40, 0, 0, 2, 0},
        {"gate off, request -1", 0, -40, 0, 0, -1, 0},
        {"gate on, loud, request 1", 1, -40, 0, 0, 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Aurvox_AGC_Params p = g_stAurvox_AGC_Params;
        p.cAutoTimeCtrl = c.gate;
        p.cVadLevelThr = c.vad_thr;
        Instance agc(p);
        agc->iLevelSmth = c.level_smth;
        agc->iTimeGainDb = c.time_gain;
        agc->cCtrlMode = 7;  // overwritten every frame
        AGC_CtrlModeJudge(agc.get(), c.request);
        EXPECT_EQ(agc->cCtrlMode, c.want);
    }
}

}  // namespace
