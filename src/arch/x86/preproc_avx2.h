// The analysis window's pass chosen at run time on x86-64 (preproc_avx2.cpp):
// the SSE2 form (preproc_sse2.h) or the AVX2 form, by a GNU indirect function
// (math/cpu_x86.h). Included by dsp/preproc_portable.h where the map chooses
// it. Both forms have portable::window_stats's contract and do the first
// n - n % 8 samples.
#pragma once

#include <cstdint>

#include "arch/x86/preproc_sse2.h"

namespace aurvox::avx2 {

// Sixteen samples a step, then at most one step of eight as the SSE2 form.
int32_t window_stats(int16_t *ana, const int16_t *w, int32_t n, int32_t *sum, int32_t *neg_sum, int32_t *neg_count,
                     int32_t *hi, int32_t *lo);

}  // namespace aurvox::avx2

namespace aurvox::x86 {

// sse2::window_stats or avx2::window_stats, as the CPU allows.
int32_t window_stats(int16_t *ana, const int16_t *w, int32_t n, int32_t *sum, int32_t *neg_sum, int32_t *neg_count,
                     int32_t *hi, int32_t *lo);

}  // namespace aurvox::x86
