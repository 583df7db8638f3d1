// The instance record's documented ranges, checked after every frame by the
// fuzzer and the soak. Header-only: the fuzz build links no test support.
#pragma once

#include "aurvox_agc_dsp.h"

namespace aurvox::test {

// nullptr when every range holds, else what broke.
inline const char *state_violation(const AGC_State &s) {
    if (s.uTag != AGC_STATE_TAG) return "tag";
    if (s.sSilenceCnt < 0 || s.sSilenceCnt > 1110) return "sSilenceCnt outside 0..1110";
    if (s.sSubBandNum != (s.cSampleRate ? 108 : 76)) return "sSubBandNum";
    for (int b = 0; b < s.sSubBandNum; ++b) {
        if (s.asBandNoise[b] < 1) return "asBandNoise below 1";
        if (s.asBandAmpSmth[b] < 1) return "asBandAmpSmth below 1";
    }
    if (s.sMinSubCnt < 0 || s.sMinSubCnt > 9) return "sMinSubCnt outside 0..9";
    if (s.sMinHistIdx < 0 || s.sMinHistIdx > 11) return "sMinHistIdx outside 0..11";
    // Gains stay within their limits; after a parameter change the time gain
    // restarts at the fixed gain, which may lie outside them, and moves in.
    const int32_t gmax = s.cMaxGain * 1024, gmin = s.cMinGain * 1024;
    const int32_t hi = gmax > s.iFixedGainDb ? gmax : s.iFixedGainDb;
    const int32_t lo = gmin < s.iFixedGainDb ? gmin : s.iFixedGainDb;
    if (s.iTimeGainDb < lo || s.iTimeGainDb > hi) return "iTimeGainDb outside its limits";
    if (s.iFreqGainDb < gmin || s.iFreqGainDb > s.sFreqGainMax) return "iFreqGainDb outside its limits";
    if (s.iBackGrdGainDb > 0 || s.iBackGrdGainDb < -10240 - 30) return "iBackGrdGainDb outside -10270..0";
    if (s.cFrameVad > 1 || s.cCtrlMode > 1) return "flag not 0/1";
    if (s.cProcMode < 1 || s.cProcMode > 4) return "cProcMode outside 1..4";
    return nullptr;
}

}  // namespace aurvox::test
