// Frame level, final voice decision, silence counter and background and noise
// levels. Levels are dB in Q10 (1024 = 1 dB); iFrameSnr is Q11.

#include "aurvox_agc_dsp.h"
#include "dsp/stages_internal.h"
#include "math/fixed_point.h"

using namespace aurvox;

extern "C" {

void AGC_VoiceParaCalc(AGC_State *st, const int32_t *spectrum, int32_t ctrl, int8_t *flags) {
    AGC_GetFreqVadAndNoise(st, spectrum, flags);
    AGC_FrameLevelCalc(st);
    AGC_UpdateFrameVAD(st, ctrl);
    AGC_UpdateBackGrdPara(st);  // may clear the decision before the noise level and gains see it
    AGC_UpdateNoiseLevel(st);
}

// Peak-hold of the last ten envelopes plus the time gain: rises at once,
// falls by 0.3 of the gap per frame, and is held at the ceiling while the
// frame itself (with both gains) stays at or below it.
void AGC_FrameLevelCalc(AGC_State *st) {
    const int32_t prev = st->iFrameLevel != 0 ? st->iFrameLevel : st->iEnvelope;  // 0: not yet set
    for (int i = 0; i < AGC_LEVEL_HIST_LEN - 1; ++i) st->aiLevelHist[i] = st->aiLevelHist[i + 1];
    st->aiLevelHist[AGC_LEVEL_HIST_LEN - 1] = st->iEnvelope;

    const int32_t cand = add_w(AGC_GetMaxINT32(st->aiLevelHist, AGC_LEVEL_HIST_LEN), st->iTimeGainDb);
    int32_t level = cand >= prev ? cand : wrap32((308 * int64_t{cand} + 716 * int64_t{prev}) >> 10);
    const int32_t ceil = shl_sat(st->cLevelCeil, 10);
    if (level > ceil && add_w(add_w(st->iEnvelope, st->iTimeGainDb), st->iFreqGainDb) <= ceil) level = ceil;
    st->iFrameLevel = level;
    st->iEnvelopeDelta = sub_w(st->iEnvelope, st->aiLevelHist[AGC_LEVEL_HIST_LEN - 2]);

    const int32_t w = st->sLevelSmthWeight;
    if (w <= 0) {
        st->iLevelSmth = level;
    } else {
        st->iLevelSmth =
            add_w(mul_w(w, st->iLevelSmth), mul_w(1024 - w, add_w(st->iEnvelope, st->iTimeGainDb))) >> 10;
    }
}

// Raw decision: level and envelope at or above the threshold and the
// spectral decision set; the final one holds for the two frames after a
// voiced one.
void AGC_UpdateFrameVAD(AGC_State *st, int32_t ctrl) {
    const int32_t thr = shl_sat(st->cVadLevelThr, 10);
    int8_t v;
    if (is_bypass(st->cProcMode)) {
        v = 1;
    } else if (st->cProcMode == AURVOX_AGC_MODE_NO_VOICE) {
        v = 0;
    } else {
        st->sExtCtrlSmth = wrap16(add_w(mul16(1004, st->sExtCtrlSmth), mul_w(20, ctrl)) >> 10);
        v = (st->iFrameLevel >= thr && st->iEnvelope >= thr && st->iSpecVad != 0) ? 1 : 0;
    }
    st->acVadHist[0] = st->acVadHist[1];
    st->acVadHist[1] = st->acVadHist[2];
    st->acVadHist[2] = v;
    st->cFrameVad = (st->acVadHist[0] == 1 || st->acVadHist[1] == 1 || st->acVadHist[2] == 1) ? 1 : 0;
}

// Silence counter (about one second of quiet frames forces the decision to
// 0; each louder frame takes 50 off) and the slow background level.
void AGC_UpdateBackGrdPara(AGC_State *st) {
    const int32_t floor = shl_sat(st->cBackGrdFloor, 10);
    if (st->cBackGrdTrack != 1) return;
    int32_t mid = add_w(floor, sub_w(st->iBackGrdLevel, floor) >> 1);
    if (mid <= floor) mid = floor;
    int32_t d = sub_w(mid, sub_w(st->iFrameLevel, st->iTimeGainDb));
    if (d >= 10) d = 10;
    int16_t count = st->sSilenceCnt;
    if (d >= 0) {
        if (st->sSilenceCntLimit + 100 >= count) count = wrap16(count + d);
    } else {
        count = count >= 50 ? static_cast<int16_t>(count - 50) : int16_t{0};
    }
    if (count >= st->sSilenceCntLimit) st->cFrameVad = 0;
    if (st->iEnvelope > floor && st->cFrameVad == 1) {
        st->iBackGrdLevel = wrap32((10 * int64_t{st->iEnvelope} + 1014 * int64_t{st->iBackGrdLevel}) >> 10);
    }
    st->sSilenceCnt = count;
}

// Slow average (0.95 old, 0.05 new) of envelope plus time gain over quiet,
// unvoiced frames, rounded half up to Q10.
void AGC_UpdateNoiseLevel(AGC_State *st) {
    if (st->cFrameVad != 0 || st->iFrameSnr >= 2048) return;
    int32_t x = add_sat(mul_w(973, st->iNoiseLevel), mul_w(51, add_w(st->iEnvelope, st->iTimeGainDb)));
    if (x != 0) x = ((x >> 9) & 1) + ((x >> 9) >> 1);
    st->iNoiseLevel = x;
}

}  // extern "C"
