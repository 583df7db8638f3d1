// The block scaling's peak scans (src/dsp/transform.cpp), as steps bound by
// the maps. Only norm32 of the largest magnitude is used, and it depends only
// on the top set bit, which the OR of all magnitudes shares with the largest
// one: the scans OR instead of comparing (n a positive multiple of 16). The
// portable steps are the FFT kernels' scans (platform/fft_kernels.h, whose
// own form the FFT kernels' choice takes: the ARMv5E scans on ARM, the SSE2
// scans on x86-64).
#pragma once

#include <cstdint>

#include "arch/map.h"
#include "platform/fft_kernels.h"

namespace aurvox::portable {

// The OR of |x[i]| over i = 0 .. n - 1 (|-2^31| is 2^31 as unsigned).
inline uint32_t or_magnitudes32(const int32_t *x, int n) { return fft::or_magnitudes32(x, n); }

// norm32 of the largest |x[i]| (0 when all are 0).
inline int peak_norm16(const int16_t *x, int n) { return fft::peak_norm16(x, n); }

}  // namespace aurvox::portable

#include AURVOX_FORM_HEADER(transform, AURVOX_FORM_TRANSFORM)
namespace aurvox::form {
using AURVOX_FORM_NAMESPACE(AURVOX_FORM_TRANSFORM)::or_magnitudes32;
using AURVOX_FORM_NAMESPACE(AURVOX_FORM_TRANSFORM)::peak_norm16;
}  // namespace aurvox::form
