// x86-64 forms of the frequency-domain gain's bin loop, chosen at run time
// (math/cpu_x86.h): every word w of a band's bins becomes sat32((w f) >> 10)
// for the band's Q10 factor f, as the portable per-bin form of freq_gain.cpp
// (band_factors_portable, the reference) does.
//
// The spectrum holds n1 bands of one bin, then n2 of two bins, then n4 of
// four bins (two words a bin); fac holds one factor per band, in that order.
#pragma once

#include <cstdint>

#include "math/cpu_x86.h"

namespace aurvox {

// The portable reference, on every build that has the x86 forms.
void band_factors_portable(int32_t *spectrum, const int16_t *fac, int32_t n1, int32_t n2, int32_t n4);

#if AURVOX_X86_DISPATCH
namespace x86 {

void band_factors_sse2(int32_t *spectrum, const int16_t *fac, int32_t n1, int32_t n2, int32_t n4);
void band_factors_avx2(int32_t *spectrum, const int16_t *fac, int32_t n1, int32_t n2, int32_t n4);
// One of the two, bound by the loader.
void band_factors(int32_t *spectrum, const int16_t *fac, int32_t n1, int32_t n2, int32_t n4);

}  // namespace x86
#endif

}  // namespace aurvox
