// NEON form of the analysis window's pass (preproc_neon.cpp): the samples
// windowed with the rounding of src/dsp/preproc.cpp and their envelope
// statistics gathered on the way. The loader binds arch::window_stats_chosen
// of preproc.cpp to it where the CPU has NEON (src/arch/arm/neon.h).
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

#endif
