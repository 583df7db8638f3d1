// The block scaling's peak scans chosen at run time on x86-64
// (transform_avx2.cpp): the SSE2 forms (transform_sse2.h) or the AVX2 forms,
// by a GNU indirect function (math/cpu_x86.h). Included by
// dsp/transform_portable.h where the map chooses them; the contracts of
// portable::or_magnitudes32 and portable::peak_norm16.
#pragma once

#include <cstdint>

#include "arch/x86/transform_sse2.h"

namespace aurvox::avx2 {

// 32 words a step in four registers (fft::avx2::or_magnitude_lanes).
uint32_t or_magnitudes32(const int32_t *x, int n);
int peak_norm16(const int16_t *x, int n);

}  // namespace aurvox::avx2

namespace aurvox::x86 {

// sse2:: or avx2::, as the CPU allows.
uint32_t or_magnitudes32(const int32_t *x, int n);
int peak_norm16(const int16_t *x, int n);

}  // namespace aurvox::x86
