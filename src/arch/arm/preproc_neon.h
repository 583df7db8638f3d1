// NEON form of the analysis window's pass (preproc_neon.cpp): the samples
// windowed with the rounding of src/dsp/preproc.cpp and their envelope
// statistics gathered on the way. The loader binds arm::window_stats to it
// where the CPU has NEON (src/arch/arm/neon.h, chosen.cpp).
#pragma once

#include <cstdint>

#include "arch/arm/neon.h"

#if AURVOX_ARM_NEON

namespace aurvox::arch {

// ana[i] = (ana[i] w[i] + 2^13) >> 14 for i = 0 .. n - 1 (windows below 2^14),
// the unwindowed samples added to the statistics: *sum, the negative ones'
// *neg_sum and *neg_count, the extremes *hi and *lo. Returns n.
int32_t window_stats_neon(int16_t *ana, const int16_t *w, int32_t n, int32_t *sum, int32_t *neg_sum,
                          int32_t *neg_count, int32_t *hi, int32_t *lo);

}  // namespace aurvox::arch

namespace aurvox::arm {
// The loader's choice (src/arch/arm/chosen.cpp), which the map binds (AURVOX_FORM_WINDOW,
// src/arch/arm/map.h): the NEON form where the CPU has NEON, this build's
// form without NEON elsewhere; the signature of the portable step (dsp/preproc_portable.h).
int32_t window_stats(int16_t *ana, const int16_t *w, int32_t n, int32_t *sum, int32_t *neg_sum, int32_t *neg_count,
                     int32_t *hi, int32_t *lo);
}  // namespace aurvox::arm

#endif
