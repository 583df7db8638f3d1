// NEON forms of the frequency-domain gain's loops (freq_gain_neon.cpp), the
// same bits as their portable forms (src/dsp/freq_gain.cpp, contracts in
// src/dsp/freq_gain_portable.h). The loader binds arm::band_weights and
// arm::band_gains to them where the CPU has NEON (src/arch/arm/neon.h,
// chosen.cpp).
#pragma once

#include <cstdint>

#include "arch/arm/neon.h"
#include "aurvox_agc_dsp.h"

#if AURVOX_ARM_NEON

namespace aurvox::arch {

void band_weights_neon(int16_t *weight, const int16_t *ratio, int32_t bands, int32_t noise_weight);
void band_factor_row_neon(int16_t *fac, const int16_t *ratio, const int16_t *weight, int32_t bands, int16_t g);
void band_factors_neon(int32_t *spectrum, const int16_t *fac, int32_t n1, int32_t n2, int32_t n4);

// The band factors of the instance's ratios, weights and the Q10 gain g
// applied to the bins of zone_bands[0..2] bands of 1, 2 and 4 bins (all
// below the Nyquist bin): band_factor_row_neon, then band_factors_neon.
void band_gains_neon(const AGC_State *st, int32_t *spectrum, const int32_t *zone_bands, int16_t g);

}  // namespace aurvox::arch

namespace aurvox::arm {
// The loader's choice (src/arch/arm/chosen.cpp), which the map binds (AURVOX_FORM_BAND_GAINS,
// src/arch/arm/map.h): the NEON form where the CPU has NEON, this build's
// form without NEON elsewhere; the signature of the portable step (dsp/freq_gain_portable.h).
void band_weights(int16_t *weight, const int16_t *ratio, int32_t bands, int32_t noise_weight);
void band_gains(const AGC_State *st, int32_t *spectrum, const int32_t *zone_bands, int16_t g);
}  // namespace aurvox::arm

#endif
