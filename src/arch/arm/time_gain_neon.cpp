// The time gain's ramp and the output limiter with NEON, four samples a step.
// The ramp: the running products (i + 1) inc wrap in 32-bit lanes as the
// portable running sum does, and wrap32((g x) >> 10) is the low word of the
// exact 64-bit product shifted (vmull, vshrn #10). The limiter: a group of
// four words all within -65536 .. 65535 takes the line in 32-bit lanes,
// (sigma x) >> 14 -/+ d against x with the 16-bit clamp, as the portable
// loop does for such words (a word in the pass range comes out as itself
// that way too); any other group takes the portable steps.

#define AURVOX_NEON_FILE 1
#include "arch/arm/synthesis_neon.h"

#if AURVOX_ARM_NEON

#include <arm_neon.h>

#include "arch/arm/neon_lanes.h"
#include "math/fixed_point.h"

namespace aurvox::arch {

namespace {

inline int32x4_t gained(int32x4_t g, int32x4_t x) { return neon::mul_shrn<10>(g, x); }

}  // namespace

int32_t time_gain_neon(int32_t *frame, int32_t n, int32_t end, int32_t prev, int32_t inc) {
    const int32x4_t pv = vdupq_n_s32(prev), inc4 = vdupq_n_s32(static_cast<int32_t>(4u * static_cast<uint32_t>(inc)));
    const int32x4_t first = {1, 2, 3, 4};
    int32x4_t step = vmulq_s32(first, vdupq_n_s32(inc));                     // (i + 1) inc, wrapping
    int32_t i = 0;
    for (; n - i >= 4; i += 4, step = vaddq_s32(step, inc4)) {
        vst1q_s32(frame + i, gained(vaddq_s32(pv, vshrq_n_s32(step, 5)), vld1q_s32(frame + i)));
    }
    int32_t gain = prev;
    if (n > 0) gain = add_w(prev, static_cast<int32_t>(static_cast<uint32_t>(n) * static_cast<uint32_t>(inc)) >> 5);
    int32_t s = static_cast<int32_t>(static_cast<uint32_t>(i) * static_cast<uint32_t>(inc));
    for (; i < n; ++i) {
        s = add_w(s, inc);
        frame[i] = wrap32((int64_t{add_w(prev, s >> 5)} * frame[i]) >> 10);
    }
    const int32x4_t g = vdupq_n_s32(gain);
    for (i = n < 0 ? 0 : n; end - i >= 4; i += 4) vst1q_s32(frame + i, gained(g, vld1q_s32(frame + i)));
    for (; i < end; ++i) frame[i] = wrap32((int64_t{gain} * frame[i]) >> 10);
    return gain;
}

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
            limit_base(in + i, out + i, 4, sigma32, d, below, span);
            continue;
        }
        const int32x4_t s = vshrq_n_s32(vmulq_s32(sigma, x), 14);
        const int32x4_t pos = vminq_s32(vsubq_s32(s, dv), x), neg = vmaxq_s32(vaddq_s32(s, dv), x);
        const int32x4_t v = vbslq_s32(vcgtq_s32(x, zero), pos, vbslq_s32(vcltq_s32(x, zero), neg, zero));
        vst1_s16(out + i, vqmovn_s32(v));
    }
    if (i < n) limit_base(in + i, out + i, n - i, sigma32, d, below, span);
}

}  // namespace aurvox::arch

#endif
