// The analysis window's pass with NEON, eight samples a step. The windowed
// sample (x w + 2^13) >> 14 is one rounding narrowing shift of the exact
// product (vmull, vrshrn #14: it fits 16 bits for windows below 2^14, and
// the portable form truncates to 16 bits as vrshrn does); the sums are
// pairwise widening adds into 32-bit lanes (at most 2^15 samples a lane
// before they could leave 32 bits), the count of negative samples their sign
// bits, the extremes lane-wise maxima and minima. The last n % 8 samples
// take the portable steps.

#define AURVOX_NEON_FILE 1
#include "arch/arm/preproc_neon.h"

#if AURVOX_ARM_NEON

#include <arm_neon.h>

#include "arch/arm/neon_lanes.h"
#include "math/fixed_point.h"

namespace aurvox::arch {

namespace {

using neon::lanes_sum;

}  // namespace

int32_t window_stats_neon(int16_t *ana, const int16_t *w, int32_t n, int32_t *sum, int32_t *neg_sum,
                          int32_t *neg_count, int32_t *hi, int32_t *lo) {
    int32x4_t s = vdupq_n_s32(0), ns = s, nc = s;
    int16x8_t mx = vdupq_n_s16(static_cast<int16_t>(min32(max32(*hi, -32768), 32767)));
    int16x8_t mn = vdupq_n_s16(static_cast<int16_t>(min32(max32(*lo, -32768), 32767)));
    int32_t i = 0;
    for (; n - i >= 8; i += 8) {
        const int16x8_t x = vld1q_s16(ana + i);
        const int16x8_t wv = vld1q_s16(w + i);
        s = vpadalq_s16(s, x);
        const int16x8_t sign = vshrq_n_s16(x, 15);                            // -1 for a negative sample
        ns = vpadalq_s16(ns, vandq_s16(x, sign));
        nc = vpadalq_s16(nc, sign);
        mx = vmaxq_s16(mx, x);
        mn = vminq_s16(mn, x);
        const int16x4_t lo4 = vrshrn_n_s32(vmull_s16(vget_low_s16(x), vget_low_s16(wv)), 14);
        const int16x4_t hi4 = vrshrn_n_s32(vmull_s16(vget_high_s16(x), vget_high_s16(wv)), 14);
        vst1q_s16(ana + i, vcombine_s16(lo4, hi4));
    }
    int32_t total = *sum + lanes_sum(s), negative = *neg_sum + lanes_sum(ns), count = *neg_count - lanes_sum(nc);
    int16x4_t m4 = vpmax_s16(vget_low_s16(mx), vget_high_s16(mx));
    m4 = vpmax_s16(m4, m4);
    m4 = vpmax_s16(m4, m4);
    int16x4_t l4 = vpmin_s16(vget_low_s16(mn), vget_high_s16(mn));
    l4 = vpmin_s16(l4, l4);
    l4 = vpmin_s16(l4, l4);
    // The extremes start from the caller's, which the lanes hold clamped to
    // 16 bits; a start outside that range stays as it is.
    int32_t top = i > 0 ? max32(*hi, vget_lane_s16(m4, 0)) : *hi;
    int32_t bottom = i > 0 ? min32(*lo, vget_lane_s16(l4, 0)) : *lo;
    for (; i < n; ++i) {
        const int32_t x = ana[i];
        total += x;
        count += static_cast<int32_t>(static_cast<uint32_t>(x) >> 31);
        negative += x & (x >> 31);
        top = max32(top, x);
        bottom = min32(bottom, x);
        ana[i] = static_cast<int16_t>((x * w[i] + 8192) >> 14);
    }
    *sum = total;
    *neg_sum = negative;
    *neg_count = count;
    *hi = top;
    *lo = bottom;
    return n > 0 ? n : 0;
}

}  // namespace aurvox::arch

#endif
