// x86-64 (SSE2) form of the real transforms: the portable transforms
// (platform/fft.cpp), which on x86-64 already run the SSE2 FFT kernels
// (fft_kernels_sse2.h, chosen at build time), under the form's name. The
// map binds it where the indirect functions are left out (AURVOX_NO_AVX2);
// elsewhere it is the baseline of x86::, beside the AVX2 form (fft_avx2.h).
#pragma once

#include "platform/fft_real_portable.h"

namespace aurvox::sse2 {

using portable::fft_forward_real_frame;
using portable::fft_inverse_real_inplace;

}  // namespace aurvox::sse2
