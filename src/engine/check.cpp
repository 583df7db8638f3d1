// Parameter record: the defaults and the validation rules, in record order.

#include "aurvox_agc.h"

namespace {

// Inclusive range test as one unsigned comparison of v - lo against hi - lo.
constexpr bool in_range(int32_t v, int32_t lo, int32_t hi) {
    return static_cast<uint32_t>(v - lo) <= static_cast<uint32_t>(hi - lo);
}

struct Rule {
    int32_t lo;
    int32_t hi;
    int32_t status;
};

}  // namespace

extern "C" {

const Aurvox_AGC_Params g_stAurvox_AGC_Params = {
    1, -2, -40, 25, -25, 10, 2, 0, -40, 3, 0,
    1024, 3072, 512, 1, 0, 0, 921, 32767,
};

int32_t Aurvox_AGC_Check(const Aurvox_AGC_Params *params) {
    if (params == nullptr) return AURVOX_AGC_ERR_PARAMS_NULL;
    const Aurvox_AGC_Params &p = *params;
    // Each field with its range and its own code; the first failure decides.
    // sNoiseWeight and sQuietCntMax are never examined.
    const struct {
        int32_t value;
        Rule rule;
    } checks[] = {
        {p.cSampleRate, {0, 1, AURVOX_AGC_ERR_SAMPLE_RATE}},
        {p.cLevelCeil, {-40, -1, AURVOX_AGC_ERR_LEVEL_CEIL}},
        {p.cVadLevelThr, {-65, -20, AURVOX_AGC_ERR_VAD_LEVEL_THR}},
        {p.cMaxGain, {0, 30, AURVOX_AGC_ERR_MAX_GAIN}},
        {p.cMinGain, {-40, 0, AURVOX_AGC_ERR_MIN_GAIN}},
        {p.cGainSpeed, {0, 10, AURVOX_AGC_ERR_GAIN_SPEED}},
        {p.cFreqGainSel, {0, 2, AURVOX_AGC_ERR_FREQ_GAIN_SEL}},
        {p.cBackGrdAtten, {0, 10, AURVOX_AGC_ERR_BACKGRD_ATTEN}},
        {p.cBackGrdFloor, {-50, -15, AURVOX_AGC_ERR_BACKGRD_FLOOR}},
        {p.cHpfMode, {0, 5, AURVOX_AGC_ERR_HPF_MODE}},
        {p.cAutoTimeCtrl, {0, 1, AURVOX_AGC_ERR_AUTO_TIME_CTRL}},
        {p.sFreqGainUpStep, {0, 1024, AURVOX_AGC_ERR_FREQ_GAIN_UP}},
        {p.sFreqGainDownStep, {0, 3072, AURVOX_AGC_ERR_FREQ_GAIN_DOWN}},
        {p.sFixedGainDb, {-3072, 3072, AURVOX_AGC_ERR_FIXED_GAIN}},
        {p.sBandWeightOn, {0, 1, AURVOX_AGC_ERR_BAND_WEIGHT_ON}},
        {p.sExtCtrlThr, {0, 32767, AURVOX_AGC_ERR_EXT_CTRL_THR}},
        {p.sLevelSmthWeight, {0, 1024, AURVOX_AGC_ERR_LEVEL_SMTH}},
    };
    for (const auto &c : checks) {
        if (!in_range(c.value, c.rule.lo, c.rule.hi)) return c.rule.status;
    }
    return AURVOX_AGC_OK;
}

}  // extern "C"
