// Stage helpers shared inside the library, not exported.
#pragma once

#include <cstdint>

#include "aurvox_agc_dsp.h"

namespace aurvox {

// Output limiter line from the target level p (dBFS, -40..-1): slope in Q14
// and half the offset, both saturated to 16 bits.
void limiter_line(int8_t p, int16_t *slope, int16_t *offset);

// Analysis/synthesis window of the instance's sample rate.
inline const int16_t *window_for(const AGC_State &st) {
    return st.cSampleRate == 0 ? Aurvox_AGC_sWinCoefTab_8K : Aurvox_AGC_sWinCoefTab_16K;
}

inline bool is_bypass(uint8_t mode) { return mode == 2 || mode == 3; }

}  // namespace aurvox
