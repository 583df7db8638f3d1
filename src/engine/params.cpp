// The parameter record: its defaults, the validation rules in record order,
// the application shared by Init (on a zeroed record) and SetParams, which
// copies a validated record into the instance, derives what the stages read
// and puts a chosen set of running estimates back to their start values
// (everything else keeps its value), and the read-back.

#include <algorithm>
#include <iterator>
#include <type_traits>

#include "aurvox_agc_dsp.h"
#include "dsp/rise_hold.h"
#include "dsp/stages_internal.h"
#include "engine/engine_internal.h"
#include "engine/param_fields.h"
#include "math/fixed_point.h"

using aurvox::RecordField;
using aurvox::kRecordFields;

namespace {

// Inclusive range test as one unsigned comparison of v - lo against hi - lo.
constexpr bool in_range(int32_t v, int32_t lo, int32_t hi) {
    return static_cast<uint32_t>(v - lo) <= static_cast<uint32_t>(hi - lo);
}

}  // namespace

extern "C" {

const Aurvox_AGC_Params g_stAurvox_AGC_Params = {
    1, -2, -40, 25, -25, 10, 2, 0, -40, 3, 0, 0,
    1024, 3072, 512, 1, 0, 0, 921, 32767,
};

int32_t Aurvox_AGC_Check(const Aurvox_AGC_Params *params) {
    if (params == nullptr) return AURVOX_AGC_ERR_PARAMS_NULL;
    // Record order is rule order: the first field out of its range decides.
    // sNoiseWeight and sQuietCntMax are never examined.
    for (const RecordField &f : kRecordFields) {
        if (f.checked() && !in_range(f.get(*params), f.lo, f.hi)) return f.status;
    }
    return AURVOX_AGC_OK;
}

}  // extern "C"

namespace aurvox {

namespace {

// The record's fields and the instance's copies of them, one pair each in
// the instance's order (it keeps the floor before the attenuation, the
// record the other way round): SetParams copies one way and GetParams the
// other, from this one list, so that neither can miss a field. The instance
// keeps cAutoTimeCtrl unsigned and the three steps and gains in 32 bits;
// the copies convert as the assignments between the two types do.
template <class State, class Record, class Copy>
void each_record_field(State &st, Record &p, Copy copy) {
    copy(st.cSampleRate, p.cSampleRate);
    copy(st.cLevelCeil, p.cLevelCeil);
    copy(st.cVadLevelThr, p.cVadLevelThr);
    copy(st.cMaxGain, p.cMaxGain);
    copy(st.cMinGain, p.cMinGain);
    copy(st.cGainSpeed, p.cGainSpeed);
    copy(st.cFreqGainSel, p.cFreqGainSel);
    copy(st.cBackGrdFloor, p.cBackGrdFloor);
    copy(st.cBackGrdAtten, p.cBackGrdAtten);
    copy(st.cHpfMode, p.cHpfMode);
    copy(st.cAutoTimeCtrl, p.cAutoTimeCtrl);
    copy(st.cRiseHold, p.cRiseHold);
    copy(st.iFreqGainUpStep, p.sFreqGainUpStep);
    copy(st.iFreqGainDownStep, p.sFreqGainDownStep);
    copy(st.iFixedGainDb, p.sFixedGainDb);
    copy(st.sBandWeightOn, p.sBandWeightOn);
    copy(st.sExtCtrlThr, p.sExtCtrlThr);
    copy(st.sLevelSmthWeight, p.sLevelSmthWeight);
    copy(st.sNoiseWeight, p.sNoiseWeight);
    copy(st.sQuietCntMax, p.sQuietCntMax);
}

}  // namespace

void apply_params(AGC_State &st, const Aurvox_AGC_Params &p) {
    each_record_field(st, p, [](auto &in_state, const auto &in_record) {
        in_state = static_cast<std::remove_reference_t<decltype(in_state)>>(in_record);
    });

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
    st.cRiseHoldCnt = 0;         // the rise hold starts afresh (and stays all zero while off)
    st.cWeakVoiceCnt = 0;
    st.sTalkerLevel = 0;
    st.sHeldGainDb = 0;
    if (st.cRiseHold > 0) {
        // Its words in the unused end of the minimum history: written only
        // with the rise hold on, so that with it off that room keeps what
        // it holds, as the rest of it does.
        reset_rise_hold_words(&st);
    }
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

extern "C" {

int32_t Aurvox_AGC_SetParams(AGC_State *instance, const Aurvox_AGC_Params *params) {
    if (instance == nullptr) return AURVOX_AGC_ERR_HANDLE_NULL;
    if (!is_aligned8(instance)) return AURVOX_AGC_ERR_INST_ALIGN;
    if (params == nullptr) return AURVOX_AGC_ERR_PARAMS_NULL;
    if (instance->uTag != AGC_STATE_TAG) return AURVOX_AGC_ERR_NOT_INIT;
    const int32_t status = Aurvox_AGC_Check(params);
    if (status != AURVOX_AGC_OK) return status;
    apply_params(*instance, *params);
    return AURVOX_AGC_OK;
}

int32_t Aurvox_AGC_GetParams(const AGC_State *instance, Aurvox_AGC_Params *params) {
    if (instance == nullptr) return AURVOX_AGC_ERR_HANDLE_NULL;
    if (params == nullptr) return AURVOX_AGC_ERR_PARAMS_NULL;
    const AGC_State &st = *instance;
    Aurvox_AGC_Params p{};
    // The 32-bit copies come back as their low 16 bits.
    each_record_field(st, p, [](const auto &in_state, auto &in_record) {
        in_record = static_cast<std::remove_reference_t<decltype(in_record)>>(in_state);
    });
    *params = p;
    return AURVOX_AGC_OK;
}

}  // extern "C"
