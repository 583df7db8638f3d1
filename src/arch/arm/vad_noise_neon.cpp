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

#include <cstring>

#include "arch/arm/neon_lanes.h"
#include "dsp/stages_internal.h"
#include "math/fixed_point.h"
#include "math/kernels_internal.h"

namespace aurvox::arch {

namespace {

// wrap32(a b >> S) of four lanes.
using neon::mul_shrn;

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
#if defined(__aarch64__)
    y = vld1q_lane_s32(tab + vgetq_lane_s32(idx, 0), y, 0);
    y = vld1q_lane_s32(tab + vgetq_lane_s32(idx, 1), y, 1);
    y = vld1q_lane_s32(tab + vgetq_lane_s32(idx, 2), y, 2);
    y = vld1q_lane_s32(tab + vgetq_lane_s32(idx, 3), y, 3);
#else
    // 32-bit pointers: each lane's seed address formed in the vector, so a
    // lane costs a move and a load.
    const uint32x4_t at = vaddq_u32(vshlq_n_u32(vreinterpretq_u32_s32(idx), 2),
                                    vdupq_n_u32(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(tab))));
    auto seed = [&](uint32_t a) { return reinterpret_cast<const int32_t *>(static_cast<uintptr_t>(a)); };
    y = vld1q_lane_s32(seed(vgetq_lane_u32(at, 0)), y, 0);
    y = vld1q_lane_s32(seed(vgetq_lane_u32(at, 1)), y, 1);
    y = vld1q_lane_s32(seed(vgetq_lane_u32(at, 2)), y, 2);
    y = vld1q_lane_s32(seed(vgetq_lane_u32(at, 3)), y, 3);
#endif
    y = vqsubq_s32(y, vshrq_n_s32(mul_shrn<32>(mul_shrn<23>(dn, y), y), 6));
    y = vqsubq_s32(y, vshrq_n_s32(mul_shrn<32>(mul_shrn<24>(dn, y), y), 5));
    // s = Q - 30 + kd - kn < 0: the result is (nn y >> 32) >> (-s - 1).
    const int32x4_t left = vaddq_s32(vsubq_s32(zd, zn), vdupq_n_s32(Q - 29));  // s + 1 <= 0
    return vshlq_s32(mul_shrn<32>(nn, y), left);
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
// an af outside 0..31999 take the portable steps: such groups are left as
// they are by the vector loop and noted, and taken after it (each band's
// step reads and writes its own words only), so that the loop holds no call
// and keeps its constants in registers.
void smooth_bands_neon(int16_t *smth, int16_t *prev, const int16_t *noise, const int16_t *smooth, int32_t n,
                       int32_t af) {
    int32_t b = 0;
    if (static_cast<uint32_t>(af) < 32000u) {
        const int32x4_t afv = vdupq_n_s32(af);
        const int32x4_t zero = vdupq_n_s32(0);
        // The groups left, by their first band; bands past an instance's
        // capacity (never in the stage) all take the portable steps.
        uint8_t unusual[AGC_BAND_CAPACITY / 4];
        int32_t count = 0;
        const int32_t end = n < AGC_BAND_CAPACITY ? n : AGC_BAND_CAPACITY;
        for (; end - b >= 4; b += 4) {
            const int16x4_t a16 = vld1_s16(prev + b);
            const int16x4_t n16 = vld1_s16(noise + b);
            const int32x4_t num = vqdmull_s16(n16, n16);
            const int16x4_t d16 = vsub_s16(a16, n16);                            // wraps as wrap16
            const int32x4_t den = vaddq_s32(vqdmull_s16(d16, d16), num);         // plain sum
            const int32x4_t q = divide_pos4<15>(num, den);
            const uint32x4_t usual = vandq_u32(vandq_u32(vcgtq_s32(num, zero), vcgtq_s32(den, zero)),
                                               vcleq_u32(vreinterpretq_u32_s32(q), vdupq_n_u32(32770)));
            if (!all_lanes(usual)) {
                unusual[count++] = static_cast<uint8_t>(b / 4);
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
        for (int32_t j = 0; j < count; ++j) {
            for (int32_t i = 4 * unusual[j]; i < 4 * unusual[j] + 4; ++i) smooth_band(smth, prev, noise, smooth, i, af);
        }
    }
    for (; b < n; ++b) smooth_band(smth, prev, noise, smooth, b, af);
}

void smooth_bands_state_neon(AGC_State *st, const int16_t *smooth, int32_t n, int32_t af) {
    smooth_bands_neon(st->asBandAmpSmth, st->asBandAmpPrev, st->asBandNoise, smooth, n, af);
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

void noise_ratios_state_neon(AGC_State *st, const int16_t *band, int32_t n) {
    noise_ratios_neon(st->asBandNoiseRatio, st->asBandNoise, band, n);
}

// Every product and sum fits its lane: p 2^11 < 2^26, 2 floor < 2^17; the
// saturating add of 2 floor and tenth2 is one vqadd. Eight bands a step; a
// step's flags count where its bands lie in 8 .. 63.
namespace {

inline uint32x4_t flag4(const int16_t *smth, const int16_t *floor, int32x4_t t2) {
    const int32x4_t p = vmovl_s16(vld1_s16(smth));
    const int32x4_t f2 = vshlq_n_s32(vmovl_s16(vld1_s16(floor)), 1);
    return vandq_u32(vcgtq_s32(p, f2), vcgtq_s32(vshlq_n_s32(p, 11), vqaddq_s32(f2, t2)));
}

using neon::lanes_sum;

}  // namespace

int32_t speech_flags_neon(const int16_t *smth, const int16_t *floor, const int16_t *noise, int8_t *flags, int32_t n,
                          int32_t tenth2, int32_t *noise_sum) {
    const int32x4_t t2 = vdupq_n_s32(tenth2);
    int16x8_t count = vdupq_n_s16(0);
    int32x4_t nsum = vdupq_n_s32(0);
    int32_t b = 0;
    for (; n - b >= 8; b += 8) {
        // 0 or 1 a band, eight bands as 16-bit lanes.
        const int16x8_t one = vreinterpretq_s16_u16(
            vshrq_n_u16(vcombine_u16(vmovn_u32(flag4(smth + b, floor + b, t2)), vmovn_u32(flag4(smth + b + 4, floor + b + 4, t2))), 15));
        vst1_s8(flags + b, vmovn_s16(one));
        // Steps of eight start at multiples of eight: bands 8 .. 63 are whole
        // steps, counted or not as one.
        if (static_cast<uint32_t>(b - 8) < 56u) count = vaddq_s16(count, one);
        nsum = vpadalq_s16(nsum, vld1q_s16(noise + b));
    }
    int32_t c = lanes_sum(vpaddlq_s16(count));
    int32_t sum = add_w(*noise_sum, lanes_sum(nsum));
    for (; b < n; ++b) {
        const int32_t p = smth[b], f = floor[b];
        flags[b] = (p > 2 * f && p * 2048 > add_sat(2 * f, tenth2)) ? 1 : 0;
        sum = add_w(sum, noise[b]);
        if (b >= 8 && b < 64) c += flags[b];
    }
    *noise_sum = sum;
    return c;
}

// The scaled floor ((sat32(2 scale floor) >> 11) + 1) >> 1 is a doubling
// saturating multiply, a shift and a rounding shift by one. The squares are
// summed exactly in 64-bit lanes: the terms are never negative, so the
// portable loop's saturation after each addition gives the same as one
// clamp of the exact total. Eight bands a step.
int32_t noise_estimate_neon(int16_t *noise, const int16_t *floor, const int16_t *smooth, const int8_t *flags,
                            int32_t n, int16_t noise_scale) {
    uint64x2_t acc = vdupq_n_u64(0);
    int32_t b = 0;
    const int32x4_t one = vdupq_n_s32(1);
    for (; n - b >= 8; b += 8) {
        const int16x8_t f16 = vmovl_s8(vld1_s8(flags + b));
        const int16x8_t fl = vld1q_s16(floor + b), sm = vld1q_s16(smooth + b);
        int16x4_t nz[2];
        for (int h = 0; h < 2; ++h) {
            const int16x4_t fh = h ? vget_high_s16(fl) : vget_low_s16(fl);
            const int16x4_t sh = h ? vget_high_s16(sm) : vget_low_s16(sm);
            const uint32x4_t flagged = vceqq_s32(vmovl_s16(h ? vget_high_s16(f16) : vget_low_s16(f16)), one);
            const int32x4_t scaled = vrshrq_n_s32(vshrq_n_s32(vqdmull_n_s16(fh, noise_scale), 11), 1);
            nz[h] = vqmovn_s32(vmaxq_s32(vbslq_s32(flagged, scaled, vmovl_s16(sh)), one));
            acc = vpadalq_u32(acc, vreinterpretq_u32_s32(vqdmull_s16(nz[h], nz[h])));
        }
        vst1q_s16(noise + b, vcombine_s16(nz[0], nz[1]));
    }
    uint64_t total = vgetq_lane_u64(acc, 0) + vgetq_lane_u64(acc, 1);
    for (; b < n; ++b) {
        const int32_t v = flags[b] == 1 ? ((mul2_sat(noise_scale, floor[b]) >> 11) + 1) >> 1 : smooth[b];
        const auto nz = static_cast<int16_t>(min32(max32(v, 1), 32767));
        noise[b] = nz;
        total += static_cast<uint32_t>(mul2_sat(nz, nz));
    }
    return total > 2147483647u ? 2147483647 : static_cast<int32_t>(total);
}

// Pairs: vld2 splits the even and the odd bins, and the halving add is the
// sum's arithmetic shift by one, exact in 16 bits. Fours: vld4 splits the
// bins by their place in the quad, the widening adds keep the 18-bit sum,
// and the narrowing shift by two is the portable >> 2 (the quotient fits 16
// bits). Each step reads its bins before it writes its bands, and bands
// never land above bins still to be read (band 48 + j at bin 48 + 2j, band
// 64 + j at bin 80 + 4j), so the in-place order is the portable one's.
void group_bands_neon(int16_t *amp, int32_t spec_len) {
    int32_t b = Aurvox_AGC_SubBandFreqPoint[0];
    int32_t k = Aurvox_AGC_SubBandFreqPoint[0];
    const int32_t pairs_end = Aurvox_AGC_SubBandFreqPoint[1];
    for (; pairs_end - k >= 16; k += 16, b += 8) {
        const int16x8x2_t v = vld2q_s16(amp + k);
        vst1q_s16(amp + b, vhaddq_s16(v.val[0], v.val[1]));
    }
    for (; k < pairs_end; k += 2) amp[b++] = static_cast<int16_t>((amp[k] + amp[k + 1]) >> 1);
    const int32_t last = Aurvox_AGC_SubBandFreqPoint[2] < spec_len ? Aurvox_AGC_SubBandFreqPoint[3]
                                                                   : Aurvox_AGC_SubBandFreqPoint[2];
    for (; last - k >= 32; k += 32, b += 8) {
        const int16x8x4_t v = vld4q_s16(amp + k);
        const int32x4_t lo = vaddq_s32(vaddl_s16(vget_low_s16(v.val[0]), vget_low_s16(v.val[1])),
                                       vaddl_s16(vget_low_s16(v.val[2]), vget_low_s16(v.val[3])));
#if defined(__aarch64__)
        const int32x4_t hi = vaddq_s32(vaddl_high_s16(v.val[0], v.val[1]), vaddl_high_s16(v.val[2], v.val[3]));
#else
        const int32x4_t hi = vaddq_s32(vaddl_s16(vget_high_s16(v.val[0]), vget_high_s16(v.val[1])),
                                       vaddl_s16(vget_high_s16(v.val[2]), vget_high_s16(v.val[3])));
#endif
        vst1q_s16(amp + b, vcombine_s16(vshrn_n_s32(lo, 2), vshrn_n_s32(hi, 2)));
    }
    for (; last - k >= 16; k += 16, b += 4) {
        const int16x4x4_t v = vld4_s16(amp + k);
        const int32x4_t s = vaddq_s32(vaddl_s16(v.val[0], v.val[1]), vaddl_s16(v.val[2], v.val[3]));
        vst1_s16(amp + b, vshrn_n_s32(s, 2));
    }
    for (; k < last; k += 4) amp[b++] = static_cast<int16_t>((amp[k] + amp[k + 1] + amp[k + 2] + amp[k + 3]) >> 2);
}

namespace {

// The least of the 12 slots h[0, 12).
inline int16_t least_of_slots(const int16_t *h) {
    static_assert(AGC_MIN_HIST_SLOTS == 12);
    const int16x8_t a = vld1q_s16(h);
    const int16x4_t m = vmin_s16(vmin_s16(vget_low_s16(a), vget_high_s16(a)), vld1_s16(h + 8));
#if defined(__aarch64__)
    return vminv_s16(m);
#else
    const int16x4_t p = vpmin_s16(m, m);
    return vget_lane_s16(vpmin_s16(p, p), 0);
#endif
}

}  // namespace

// The running minimum eight bands a step (vmin); at the sub-window's end
// each band's minimum goes into its slot and the floor is the least of its
// 12 slots (contiguous per band), at least 2.
void track_minimum_neon(AGC_State *st, int32_t n) {
    int16_t *sub = st->asBandMinSub;
    const int16_t *smth = st->asBandAmpSmth;
    if (st->sMinSubCnt == 0) {
        std::memcpy(sub, smth, sizeof(int16_t) * static_cast<size_t>(n));
    } else {
        int32_t b = 0;
        for (; n - b >= 8; b += 8) vst1q_s16(sub + b, vminq_s16(vld1q_s16(smth + b), vld1q_s16(sub + b)));
        for (; b < n; ++b) sub[b] = smth[b] < sub[b] ? smth[b] : sub[b];
    }
    st->sMinSubCnt = static_cast<int16_t>(st->sMinSubCnt + 1);
    if (st->sMinSubCnt < 10) return;
    st->sMinSubCnt = 0;
    int16_t *hist = st->asBandMinHist;
    const int32_t slot = st->sMinHistIdx;
    for (int32_t b = 0; b < n; ++b) {
        int16_t *h = hist + b * AGC_MIN_HIST_SLOTS;
        h[slot] = sub[b];
        const int16_t v = least_of_slots(h);
        st->asBandNoiseFloor[b] = v < 2 ? int16_t{2} : v;
    }
    st->sMinHistIdx = static_cast<int16_t>(slot + 1 == AGC_MIN_HIST_SLOTS ? 0 : slot + 1);
}

}  // namespace aurvox::arch

#endif
