// The parameter record's fields as a list, with the ranges Aurvox_AGC_Check
// enforces, and the two host profiles. Header-only and constexpr, so that
// the engine, the host adapter and the front ends share one definition
// without any new exported name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "aurvox_agc.h"

namespace aurvox {

// One field of Aurvox_AGC_Params: exactly one of the two member pointers is
// set (the record has twelve 8-bit fields, then eight 16-bit ones). A status
// of 0 marks a field that Check never examines.
struct RecordField {
    const char *name;                      // the field's name in the record, "cLevelCeil"
    int8_t Aurvox_AGC_Params::*byte;       // 8-bit field, or nullptr
    int16_t Aurvox_AGC_Params::*half;      // 16-bit field, or nullptr
    int32_t lo, hi;                        // inclusive range that Check accepts
    int32_t status;                        // Check's code for a value outside it, 0 = unchecked

    constexpr int32_t get(const Aurvox_AGC_Params &p) const { return byte ? p.*byte : p.*half; }
    // v must fit the field's width; callers range-check first.
    constexpr void set(Aurvox_AGC_Params &p, int32_t v) const {
        if (byte) {
            p.*byte = static_cast<int8_t>(v);
        } else {
            p.*half = static_cast<int16_t>(v);
        }
    }
    constexpr bool checked() const { return status != 0; }
    constexpr bool accepts(int32_t v) const { return !checked() || (v >= lo && v <= hi); }
};

// In the order in which Check tries the rules: record order, then cRiseHold,
// which came later and sits in the byte that alignment used to leave after
// cAutoTimeCtrl (so records that were valid stay valid, with the same codes).
inline constexpr std::array<RecordField, 20> kRecordFields = {{
    {"cSampleRate", &Aurvox_AGC_Params::cSampleRate, nullptr, 0, 1, AURVOX_AGC_ERR_SAMPLE_RATE},
    {"cLevelCeil", &Aurvox_AGC_Params::cLevelCeil, nullptr, -40, -1, AURVOX_AGC_ERR_LEVEL_CEIL},
    {"cVadLevelThr", &Aurvox_AGC_Params::cVadLevelThr, nullptr, -65, -20, AURVOX_AGC_ERR_VAD_LEVEL_THR},
    {"cMaxGain", &Aurvox_AGC_Params::cMaxGain, nullptr, 0, 30, AURVOX_AGC_ERR_MAX_GAIN},
    {"cMinGain", &Aurvox_AGC_Params::cMinGain, nullptr, -40, 0, AURVOX_AGC_ERR_MIN_GAIN},
    {"cGainSpeed", &Aurvox_AGC_Params::cGainSpeed, nullptr, 0, 10, AURVOX_AGC_ERR_GAIN_SPEED},
    {"cFreqGainSel", &Aurvox_AGC_Params::cFreqGainSel, nullptr, 0, 2, AURVOX_AGC_ERR_FREQ_GAIN_SEL},
    {"cBackGrdAtten", &Aurvox_AGC_Params::cBackGrdAtten, nullptr, 0, 10, AURVOX_AGC_ERR_BACKGRD_ATTEN},
    {"cBackGrdFloor", &Aurvox_AGC_Params::cBackGrdFloor, nullptr, -50, -15, AURVOX_AGC_ERR_BACKGRD_FLOOR},
    {"cHpfMode", &Aurvox_AGC_Params::cHpfMode, nullptr, 0, 5, AURVOX_AGC_ERR_HPF_MODE},
    {"cAutoTimeCtrl", &Aurvox_AGC_Params::cAutoTimeCtrl, nullptr, 0, 1, AURVOX_AGC_ERR_AUTO_TIME_CTRL},
    {"sFreqGainUpStep", nullptr, &Aurvox_AGC_Params::sFreqGainUpStep, 0, 1024, AURVOX_AGC_ERR_FREQ_GAIN_UP},
    {"sFreqGainDownStep", nullptr, &Aurvox_AGC_Params::sFreqGainDownStep, 0, 3072, AURVOX_AGC_ERR_FREQ_GAIN_DOWN},
    {"sFixedGainDb", nullptr, &Aurvox_AGC_Params::sFixedGainDb, -3072, 3072, AURVOX_AGC_ERR_FIXED_GAIN},
    {"sBandWeightOn", nullptr, &Aurvox_AGC_Params::sBandWeightOn, 0, 1, AURVOX_AGC_ERR_BAND_WEIGHT_ON},
    {"sExtCtrlThr", nullptr, &Aurvox_AGC_Params::sExtCtrlThr, 0, 32767, AURVOX_AGC_ERR_EXT_CTRL_THR},
    {"sLevelSmthWeight", nullptr, &Aurvox_AGC_Params::sLevelSmthWeight, 0, 1024, AURVOX_AGC_ERR_LEVEL_SMTH},
    {"sNoiseWeight", nullptr, &Aurvox_AGC_Params::sNoiseWeight, -32768, 32767, 0},
    {"sQuietCntMax", nullptr, &Aurvox_AGC_Params::sQuietCntMax, -32768, 32767, 0},
    {"cRiseHold", &Aurvox_AGC_Params::cRiseHold, nullptr, 0, 30, AURVOX_AGC_ERR_RISE_HOLD},
}};

// The host framework's two fixed parameter sets, each on top of the given
// record (normally the defaults with the stream's rate).
constexpr Aurvox_AGC_Params host_profile1(Aurvox_AGC_Params p) {
    p.cLevelCeil = -2;
    p.cFreqGainSel = 0;
    p.sBandWeightOn = 0;
    p.cGainSpeed = 5;
    p.cMaxGain = 10;
    p.sNoiseWeight = 716;
    return p;
}

constexpr Aurvox_AGC_Params host_profile2(Aurvox_AGC_Params p) {
    p.cLevelCeil = -2;
    p.cAutoTimeCtrl = 0;
    p.cVadLevelThr = -40;
    p.sBandWeightOn = 1;
    p.cMaxGain = 15;
    p.sNoiseWeight = 921;
    return p;
}

}  // namespace aurvox
