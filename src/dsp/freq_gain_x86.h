// x86-64 forms of the frequency-domain gain's loops, chosen at run time
// (math/cpu_x86.h), each with its portable form (freq_gain.cpp) as the
// reference: the band weights' update, the band factors, and the bins: every
// word w of a band's bins becomes sat32((w f) >> 10) for the band's Q10
// factor f.
//
// The spectrum holds n1 bands of one bin, then n2 of two bins, then n4 of
// four bins (two words a bin); fac holds one factor per band, in that order.
#pragma once

#include <cstdint>

#include "math/cpu_x86.h"

namespace aurvox {

// The portable references, on every build that has the x86 forms.
void band_factors_portable(int32_t *spectrum, const int16_t *fac, int32_t n1, int32_t n2, int32_t n4);

// The band weights' update over bands entries, Q10: weight = 0.3 target +
// 0.7 weight with target = 1024 - (noise_weight ratio) >> 10, each product
// shifted on its own, the sum wrapped to 16 bits; noise_weight is a 16-bit
// value (the record's).
void band_weights_portable(int16_t *weight, const int16_t *ratio, int32_t bands, int32_t noise_weight);

// The bands' Q10 factors: gb = r + (g (1024 - r)) >> 10 for the noise ratio
// r, then (gb weight) >> 10 of the wrapping 32-bit product, wrapped to 16
// bits; weight 1024 for every band where weight is null.
void band_factor_row_portable(int16_t *fac, const int16_t *ratio, const int16_t *weight, int32_t bands, int16_t g);

#if AURVOX_X86_DISPATCH
namespace x86 {

void band_factors_sse2(int32_t *spectrum, const int16_t *fac, int32_t n1, int32_t n2, int32_t n4);
void band_factors_avx2(int32_t *spectrum, const int16_t *fac, int32_t n1, int32_t n2, int32_t n4);
// One of the two, bound by the loader.
void band_factors(int32_t *spectrum, const int16_t *fac, int32_t n1, int32_t n2, int32_t n4);

void band_weights_sse2(int16_t *weight, const int16_t *ratio, int32_t bands, int32_t noise_weight);
void band_weights_avx2(int16_t *weight, const int16_t *ratio, int32_t bands, int32_t noise_weight);
void band_weights(int16_t *weight, const int16_t *ratio, int32_t bands, int32_t noise_weight);

void band_factor_row_sse2(int16_t *fac, const int16_t *ratio, const int16_t *weight, int32_t bands, int16_t g);
void band_factor_row_avx2(int16_t *fac, const int16_t *ratio, const int16_t *weight, int32_t bands, int16_t g);
void band_factor_row(int16_t *fac, const int16_t *ratio, const int16_t *weight, int32_t bands, int16_t g);

}  // namespace x86
#endif

}  // namespace aurvox
