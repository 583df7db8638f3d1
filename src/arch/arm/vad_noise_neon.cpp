// The band analysis' loops with a division per band, with NEON, four bands a
// step. Each lane runs the steps of divide_pos (src/math/kernels_internal.h)
// for its band: the table seed fetched per lane (NEON has no gather), the two
// Newton steps and the final product as 32 x 32 -> 64-bit products
// (vmull), whose words are taken as the portable form takes them:
//   wrap32(p >> 23), wrap32(p >> 24)     vshrn #23, #24 (truncating narrow)
//   (int32_t)(p >> 32)                   vshrn #32
//   asr(x, c), c up to 59                vshl by -c (0 from 32 on, x >= 0)
//   sub_sat                              vqsub
// Lanes outside a loop's case (listed at each loop) take the portable steps
// for their group of four.

#define AURVOX_NEON_FILE 1
#include "arch/arm/vad_noise_neon.h"

#if AURVOX_ARM_NEON

#include <arm_neon.h>

#include "dsp/stages_internal.h"
#include "math/fixed_point.h"
#include "math/kernels_internal.h"

namespace aurvox::arch {

namespace {

// Low and high pairs of lanes as 64-bit products.
inline int64x2_t mul_lo(int32x4_t a, int32x4_t b) { return vmull_s32(vget_low_s32(a), vget_low_s32(b)); }
inline int64x2_t mul_hi(int32x4_t a, int32x4_t b) { return vmull_s32(vget_high_s32(a), vget_high_s32(b)); }

// wrap32(a b >> S) of four lanes.
template <int S>
inline int32x4_t mul_shr(int32x4_t a, int32x4_t b) {
    return vcombine_s32(vshrn_n_s64(mul_lo(a, b), S), vshrn_n_s64(mul_hi(a, b), S));
}

// divide_pos<Q>(num, den) of four lanes with 0 < num <= den (so that the
// quotient's scaling is downwards): the normalised operands, the Q31
// reciprocal of dn, the upper word of nn y shifted by kn - kd + 29 - Q.
template <int Q>
inline int32x4_t divide_pos4(int32x4_t num, int32x4_t den) {
    const int32x4_t zn = vreinterpretq_s32_u32(vclzq_u32(vreinterpretq_u32_s32(num)));
    const int32x4_t zd = vreinterpretq_s32_u32(vclzq_u32(vreinterpretq_u32_s32(den)));
    const int32x4_t one = vdupq_n_s32(1);
    const int32x4_t nn = vshlq_s32(num, vsubq_s32(zn, one));                   // norm32 = clz - 1
    const int32x4_t dn = vshlq_s32(den, vsubq_s32(zd, one));
    const int32x4_t idx = vandq_s32(vshrq_n_s32(dn, 23), vdupq_n_s32(127));
    const int32_t *tab = Aurvox_AGC_tab_invQ30;
    int32x4_t y = vdupq_n_s32(0);
    y = vld1q_lane_s32(tab + vgetq_lane_s32(idx, 0), y, 0);
    y = vld1q_lane_s32(tab + vgetq_lane_s32(idx, 1), y, 1);
    y = vld1q_lane_s32(tab + vgetq_lane_s32(idx, 2), y, 2);
    y = vld1q_lane_s32(tab + vgetq_lane_s32(idx, 3), y, 3);
    y = vqsubq_s32(y, vshrq_n_s32(mul_shr<32>(mul_shr<23>(dn, y), y), 6));
    y = vqsubq_s32(y, vshrq_n_s32(mul_shr<32>(mul_shr<24>(dn, y), y), 5));
    // s = Q - 30 + kd - kn < 0: the result is (nn y >> 32) >> (-s - 1).
    const int32x4_t left = vaddq_s32(vsubq_s32(zd, zn), vdupq_n_s32(Q - 29));  // s + 1 <= 0
    return vshlq_s32(mul_shr<32>(nn, y), left);
}

// One band of the time smoothing, the portable steps.
inline void smooth_band(int16_t *smth, int16_t *prev, const int16_t *noise, const int16_t *smooth, int32_t b,
                        int32_t af) {
    const int32_t ab = band_alpha(prev[b], noise[b], af);
    const int32_t mix = mul_w(2, add_w(mul_w(ab, smth[b]), mul_w(32767 - ab, smooth[b])));
    smth[b] = static_cast<int16_t>(max32(round_hi(mix), 1));
    prev[b] = smooth[b];
}

inline bool all_lanes(uint32x4_t m) {
#if defined(__aarch64__)
    return vminvq_u32(m) != 0;
#else
    const uint32x2_t h = vand_u32(vget_low_u32(m), vget_high_u32(m));
    return (vget_lane_u32(h, 0) & vget_lane_u32(h, 1)) != 0;
#endif
}

}  // namespace

// The lanes' case: num = sat32(2 b^2) > 0 and den = sat32(2 (a - b)^2) + num
// > 0 (not wrapped), so that 0 < num <= den, the quotient q at most 32770,
// and 0 <= af < 32000: then ab = (q af + 2^14) >> 15 lies in 0..32001, the
// mix ab smth + (32767 - ab) smooth is formed as the portable loop forms it
// (wrapping 32-bit products, doubled) and round_hi is one rounding narrow.
// A group with a lane outside it, the last n % 4 bands, and every band for
// an af outside 0..31999 take the portable steps.
void smooth_bands_neon(int16_t *smth, int16_t *prev, const int16_t *noise, const int16_t *smooth, int32_t n,
                       int32_t af) {
    int32_t b = 0;
    if (static_cast<uint32_t>(af) < 32000u) {
        const int32x4_t afv = vdupq_n_s32(af);
        const int32x4_t zero = vdupq_n_s32(0);
        for (; n - b >= 4; b += 4) {
            const int16x4_t a16 = vld1_s16(prev + b);
            const int16x4_t n16 = vld1_s16(noise + b);
            const int32x4_t num = vqdmull_s16(n16, n16);
            const int16x4_t d16 = vsub_s16(a16, n16);                            // wraps as wrap16
            const int32x4_t den = vaddq_s32(vqdmull_s16(d16, d16), num);         // plain sum
            const int32x4_t q = divide_pos4<15>(num, den);
            const uint32x4_t usual = vandq_u32(vandq_u32(vcgtq_s32(num, zero), vcgtq_s32(den, zero)),
                                               vcleq_u32(vreinterpretq_u32_s32(q), vdupq_n_u32(32770)));
            if (!all_lanes(usual)) {
                for (int32_t i = b; i < b + 4; ++i) smooth_band(smth, prev, noise, smooth, i, af);
                continue;
            }
            const int32x4_t ab = vrshrq_n_s32(vmulq_s32(q, afv), 15);           // (q af + 2^14) >> 15
            const int16x4_t sw = vld1_s16(smooth + b);
            const int32x4_t x = vmlaq_s32(vmulq_s32(ab, vmovl_s16(vld1_s16(smth + b))),
                                          vsubq_s32(vdupq_n_s32(32767), ab), vmovl_s16(sw));
            const int16x4_t v = vqrshrn_n_s32(vshlq_n_s32(x, 1), 16);           // round_hi(2 x)
            vst1_s16(smth + b, vmax_s16(v, vdup_n_s16(1)));
            vst1_s16(prev + b, sw);
        }
    }
    for (; b < n; ++b) smooth_band(smth, prev, noise, smooth, b, af);
}

// The lanes' case: 1 <= noise < band, where the Q10 quotient is at most 1025
// and its 16-bit wrap changes nothing; lanes with noise >= band take 1024.
// A group with a lane where noise < 1 and noise < band, and the last n % 4
// bands, take the portable steps.
void noise_ratios_neon(int16_t *ratio, const int16_t *noise, const int16_t *band, int32_t n) {
    int32_t b = 0;
    for (; n - b >= 4; b += 4) {
        const int16x4_t n16 = vld1_s16(noise + b), b16 = vld1_s16(band + b);
        const uint16x4_t below = vclt_s16(n16, b16);
        if (vget_lane_u64(vreinterpret_u64_u16(vand_u16(below, vclt_s16(n16, vdup_n_s16(1)))), 0) != 0) {
            for (int32_t i = b; i < b + 4; ++i) {
                ratio[i] = noise[i] < band[i] ? wrap16(divide_pos<10>(noise[i], band[i])) : int16_t{1024};
            }
            continue;
        }
        // A band of 0 or less (then not below) divides by garbage, discarded.
        const int32x4_t q = divide_pos4<10>(vmovl_s16(n16), vmovl_s16(b16));
        vst1_s16(ratio + b, vbsl_s16(below, vmovn_s32(q), vdup_n_s16(1024)));
    }
    for (; b < n; ++b) ratio[b] = noise[b] < band[b] ? wrap16(divide_pos<10>(noise[b], band[b])) : int16_t{1024};
}

}  // namespace aurvox::arch

#endif
