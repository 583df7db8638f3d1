// Gain calculation: the frequency-path gain, the time-domain gain and the
// background gain, all dB in Q10. Gains rise only on frames judged clean
// speech, fall fast when the output would exceed the target, and stay within
// the configured limits. Level and gain sums are plain 32-bit (they stay far
// inside the range).

#include "aurvox_agc_dsp.h"
#include "dsp/stages_internal.h"
#include "math/fixed_point.h"

using namespace aurvox;

namespace {

constexpr int32_t db_q10(int8_t db) { return shl_sat(db, 10); }

}  // namespace

extern "C" {

void AGC_GainCalc(AGC_State *st) {
    AGC_FreqGainCalc(st);
    AGC_TimeGainCalc(st);  // reads this frame's frequency gain and cFreqGainDown
    AGC_BackGrdGainCalc(st);
}

void AGC_FreqGainCalc(AGC_State *st) {
    if (is_bypass(st->cProcMode)) {
        st->iFreqGainDb = 0;
        return;
    }
    const int32_t target = db_q10(st->cLevelCeil);
    const int32_t level = st->iFrameLevel;
    const int32_t up = st->iFreqGainUpStep;
    const int32_t down = st->iFreqGainDownStep;
    // Onset: the envelope rose by more than 6 dB and, with the previous time
    // gain, comes within 6 dB of the target.
    const bool onset = st->iEnvelopeDelta > 6144 && add_w(st->iEnvelope, st->iTimeGainDb) > sub_w(target, 6144);
    int8_t lowered = 0;
    if (st->cFrameVad == 1) {
        int32_t f = st->iFreqGainDb;
        const int32_t d0 = sub_w(sub_w(target, level), 512);  // 0.5 dB under the target
        const int32_t e = sub_w(d0, f);
        if (e >= -256 && e <= 256) {
            // dead band
        } else if (e > up) {
            if (!onset && st->sExtCtrlSmth > st->sExtCtrlThr && st->iXcorrCoe > 16384) {
                f = add_w(f, level < sub_w(target, 2048) ? up : up >> 1);
            }
        } else if (e < -down) {
            f = sub_w(f, onset ? mul_w(2, down) : down);
            lowered = 1;
        } else if (onset) {
            f = sub_w(f, mul_w(2, down));
            lowered = 1;
        } else {
            f = d0;
            lowered = e < 0 ? 1 : 0;
        }
        f = min32(f, st->sFreqGainMax);
        if (st->cGainSpeed <= 0) {
            f = 0;
        } else {
            f = max32(f, -12288);
            f = min32(f, db_q10(st->cMaxGain));
            f = max32(f, db_q10(st->cMinGain));
            f = max32(f, -40960);
        }
        st->iFreqGainDb = f;
    }
    st->cFreqGainDown = lowered;
}

void AGC_TimeGainCalc(AGC_State *st) {
    const int32_t g_prev = st->iTimeGainDb;
    int32_t g = g_prev;
    const int32_t f = st->iFreqGainDb;
    const int32_t s = st->iGainStep;
    const int32_t level = st->iFrameLevel;
    const int32_t target = db_q10(st->cLevelCeil);
    const int32_t quiet = db_q10(st->cVadLevelThr);
    const int32_t fmax = st->sFreqGainMax;

    if (level > quiet && add_w(f, level) < sub_w(target, 512)) {
        // A: audible, and more than 0.5 dB under the target with the frequency gain.
        if (st->cFrameVad != 1) {
            if (sub_w(target, fmax) < st->iNoiseLevel && f < fmax) g = sub_w(g, s);
        } else {
            const int32_t h = add_w(sub_w(target, fmax), f);
            const bool clean = st->iFrameSnr > 12288 && st->iXcorrCoe > 16384 &&
                               (st->cBackGrdTrack == 0 || st->sSilenceCnt < st->sSilenceCntLimit);
            if (h <= level || st->cFreqGainDown == 1) {
                g = sub_w(g, s);
            } else if (clean && st->sExtCtrlSmth > st->sExtCtrlThr) {
                // The control value gates the raise, the extra 5 steps included.
                g = add_w(g, s);
                if (sub_w(h, 3072) > level) g = add_w(g, mul_w(5, s));
            }
        }
        st->iQuietCnt = 0;
    } else {
        // B: every other frame, first matching rule only.
        const int32_t out = add_w(f, level);
        if (out > -1024) {
            g = sub_w(g, add_w(out, 1024));  // the excess over -1 dBFS goes at once
        } else if (level > add_w(target, 3072)) {
            g = sub_w(g, mul_w(5, s));
        } else if (level > add_w(target, 2048)) {
            g = sub_w(g, mul_w(3, s));
        } else {
            if (level > target) g = sub_w(g, sub_w(level, target));
            if (st->iFrameSnr < 6144 && level > target && g > -fmax) g = sub_w(g, s);
        }
        st->iQuietCnt = sub_w(level, g) < quiet ? add_w(st->iQuietCnt, 1) : 0;
        if (st->iQuietCnt > st->sQuietCntMax && g >= 1056) {
            g = sub_w(g, s);
            st->iQuietCnt = sub_w(st->iQuietCnt, 1);
        }
    }
    if (st->cGainSpeed == 0) g = st->iFixedGainDb;

    g = min32(g, db_q10(st->cMaxGain));
    g = max32(g, db_q10(st->cMinGain));
    if (g >= 32768) g = 32767;
    if (g < -40960) g = -40960;
    // Rises at once; a fall moves five eighths of the way per frame.
    st->iTimeGainDb = g >= g_prev ? g : sat32(3 * int64_t{g_prev} + 5 * int64_t{g}) >> 3;
}

void AGC_BackGrdGainCalc(AGC_State *st) {
    const int32_t depth = shl_sat(-st->cBackGrdAtten, 10);  // 0 or below
    int32_t b = st->iBackGrdGainDb;
    if (st->cBackGrdTrack != 1) {
        b = 0;
    } else if (st->sSilenceCnt < st->sSilenceCntLimit) {
        b = mul_w(b, 819) >> 10;  // back towards 0 dB by about 0.8 per frame
    } else if (st->cFrameVad == 0 && b > depth) {
        b = add_w(b, mul_w(3, depth) >> 10);  // down by 3 * atten Q10 units per frame
    }
    st->iBackGrdGainDb = b;
}

}  // extern "C"
