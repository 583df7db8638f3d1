// The vector loops with NEON: pairwise widening adds into 32-bit lanes,
// which wrap as the plain sum does (modular sums do not depend on the
// order); the smoothing's exact sum c0 x0 + c1 x1 + c0 x2 (|sum| below 2^30)
// by widening multiply-accumulates, then (sum + 2^14) >> 15 as one rounding
// narrowing shift.

#define AURVOX_NEON_FILE 1
#include "arch/arm/vector_neon.h"

#if AURVOX_ARM_NEON

#include <arm_neon.h>

#include "arch/arm/neon_lanes.h"

namespace aurvox::arch {

int32_t sum16_blocks_neon(const int16_t *p, int32_t n, int32_t *done) {
    int32x4_t acc = vdupq_n_s32(0);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) acc = vpadalq_s16(acc, vld1q_s16(p + i));
    *done = i;
    return neon::lanes_sum(acc);
}

int32_t smooth3_symmetric_neon(const int16_t *in, int16_t *out, int32_t n, int16_t c0, int16_t c1) {
    int32_t i = 1;
    for (; i + 9 <= n; i += 8) {
        const int16x8_t l = vld1q_s16(in + i - 1), m = vld1q_s16(in + i), r = vld1q_s16(in + i + 1);
        const int32x4_t lo = vmlal_n_s16(vmlal_n_s16(vmull_n_s16(vget_low_s16(m), c1), vget_low_s16(l), c0),
                                         vget_low_s16(r), c0);
        const int32x4_t hi = vmlal_n_s16(vmlal_n_s16(vmull_n_s16(vget_high_s16(m), c1), vget_high_s16(l), c0),
                                         vget_high_s16(r), c0);
        vst1q_s16(out + i, vcombine_s16(vrshrn_n_s32(lo, 15), vrshrn_n_s32(hi, 15)));
    }
    return i;
}

}  // namespace aurvox::arch

#endif
