// The frequency-domain gain's band loops chosen at run time on x86-64
// (freq_gain_avx2.cpp): the SSE2 forms (freq_gain_sse2.h) or the AVX2 forms,
// by GNU indirect functions (math/cpu_x86.h). Included by
// dsp/freq_gain_portable.h where the map chooses them; both forms have the
// portable loops' contracts and bits.
#pragma once

#include <cstdint>

#include "arch/x86/freq_gain_sse2.h"

namespace aurvox::avx2 {

void band_weights(int16_t *weight, const int16_t *ratio, int32_t bands, int32_t noise_weight);
void band_factor_row(int16_t *fac, const int16_t *ratio, const int16_t *weight, int32_t bands, int16_t g);
void band_factors(int32_t *spectrum, const int16_t *fac, int32_t n1, int32_t n2, int32_t n4);

}  // namespace aurvox::avx2

namespace aurvox::x86 {

// The sse2:: or the avx2:: loop, as the CPU allows.
void band_weights(int16_t *weight, const int16_t *ratio, int32_t bands, int32_t noise_weight);
void band_factor_row(int16_t *fac, const int16_t *ratio, const int16_t *weight, int32_t bands, int16_t g);
void band_factors(int32_t *spectrum, const int16_t *fac, int32_t n1, int32_t n2, int32_t n4);

inline void band_gains(const AGC_State *st, int32_t *spectrum, const int32_t *zone_bands, int16_t g) {
    sse2::band_gains_by(band_factor_row, band_factors, st, spectrum, zone_bands, g);
}

}  // namespace aurvox::x86
