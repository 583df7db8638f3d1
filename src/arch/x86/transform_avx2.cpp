// The block scaling's peak scans with AVX2 (transform_avx2.h), chosen at run
// time against their SSE2 forms: the OR of the magnitudes of
// fft::avx2::or_magnitudes32 / or_magnitudes16 (arch/x86/fft_avx2.h), the
// top set bit of which is that of the largest magnitude.

#include "math/cpu_x86.h"

#if AURVOX_X86_DISPATCH

#include "arch/x86/fft_avx2.h"
#include "arch/x86/transform_avx2.h"
#include "math/fixed_point.h"

namespace aurvox::avx2 {

AURVOX_TARGET_AVX2 uint32_t or_magnitudes32(const int32_t *x, int n) { return fft::avx2::or_magnitudes32(x, n); }
AURVOX_TARGET_AVX2 int peak_norm16(const int16_t *x, int n) {
    return norm32(static_cast<int32_t>(fft::avx2::or_magnitudes16(x, n)));
}

}  // namespace aurvox::avx2

AURVOX_X86_FORMS(or_magnitudes32);
AURVOX_X86_FORMS(peak_norm16);

#endif
