// x86-64 (SSE2) forms of the block scaling's peak scans: the FFT kernels'
// SSE2 scans (fft_kernels_sse2.h), the steps' baseline where the loader
// chooses between them and the AVX2 forms (transform_avx2.h). Included by
// dsp/transform_portable.h (through transform_avx2.h), after the portable
// steps.
#pragma once

#include <cstdint>

#include "platform/fft_kernels.h"

namespace aurvox::sse2 {

inline uint32_t or_magnitudes32(const int32_t *x, int n) { return fft::or_magnitudes32(x, n); }
inline int peak_norm16(const int16_t *x, int n) { return fft::peak_norm16(x, n); }

}  // namespace aurvox::sse2
