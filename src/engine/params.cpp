// Parameter application, shared by Init (on a zeroed record) and SetParams:
// copies a validated record into the instance, derives what the stages read
// and puts a chosen set of running estimates back to their start values.
// Everything else in the instance keeps its value.

#include <algorithm>
#include <iterator>

#include "aurvox_agc_dsp.h"
#include "dsp/stages_internal.h"
#include "engine/engine_internal.h"
#include "math/fixed_point.h"

namespace aurvox {

void apply_params(AGC_State &st, const Aurvox_AGC_Params &p) {
    // The instance keeps the floor before the attenuation (the record has them
    // the other way round); GetParams undoes this.
    st.cSampleRate = p.cSampleRate;
    st.cLevelCeil = p.cLevelCeil;
    st.cVadLevelThr = p.cVadLevelThr;
    st.cMaxGain = p.cMaxGain;
    st.cMinGain = p.cMinGain;
    st.cGainSpeed = p.cGainSpeed;
    st.cFreqGainSel = p.cFreqGainSel;
    st.cBackGrdFloor = p.cBackGrdFloor;
    st.cBackGrdAtten = p.cBackGrdAtten;
    st.cHpfMode = p.cHpfMode;
    st.cAutoTimeCtrl = static_cast<uint8_t>(p.cAutoTimeCtrl);

    st.iFreqGainUpStep = p.sFreqGainUpStep;
    st.iFreqGainDownStep = p.sFreqGainDownStep;
    st.iFixedGainDb = p.sFixedGainDb;
    st.sBandWeightOn = p.sBandWeightOn;
    st.sExtCtrlThr = p.sExtCtrlThr;
    st.sLevelSmthWeight = p.sLevelSmthWeight;
    st.sNoiseWeight = p.sNoiseWeight;
    st.sQuietCntMax = p.sQuietCntMax;

    st.iBackGrdLevel = -30720;  // -30 dB, Q10
    st.iNoiseLevel = -40960;    // -40 dB
    st.iGainStep = (41 * st.cGainSpeed) >> 2;  // about 0.01 dB per unit of speed
    st.sFreqGainMax = static_cast<int16_t>(st.cFreqGainSel == 1 ? 3072 : (st.cFreqGainSel == 2 ? 6144 : 0));
    st.cBackGrdTrack = st.cBackGrdAtten > 0 ? 1 : 0;
    st.sSilenceCntLimit = 1000;

    const bool wide = st.cSampleRate == 1;
    st.sFftLen = static_cast<int16_t>(wide ? 512 : 256);
    st.sSpecLen = static_cast<int16_t>(wide ? 256 : 128);
    st.sFrameLen = static_cast<int16_t>(wide ? 160 : 80);
    st.sHistLen = st.sFrameLen;
    st.sSubBandNum = static_cast<int16_t>(AGC_GetSumINT16(Aurvox_AGC_SubBandNumInZone, wide ? 4 : 3));
    st.sAnaLen = static_cast<int16_t>(st.sHistLen + st.sFrameLen);

    st.iFreqGainDb = 0;
    st.iTimeGainDb = st.iFixedGainDb;
    st.iTimeGainLinPrev = 1024;  // unity, Q10
    std::fill(std::begin(st.aiLevelHist), std::end(st.aiLevelHist), -102400);

    limiter_line(st.cLevelCeil, &st.sLimitSlope, &st.sLimitOffset);

    st.sMinSubCnt = 0;
    st.sMinHistIdx = 0;
    st.sNoiseScale = 2048;  // 1.0, Q11

    // Only the bands in use get start values; the rest keep theirs.
    const int32_t bands = st.sSubBandNum;
    std::fill_n(st.asBandMinHist, bands * AGC_MIN_HIST_SLOTS, int16_t{2048});
    std::fill_n(st.asBandNoise, bands, int16_t{20});
    std::fill_n(st.asBandWeight, bands, int16_t{1024});
    // 2^26 / 10^1.9995: the start amplitude, 20 with these kernels.
    const int16_t amp0 = sat16(Aurvox_AGC_L_divide_Q(1 << 26, Aurvox_AGC_L_exp10_i(65520), 0));
    std::fill_n(st.asBandAmpSmth, bands, amp0);
}

}  // namespace aurvox

using namespace aurvox;

extern "C" int32_t Aurvox_AGC_SetParams(AGC_State *instance, const Aurvox_AGC_Params *params) {
    if (instance == nullptr) return AURVOX_AGC_ERR_HANDLE_NULL;
    if (!is_aligned8(instance)) return AURVOX_AGC_ERR_INST_ALIGN;
    if (params == nullptr) return AURVOX_AGC_ERR_PARAMS_NULL;
    if (instance->uTag != AGC_STATE_TAG) return AURVOX_AGC_ERR_NOT_INIT;
    const int32_t status = Aurvox_AGC_Check(params);
    if (status != AURVOX_AGC_OK) return status;
    apply_params(*instance, *params);
    return AURVOX_AGC_OK;
}
