// The output limiter with NEON, four samples a step: a group of four words
// all within -65536 .. 65535 takes the line in 32-bit lanes, (sigma x) >> 14
// -/+ d against x with the 16-bit clamp, as the portable loop does for such
// words (a word in the pass range comes out as itself that way too); any
// other group, and the tail, take the portable loop
// (limit_samples_portable, postproc.cpp, built without NEON).

#define AURVOX_NEON_FILE 1
#include "arch/arm/postproc_neon.h"

#if AURVOX_ARM_NEON

#include <arm_neon.h>

namespace aurvox::arch {

void limit_neon(const int32_t *in, int16_t *out, int32_t n, int32_t sigma32, int32_t d, uint32_t below,
                uint32_t span) {
    const int32x4_t sigma = vdupq_n_s32(sigma32), dv = vdupq_n_s32(d), zero = vdupq_n_s32(0);
    int32_t i = 0;
    for (; n - i >= 4; i += 4) {
        const int32x4_t x = vld1q_s32(in + i);
        // -65536 < x < 65536 in every lane: x + 65535 as unsigned below 131071.
        const uint32x4_t near =
            vcltq_u32(vaddq_u32(vreinterpretq_u32_s32(x), vdupq_n_u32(65535u)), vdupq_n_u32(131071u));
#if defined(__aarch64__)
        const bool all = vminvq_u32(near) != 0;
#else
        const uint32x2_t h = vand_u32(vget_low_u32(near), vget_high_u32(near));
        const bool all = (vget_lane_u32(h, 0) & vget_lane_u32(h, 1)) != 0;
#endif
        if (!all) {
            limit_samples_portable(in + i, out + i, 4, sigma32, d, below, span);
            continue;
        }
        const int32x4_t s = vshrq_n_s32(vmulq_s32(sigma, x), 14);
        const int32x4_t pos = vminq_s32(vsubq_s32(s, dv), x), neg = vmaxq_s32(vaddq_s32(s, dv), x);
        const int32x4_t v = vbslq_s32(vcgtq_s32(x, zero), pos, vbslq_s32(vcltq_s32(x, zero), neg, zero));
        vst1_s16(out + i, vqmovn_s32(v));
    }
    if (i < n) limit_samples_portable(in + i, out + i, n - i, sigma32, d, below, span);
}

}  // namespace aurvox::arch

#endif
