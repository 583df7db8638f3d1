// The amplitude stage's bin loop with NEON, four bins a step. Every step of
// the portable loop (src/dsp/features.cpp) is one NEON instruction with the
// same rounding and saturation:
//   round_hi(w) = sat32(w + 2^15) >> 16        vqrshrn #16 (rounds in a wider
//                                              intermediate, then clamps: the
//                                              same for every word)
//   sat32(sat32(2 r^2) + sat32(2 m^2))         vqdmull, then vqdmlal
//   mpy32_r_unsat(a, b) = (ab + 2^30) >> 31    vqrdmulh (it saturates only for
//                                              two -2^31, which never meet here)
//   add_sat, sub_sat                           vqadd, vqsub
// NEON has no gather: the seed row of each lane's interval is loaded by
// itself (one 128-bit row: estimate, factor, square, 0) and the four rows
// are transposed into one vector per word.

#define AURVOX_NEON_FILE 1
#include "arch/arm/features_neon.h"

#if AURVOX_ARM_NEON

#include <arm_neon.h>

#include "aurvox_agc_dsp.h"
#include "arch/arm/neon_lanes.h"
#include "math/kernels_internal.h"

namespace aurvox::arch {

namespace {

// sqrt32x32_rows of four words x >= 0 (src/math/kernels_internal.h): the
// root before its rounding to the upper half. A zero lane gets shift 30 and
// xn 0; its interval is clamped to the first one and its root masked to 0.
inline int32x4_t roots4(int32x4_t x, const int32_t *rows) {
    // Even normalisation shift: norm32(x) = clz(x) - 1 for x > 0.
    const int32x4_t nrm = vsubq_s32(vreinterpretq_s32_u32(vclzq_u32(vreinterpretq_u32_s32(x))), vdupq_n_s32(1));
    const int32x4_t even = vbicq_s32(nrm, vdupq_n_s32(1));
    const int32x4_t xn = vshlq_s32(x, even);                                 // [2^29, 2^31)
    // The interval, at least the first, as the byte offset of its row (16
    // bytes a row), taken to the general registers one lane at a time: the
    // offsets are formed in the vector, so each row costs a lane move and a
    // load by register offset (on ARMv7-A the offsets carry the table's
    // address too, 32-bit pointers, so a lane is its row's address).
#if defined(__aarch64__)
    // ((xn >> 24) - 32) 16, at least 0: the saturating unsigned subtraction
    // of 512 clamps a zero lane's.
    const uint32x4_t top = vshlq_n_u32(vshrq_n_u32(vreinterpretq_u32_s32(xn), 24), 4);
    const uint32x4_t at = vqsubq_u32(top, vdupq_n_u32(512));
    const auto *base = reinterpret_cast<const uint8_t *>(rows);
    auto row = [&](uint32_t o) { return vld1q_s32(reinterpret_cast<const int32_t *>(base + o)); };
#else
    const int32x4_t idx = vmaxq_s32(vsubq_s32(vshrq_n_s32(xn, 24), vdupq_n_s32(32)), vdupq_n_s32(0));
    const uint32x4_t at = vaddq_u32(vshlq_n_u32(vreinterpretq_u32_s32(idx), 4),
                                    vdupq_n_u32(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(rows))));
    auto row = [](uint32_t a) { return vld1q_s32(reinterpret_cast<const int32_t *>(static_cast<uintptr_t>(a))); };
#endif
    const int32x4_t r0 = row(vgetq_lane_u32(at, 0));
    const int32x4_t r1 = row(vgetq_lane_u32(at, 1));
    const int32x4_t r2 = row(vgetq_lane_u32(at, 2));
    const int32x4_t r3 = row(vgetq_lane_u32(at, 3));
    // Transpose: lanes of (s0, c, sq, 0) rows into s0, c, sq vectors.
#if defined(__aarch64__)
    const int64x2_t e01 = vreinterpretq_s64_s32(vtrn1q_s32(r0, r1));        // (s0 s0 sq sq)
    const int64x2_t e23 = vreinterpretq_s64_s32(vtrn1q_s32(r2, r3));
    const int64x2_t o01 = vreinterpretq_s64_s32(vtrn2q_s32(r0, r1));        // (c c 0 0)
    const int64x2_t o23 = vreinterpretq_s64_s32(vtrn2q_s32(r2, r3));
    const int32x4_t s0 = vreinterpretq_s32_s64(vzip1q_s64(e01, e23));
    const int32x4_t c = vreinterpretq_s32_s64(vzip1q_s64(o01, o23));
    const int32x4_t sq = vreinterpretq_s32_s64(vzip2q_s64(e01, e23));
#else
    const int32x4x2_t t01 = vtrnq_s32(r0, r1);                               // (s0 s0 sq sq), (c c 0 0)
    const int32x4x2_t t23 = vtrnq_s32(r2, r3);
    const int32x4_t s0 = vcombine_s32(vget_low_s32(t01.val[0]), vget_low_s32(t23.val[0]));
    const int32x4_t c = vcombine_s32(vget_low_s32(t01.val[1]), vget_low_s32(t23.val[1]));
    const int32x4_t sq = vcombine_s32(vget_high_s32(t01.val[0]), vget_high_s32(t23.val[0]));
#endif
    const int32x4_t s1 = vqaddq_s32(s0, vqrdmulhq_s32(c, vqsubq_s32(xn, sq)));
    const int32x4_t s2 = vqaddq_s32(s1, vqrdmulhq_s32(c, vqsubq_s32(xn, vqrdmulhq_s32(s1, s1))));
    // root = s2 >> (shift / 2)
    const int32x4_t half = vnegq_s32(vshrq_n_s32(even, 1));
    return vandq_s32(vshlq_s32(s2, half), vreinterpretq_s32_u32(vtstq_s32(x, x)));
}

// The amplitudes of four bins from their powers p (Q31, >= 0) and the
// negated shift: t = round_hi(sqrt(p / 2)) * 23171 (1/sqrt(2), Q15) >= 0,
// amp = min(t >> k, 32767).
inline int16x4_t amplitudes4(int32x4_t p, const int32_t *rows, int32x4_t neg_k) {
    const int32x4_t t = vmull_n_s16(vqrshrn_n_s32(roots4(vshrq_n_s32(p, 1), rows), 16), 23171);
    return vqmovn_s32(vshlq_s32(t, neg_k));
}

// Rounded upper halves of four bins' words and their powers (Q31).
inline int32x4_t powers4(const int32_t *w) {
    const int32x4x2_t ri = vld2q_s32(w);                                     // re of 4 bins, im of 4 bins
    const int16x4_t r = vqrshrn_n_s32(ri.val[0], 16);
    const int16x4_t m = vqrshrn_n_s32(ri.val[1], 16);
    return vqdmlal_s16(vqdmull_s16(r, r), m, m);
}

}  // namespace

void sqrt32x32_rows_neon(const int32_t *x, int32_t *root, int32_t n, const int32_t *rows) {
    for (int32_t i = 0; i + 4 <= n; i += 4) vst1q_s32(root + i, roots4(vmaxq_s32(vld1q_s32(x + i), vdupq_n_s32(0)), rows));
}

void amplitude_bins_shr_neon(const int32_t *spectrum, int16_t *amp, int32_t n, int32_t k, const int32_t *rows,
                             uint32_t *sum_lo, uint32_t *sum_hi) {
    uint64_t sum = (uint64_t{*sum_hi} << 32) | *sum_lo;
    const int32x4_t neg_k = vdupq_n_s32(-k);
    // Each power is below 2^31, so a 64-bit lane takes 2^33 of them.
    uint64x2_t acc = vdupq_n_u64(0);
    int32_t i = 0;
#if defined(__aarch64__)
    // Eight bins a step where the 32 registers take two chains side by side
    // (ARMv7-A's 16 would spill).
    for (; n - i >= 8; i += 8) {
        const int32x4_t pa = powers4(spectrum + 2 * i);
        const int32x4_t pb = powers4(spectrum + 2 * i + 8);
        acc = vpadalq_u32(acc, vreinterpretq_u32_s32(pa));
        acc = vpadalq_u32(acc, vreinterpretq_u32_s32(pb));
        vst1q_s16(amp + i, vcombine_s16(amplitudes4(pa, rows, neg_k), amplitudes4(pb, rows, neg_k)));
    }
#endif
    for (; n - i >= 4; i += 4) {
        const int32x4_t p = powers4(spectrum + 2 * i);
        acc = vpadalq_u32(acc, vreinterpretq_u32_s32(p));
        vst1_s16(amp + i, amplitudes4(p, rows, neg_k));
    }
    sum += vgetq_lane_u64(acc, 0) + vgetq_lane_u64(acc, 1);
    if (i < n) {
        // The last one to three bins through a padded block of four.
        int32_t words[8] = {};
        for (int32_t j = 0; j < 2 * (n - i); ++j) words[j] = spectrum[2 * i + j];
        const int32x4_t p = powers4(words);
        int16_t out[4];
        vst1_s16(out, amplitudes4(p, rows, neg_k));
        int32_t pw[4];
        vst1q_s32(pw, p);
        for (int32_t j = 0; j < n - i; ++j) {
            amp[i + j] = out[j];
            sum += static_cast<uint32_t>(pw[j]);
        }
    }
    *sum_lo = static_cast<uint32_t>(sum);
    *sum_hi = static_cast<uint32_t>(sum >> 32);
}

}  // namespace aurvox::arch

// The correlation, eight band differences a step: sat16 of the difference of
// the quartered bands is one saturating subtraction of two arithmetic
// shifts; the profile's sum, the energy and the cross sum wrap in 32-bit
// lanes (vpadal, vmlal), as the plain sums do modulo 2^32, whatever the
// order; e = wrap16(d - mean) is the plain 16-bit subtraction.
namespace aurvox::neon {

static_assert(AGC_XCORR_LEN % 8 == 0);

int32_t xcorr_profile(const int16_t *bands, int16_t *d) {
    int32x4_t sum = vdupq_n_s32(0);
    for (int k = 0; k < AGC_XCORR_LEN; k += 8) {
        const int16x8_t v = vqsubq_s16(vshrq_n_s16(vld1q_s16(bands + k + 8), 2), vshrq_n_s16(vld1q_s16(bands + k + 7), 2));
        vst1q_s16(d + k, v);
        sum = vpadalq_s16(sum, v);
    }
    return lanes_sum(sum);
}

void xcorr_sums(const int16_t *d, int16_t mean, int16_t *prev, int32_t *energy, int32_t *cross) {
    const int16x8_t m = vdupq_n_s16(mean);
    int32x4_t en = vdupq_n_s32(0), cr = vdupq_n_s32(0);
    for (int k = 0; k < AGC_XCORR_LEN; k += 8) {
        const int16x8_t e = vsubq_s16(vld1q_s16(d + k), m);
        const int16x8_t p = vld1q_s16(prev + k);
        en = vmlal_s16(en, vget_low_s16(e), vget_low_s16(e));
        cr = vmlal_s16(cr, vget_low_s16(e), vget_low_s16(p));
#if defined(__aarch64__)
        en = vmlal_high_s16(en, e, e);
        cr = vmlal_high_s16(cr, e, p);
#else
        en = vmlal_s16(en, vget_high_s16(e), vget_high_s16(e));
        cr = vmlal_s16(cr, vget_high_s16(e), vget_high_s16(p));
#endif
        vst1q_s16(prev + k, e);
    }
    *energy = lanes_sum(en);
    *cross = lanes_sum(cr);
}

}  // namespace aurvox::neon

#endif
