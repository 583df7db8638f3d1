// The overlap-add with NEON, four words a step: the wrapping 32-bit product
// is vmul's low word, ((p >> 13) + 1) >> 1 is floor((floor(p / 2^13) + 1) /
// 2) = floor((p + 2^13) / 2^14) (a floor inside a floor by an integer
// divides once), one rounding shift by 14 (vrshr rounds in a wider sum, so
// p + 2^13 never wraps), the overlap a saturating add. The last f % 4 words
// of each half take the portable steps.

#define AURVOX_NEON_FILE 1
#include "arch/arm/overlap_neon.h"

#if AURVOX_ARM_NEON

#include <arm_neon.h>

#include "math/fixed_point.h"

namespace aurvox::arch {

namespace {

inline int32x4_t windowed4(const int32_t *x, const int16_t *w) {
    return vrshrq_n_s32(vmulq_s32(vld1q_s32(x), vmovl_s16(vld1_s16(w))), 14);
}

inline int32_t windowed1(int32_t x, int16_t w) { return ((mul_w(x, w) >> 13) + 1) >> 1; }

}  // namespace

void overlap_add_neon(int32_t *work, const int16_t *w, int32_t *tail, int32_t f) {
    int32_t i = 0;
    for (; f - i >= 4; i += 4) vst1q_s32(work + i, vqaddq_s32(windowed4(work + i, w + i), vld1q_s32(tail + i)));
    for (; i < f; ++i) work[i] = add_sat(windowed1(work[i], w[i]), tail[i]);
    for (i = 0; f - i >= 4; i += 4) {
        const int32x4_t v = windowed4(work + f + i, w + f + i);
        vst1q_s32(work + f + i, v);
        vst1q_s32(tail + i, v);
    }
    for (; i < f; ++i) tail[i] = work[f + i] = windowed1(work[f + i], w[f + i]);
}

}  // namespace aurvox::arch

#endif
