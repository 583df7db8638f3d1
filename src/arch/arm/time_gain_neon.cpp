// The time gain's ramp with NEON, four samples a step: the running products
// (i + 1) inc wrap in 32-bit lanes as the portable running sum does, and
// wrap32((g x) >> 10) is the low word of the exact 64-bit product shifted
// (vmull, vshrn #10).

#define AURVOX_NEON_FILE 1
#include "arch/arm/time_gain_neon.h"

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

}  // namespace aurvox::arch

#endif
