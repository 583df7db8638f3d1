// The FFT's steps with NEON.
//
// Radix-4 stages: four consecutive k of a block a step. vld2 splits four
// complex values of a slot into their real and imaginary words, and two vld3
// with three unzips turn four twiddle rows (c1, s1, c3, s3, c2, s2) into one
// vector per word. Each rotated value is, as in the portable butterfly, the
// high word of an exact 64-bit sum of two products (vmull + vmlal, then the
// high words by one unzip), with the negated factor negated in 32 bits (vneg
// wraps at -2^31 as the portable sub_wrap(0, x) does); every sum wraps. The
// first step of a block (k = 0 .. 3) runs the twiddled path on every lane and
// takes lane 0 (k = 0) from the plain butterfly computed beside, whose
// quarter is taken once on each sum and so differs from the twiddled path's
// in the low bits; its twiddles stay in registers for the whole stage. The
// stage of M = 2 takes two blocks a step the same way (lanes 0 and 2 plain).
//
// The frame's first stage reads the butterflies of four consecutive first
// sources p .. p + 3 (one vld2 of 16-bit words per slot, widened by the sums):
// their outputs land at the bit reversals of p .. p + 3, which for p = 4j
// are rev4(j) + 0, 32, 16, 48 butterflies, one table entry a step and four
// fixed offsets; each lane's eight words are stored by two vst4 of one lane.
//
// The split and the fold pair bin k (walking up) with bin n/2 - k (walking
// down): four pairs a step, the downward bins and sines loaded as four
// consecutive values and reversed in the registers; the pairs left near the
// middle take the portable steps (compiled without NEON, fft_choice.cpp),
// except three around a middle bin: they take one more step, the middle bin
// paired with itself in the fourth lane and its words put back after.
// The tails are handed over only when something is left: the ARMv5E loops
// behind those steps run their first pass unchecked.
//
// The inverse's bit reversal and first stage are one pass, out of place into
// a scratch array: the first stage above, reading the spectrum as the
// reversal would have placed it.

#define AURVOX_NEON_FILE 1
#include "arch/arm/fft_neon.h"

#if AURVOX_ARM_NEON

#include <arm_neon.h>

#include "platform/fft_portable.h"
#include "platform/fft_twiddle.h"

namespace aurvox::neon {

namespace {

// The helpers below are inlined whatever the compiler's budget says: out of
// line, their vector arguments and results would go through memory.
#define AURVOX_NEON_INLINE __attribute__((always_inline)) inline
// The loops over the four slots of a butterfly are unrolled whatever the
// optimisation level's budget: rolled, their vectors live in memory.
#define AURVOX_NEON_UNROLL _Pragma("GCC unroll 4")

// High words of a b + c d, lane by lane, taken by one unzip of the four
// 64-bit sums' words. AArch64 takes the upper halves' products straight from
// the registers (smull2, smlal2).
AURVOX_NEON_INLINE int32x4_t mul_hi2(int32x4_t a, int32x4_t b, int32x4_t c, int32x4_t d) {
    const int64x2_t lo = vmlal_s32(vmull_s32(vget_low_s32(a), vget_low_s32(b)), vget_low_s32(c), vget_low_s32(d));
#if defined(__aarch64__)
    const int64x2_t hi = vmlal_high_s32(vmull_high_s32(a, b), c, d);
    return vuzp2q_s32(vreinterpretq_s32_s64(lo), vreinterpretq_s32_s64(hi));
#else
    const int64x2_t hi = vmlal_s32(vmull_s32(vget_high_s32(a), vget_high_s32(b)), vget_high_s32(c), vget_high_s32(d));
    return vuzpq_s32(vreinterpretq_s32_s64(lo), vreinterpretq_s32_s64(hi)).val[1];
#endif
}

// x (c - j s) / 4 forward, x (c + j s) / 4 inverse.
template <bool Inverse>
AURVOX_NEON_INLINE int32x4x2_t rotate(int32x4x2_t x, int32x4_t c, int32x4_t s) {
    int32x4x2_t r;
    if (Inverse) {
        r.val[0] = mul_hi2(x.val[0], c, vnegq_s32(x.val[1]), s);
        r.val[1] = mul_hi2(x.val[1], c, x.val[0], s);
    } else {
        r.val[0] = mul_hi2(x.val[0], c, x.val[1], s);
        r.val[1] = mul_hi2(x.val[1], c, vnegq_s32(x.val[0]), s);
    }
    return r;
}

// The outputs y0 .. y3 of four butterflies from s02 = a0 + a2, d02 = a0 - a2,
// s13 = a1 + a3, d13 = a1 - a3 (re, im vectors).
template <bool Inverse>
AURVOX_NEON_INLINE void outputs4(int32x4_t s02r, int32x4_t s02i, int32x4_t d02r, int32x4_t d02i, int32x4_t s13r, int32x4_t s13i,
                     int32x4_t d13r, int32x4_t d13i, int32x4x2_t y[4]) {
    y[0].val[0] = vaddq_s32(s02r, s13r);
    y[0].val[1] = vaddq_s32(s02i, s13i);
    y[2].val[0] = vsubq_s32(s02r, s13r);
    y[2].val[1] = vsubq_s32(s02i, s13i);
    // y1 = d02 - j d13 forward, d02 + j d13 inverse; y3 the other sign.
    if (Inverse) {
        y[1].val[0] = vsubq_s32(d02r, d13i);
        y[1].val[1] = vaddq_s32(d02i, d13r);
        y[3].val[0] = vaddq_s32(d02r, d13i);
        y[3].val[1] = vsubq_s32(d02i, d13r);
    } else {
        y[1].val[0] = vaddq_s32(d02r, d13i);
        y[1].val[1] = vsubq_s32(d02i, d13r);
        y[3].val[0] = vsubq_s32(d02r, d13i);
        y[3].val[1] = vaddq_s32(d02i, d13r);
    }
}

// Twiddles of four butterflies, one vector per word of the row.
struct Twiddles4 {
    int32x4_t c1, s1, c3, s3, c2, s2;
};

// Four twiddled butterflies from their slots as loaded, l0 .. l3 (a0, a2,
// a1, a3); the outputs as they are to be stored, y0 .. y3.
template <bool Inverse>
AURVOX_NEON_INLINE void twiddled4(const int32x4x2_t l[4], const Twiddles4 &t, int32x4x2_t y[4]) {
    const int32x4x2_t t2 = rotate<Inverse>(l[1], t.c2, t.s2);
    const int32x4x2_t t1 = rotate<Inverse>(l[2], t.c1, t.s1);
    const int32x4x2_t t3 = rotate<Inverse>(l[3], t.c3, t.s3);
    const int32x4_t a0r = vshrq_n_s32(l[0].val[0], 2), a0i = vshrq_n_s32(l[0].val[1], 2);
    outputs4<Inverse>(vaddq_s32(a0r, t2.val[0]), vaddq_s32(a0i, t2.val[1]), vsubq_s32(a0r, t2.val[0]),
                      vsubq_s32(a0i, t2.val[1]), vaddq_s32(t1.val[0], t3.val[0]), vaddq_s32(t1.val[1], t3.val[1]),
                      vsubq_s32(t1.val[0], t3.val[0]), vsubq_s32(t1.val[1], t3.val[1]), y);
}

// Four butterflies k .. k + 3: p0 at slot 0 of k, slots off words apart, w
// at the twiddle row of k; the outputs as they are to be stored, y0 .. y3.
template <bool Inverse>
AURVOX_NEON_INLINE void bfly4x4(const int32_t *p0, int off, const int32_t *w, int32x4x2_t y[4]) {
    const int32x4x3_t ra = vld3q_s32(w), rb = vld3q_s32(w + 12);  // rows k, k+1 and k+2, k+3
    const int32x4x2_t cs1_s3 = vuzpq_s32(ra.val[0], rb.val[0]);   // c1, s3
    const int32x4x2_t s1_c2 = vuzpq_s32(ra.val[1], rb.val[1]);    // s1, c2
    const int32x4x2_t c3_s2 = vuzpq_s32(ra.val[2], rb.val[2]);    // c3, s2
    const Twiddles4 t{cs1_s3.val[0], s1_c2.val[0], c3_s2.val[0], cs1_s3.val[1], s1_c2.val[1], c3_s2.val[1]};
    const int32x4x2_t l[4] = {vld2q_s32(p0), vld2q_s32(p0 + off), vld2q_s32(p0 + 2 * off), vld2q_s32(p0 + 3 * off)};
    twiddled4<Inverse>(l, t, y);
}

// Four plain butterflies (every twiddle 1) from their slots as loaded, l0 ..
// l3: the outputs before their quarter.
template <bool Inverse>
AURVOX_NEON_INLINE void plain4(const int32x4x2_t l[4], int32x4x2_t y[4]) {
    outputs4<Inverse>(vaddq_s32(l[0].val[0], l[1].val[0]), vaddq_s32(l[0].val[1], l[1].val[1]),
                      vsubq_s32(l[0].val[0], l[1].val[0]), vsubq_s32(l[0].val[1], l[1].val[1]),
                      vaddq_s32(l[2].val[0], l[3].val[0]), vaddq_s32(l[2].val[1], l[3].val[1]),
                      vsubq_s32(l[2].val[0], l[3].val[0]), vsubq_s32(l[2].val[1], l[3].val[1]), y);
}

AURVOX_NEON_INLINE int32x4x2_t quarter(int32x4x2_t v) {
    v.val[0] = vshrq_n_s32(v.val[0], 2);
    v.val[1] = vshrq_n_s32(v.val[1], 2);
    return v;
}

// (v + 8) >> sh on both words (down = -sh).
AURVOX_NEON_INLINE int32x4x2_t rounded(int32x4x2_t v, int32x4_t down) {
    const int32x4_t eight = vdupq_n_s32(8);
    v.val[0] = vshlq_s32(vaddq_s32(v.val[0], eight), down);
    v.val[1] = vshlq_s32(vaddq_s32(v.val[1], eight), down);
    return v;
}

AURVOX_NEON_INLINE uint32x4_t lane0_mask() { return vsetq_lane_u32(~0u, vdupq_n_u32(0), 0); }

// Twiddles of k = 0 .. 3 of a stage from its rows of k = 1 .. 3 at w; lane
// 0's (k = 0) are 1 in Q30, never stored.
AURVOX_NEON_INLINE Twiddles4 first_twiddles(const int32_t *w) {
    int32_t rows[6][4];
    for (int q = 0; q < 6; ++q) {
        rows[q][0] = q % 2 ? 0 : 1 << 30;
        for (int k = 1; k < 4; ++k) rows[q][k] = w[6 * (k - 1) + q];
    }
    return Twiddles4{vld1q_s32(rows[0]), vld1q_s32(rows[1]), vld1q_s32(rows[2]),
                     vld1q_s32(rows[3]), vld1q_s32(rows[4]), vld1q_s32(rows[5])};
}

// Four butterflies from their slots as loaded, l0 .. l3, the lanes of plain
// (k = 0 of their block) from the plain butterfly, the others twiddled; the
// outputs as they are to be stored, rounded where Round.
template <bool Inverse, bool Round>
AURVOX_NEON_INLINE void with_plain_lanes(const int32x4x2_t l[4], const Twiddles4 &t, uint32x4_t plain_lanes,
                                         int32x4_t down, int32x4x2_t y[4]) {
    int32x4x2_t p[4];
    twiddled4<Inverse>(l, t, y);
    plain4<Inverse>(l, p);
    AURVOX_NEON_UNROLL for (int d = 0; d < 4; ++d) {
        const int32x4x2_t q = quarter(p[d]);
        y[d].val[0] = vbslq_s32(plain_lanes, q.val[0], y[d].val[0]);
        y[d].val[1] = vbslq_s32(plain_lanes, q.val[1], y[d].val[1]);
        if (Round) y[d] = rounded(y[d], down);
    }
}

// The stage of M = 2, two blocks (each k = 0, 1) a step: each slot's two
// complex values of a block loaded as one vector and the two blocks' unzipped
// into re and im, lanes (k = 0, 1 of block 0, k = 0, 1 of block 1).
template <bool Inverse>
inline void stage2(int32_t *x, int n, const int32_t *w) {
    int32_t rows[6][4];
    for (int q = 0; q < 6; ++q) rows[q][0] = rows[q][2] = q % 2 ? 0 : 1 << 30, rows[q][1] = rows[q][3] = w[q];
    const Twiddles4 t{vld1q_s32(rows[0]), vld1q_s32(rows[1]), vld1q_s32(rows[2]),
                      vld1q_s32(rows[3]), vld1q_s32(rows[4]), vld1q_s32(rows[5])};
    const uint32x4_t k0 = vreinterpretq_u32_u64(vdupq_n_u64(0xffffffffu));  // lanes 0 and 2
    for (int32_t *const end = x + 2 * n; x < end; x += 32) {
        const int32x4x2_t l[4] = {vuzpq_s32(vld1q_s32(x), vld1q_s32(x + 16)), vuzpq_s32(vld1q_s32(x + 4), vld1q_s32(x + 20)),
                                  vuzpq_s32(vld1q_s32(x + 8), vld1q_s32(x + 24)), vuzpq_s32(vld1q_s32(x + 12), vld1q_s32(x + 28))};
        int32x4x2_t y[4];
        with_plain_lanes<Inverse, false>(l, t, k0, vdupq_n_s32(0), y);
        AURVOX_NEON_UNROLL for (int d = 0; d < 4; ++d) {
            const int32x4x2_t z = vzipq_s32(y[d].val[0], y[d].val[1]);
            vst1q_s32(x + 4 * d, z.val[0]);
            vst1q_s32(x + 4 * d + 16, z.val[1]);
        }
    }
}

// One block of 4M values at blk (M >= 4): k = 0 .. 3 with the plain
// butterfly in lane 0, then k = 4 .. M - 1 four at a time; every output
// rounded where Round.
template <bool Inverse, bool Round, int M>
AURVOX_NEON_INLINE void block(const int32_t *src, int32_t *blk, const int32_t *w, const Twiddles4 &t, uint32x4_t lane0,
                              int32x4_t down) {
    constexpr int off = 2 * M;
    {
        const int32x4x2_t l[4] = {vld2q_s32(src), vld2q_s32(src + off), vld2q_s32(src + 2 * off), vld2q_s32(src + 3 * off)};
        int32x4x2_t y[4];
        with_plain_lanes<Inverse, Round>(l, t, lane0, down, y);
        AURVOX_NEON_UNROLL for (int d = 0; d < 4; ++d) vst2q_s32(blk + off * d, y[d]);
    }
    const int32_t *p0 = src + 8;
    int32_t *q0 = blk + 8;
    w += 18;
    for (int k = 4; k < M; k += 4, p0 += 8, q0 += 8, w += 24) {
        int32x4x2_t y[4];
        bfly4x4<Inverse>(p0, off, w, y);
        AURVOX_NEON_UNROLL for (int d = 0; d < 4; ++d) vst2q_s32(q0 + off * d, Round ? rounded(y[d], down) : y[d]);
    }
}

template <bool Inverse, int M>
inline void blocks(int32_t *x, int n, const int32_t *w) {
    const Twiddles4 t = first_twiddles(w);
    const uint32x4_t lane0 = lane0_mask();
    for (int32_t *const end = x + 2 * n; x < end; x += 8 * M) block<Inverse, false, M>(x, x, w, t, lane0, vdupq_n_s32(0));
}

template <bool Inverse>
inline void stage(int32_t *x, int n, int m, const int32_t *w) {
    fft::with_stage_size(m, [&](auto size) {
        if constexpr (decltype(size)::value == 2) {
            stage2<Inverse>(x, n, w);
        } else {
            blocks<Inverse, decltype(size)::value>(x, n, w);
        }
    });
}

// rev4(j) for j = 0 .. 15: the first of the four butterflies of a step of the
// frame's first stage.
struct Rev4 {
    uint8_t r[16];
};
constexpr Rev4 make_rev4() {
    Rev4 t{};
    for (int j = 0; j < 16; ++j) t.r[j] = static_cast<uint8_t>(((j & 1) << 3) | ((j & 2) << 1) | ((j & 4) >> 1) | ((j & 8) >> 3));
    return t;
}
constexpr Rev4 kRev4 = make_rev4();

// Four complex 16-bit values from z (four consecutive), as 32-bit sums and
// differences with the four of z + off.
AURVOX_NEON_INLINE int32x4x2_t sums(int16x4x2_t a, int16x4x2_t b) {
    return int32x4x2_t{{vaddl_s16(a.val[0], b.val[0]), vaddl_s16(a.val[1], b.val[1])}};
}
AURVOX_NEON_INLINE int32x4x2_t differences(int16x4x2_t a, int16x4x2_t b) {
    return int32x4x2_t{{vsubl_s16(a.val[0], b.val[0]), vsubl_s16(a.val[1], b.val[1])}};
}
AURVOX_NEON_INLINE int32x4x2_t sums(int32x4x2_t a, int32x4x2_t b) {
    return int32x4x2_t{{vaddq_s32(a.val[0], b.val[0]), vaddq_s32(a.val[1], b.val[1])}};
}
AURVOX_NEON_INLINE int32x4x2_t differences(int32x4x2_t a, int32x4x2_t b) {
    return int32x4x2_t{{vsubq_s32(a.val[0], b.val[0]), vsubq_s32(a.val[1], b.val[1])}};
}

// Four 16-bit or 32-bit complex values from consecutive words.
AURVOX_NEON_INLINE int16x4x2_t load4(const int16_t *z) { return vld2_s16(z); }
AURVOX_NEON_INLINE int32x4x2_t load4(const int32_t *z) { return vld2q_s32(z); }

// Lane l of the four vectors of v, as four consecutive words at o_l. AArch64
// transposes them (two rounds of zips) and stores whole vectors, where its
// compilers would copy registers into place for each lane store; ARMv7-A
// stores each lane at once.
AURVOX_NEON_INLINE void store_lanes(int32_t *o0, int32_t *o1, int32_t *o2, int32_t *o3, int32x4x4_t v) {
#if defined(__aarch64__)
    const int64x2_t t0 = vreinterpretq_s64_s32(vzip1q_s32(v.val[0], v.val[1]));
    const int64x2_t t1 = vreinterpretq_s64_s32(vzip2q_s32(v.val[0], v.val[1]));
    const int64x2_t t2 = vreinterpretq_s64_s32(vzip1q_s32(v.val[2], v.val[3]));
    const int64x2_t t3 = vreinterpretq_s64_s32(vzip2q_s32(v.val[2], v.val[3]));
    vst1q_s32(o0, vreinterpretq_s32_s64(vzip1q_s64(t0, t2)));
    vst1q_s32(o1, vreinterpretq_s32_s64(vzip2q_s64(t0, t2)));
    vst1q_s32(o2, vreinterpretq_s32_s64(vzip1q_s64(t1, t3)));
    vst1q_s32(o3, vreinterpretq_s32_s64(vzip2q_s64(t1, t3)));
#else
    vst4q_lane_s32(o0, v, 0);
    vst4q_lane_s32(o1, v, 1);
    vst4q_lane_s32(o2, v, 2);
    vst4q_lane_s32(o3, v, 3);
#endif
}

// The bit reversal's exchanges (fft::kSwaps128, kSwaps256) as byte offsets,
// two pairs of them a step.
struct ReversalPairs {
    uint16_t b[2 * 120];
    int count;
};
constexpr ReversalPairs make_reversal_pairs(const fft::Swaps &w) {
    ReversalPairs s{};
    for (int i = 0; i < 2 * w.count; ++i) s.b[i] = static_cast<uint16_t>(4 * w.w[i]);  // words to bytes
    s.count = w.count;
    return s;
}
constexpr ReversalPairs kReversal128 = make_reversal_pairs(fft::kSwaps128);
constexpr ReversalPairs kReversal256 = make_reversal_pairs(fft::kSwaps256);
static_assert(kReversal128.count % 2 == 0 && kReversal256.count % 2 == 0);

// Lanes reversed: (a3, a2, a1, a0).
AURVOX_NEON_INLINE int32x4_t reversed(int32x4_t v) {
#if defined(__aarch64__)
    const int32x4_t r = vrev64q_s32(v);  // (a1, a0, a3, a2)
    return vextq_s32(r, r, 2);
#else
    return vcombine_s32(vrev64_s32(vget_high_s32(v)), vrev64_s32(vget_low_s32(v)));
#endif
}

// Four Q30 values from p walking by tw words up (down: the four below p,
// walking down, reversed so that lane 0 is p's).
template <bool Down>
AURVOX_NEON_INLINE int32x4_t twiddles4(const int32_t *p, int tw) {
    if (tw == 1) return Down ? reversed(vld1q_s32(p - 3)) : vld1q_s32(p);
    return Down ? reversed(vld2q_s32(p - 6).val[0]) : vld2q_s32(p).val[0];
}

// The four bins from pj walking down (pj the first), as (re, im) vectors.
AURVOX_NEON_INLINE int32x4x2_t bins_down(const int32_t *pj) {
    int32x4x2_t v = vld2q_s32(pj - 6);
    v.val[0] = reversed(v.val[0]);
    v.val[1] = reversed(v.val[1]);
    return v;
}

AURVOX_NEON_INLINE void store_down(int32_t *pj, int32x4_t re, int32x4_t im) {
    int32x4x2_t v;
    v.val[0] = reversed(re);
    v.val[1] = reversed(im);
    vst2q_s32(pj - 6, v);
}

// Pairs from (pk, pj) while pk < pj.
inline int pairs_of(const int32_t *pk, const int32_t *pj) { return pk < pj ? static_cast<int>((pj - pk + 3) / 4) : 0; }

}  // namespace

namespace {

// A first stage over n/2 complex values z read in bit-reversed order, out
// of place: radix 4 (Radix4, n/2 = 256) or 2 (n/2 = 128) on z_p, z_(p+64),
// z_(p+128), z_(p+192) (or z_p, z_(p+64)), every word shifted by shift
// (left where positive, floor right where negative), the outputs of
// butterfly p at out + 8 rev6(p) (4 rev6(p)).
template <bool Inverse, bool Radix4, class T>
AURVOX_NEON_INLINE void first_stage(const T *z, int32_t *out, int32x4_t shift) {
    const auto sh = [shift](int32x4_t v) { return vshlq_s32(v, shift); };
    for (int j = 0; j < 16; ++j, z += 8) {
        if (Radix4) {
            const auto a0 = load4(z), a1 = load4(z + 128), a2 = load4(z + 256), a3 = load4(z + 384);
            const int32x4x2_t s02 = sums(a0, a2), d02 = differences(a0, a2), s13 = sums(a1, a3), d13 = differences(a1, a3);
            int32x4x2_t y[4];
            outputs4<Inverse>(s02.val[0], s02.val[1], d02.val[0], d02.val[1], s13.val[0], s13.val[1], d13.val[0], d13.val[1], y);
            const int32x4x4_t lo = {{sh(y[0].val[0]), sh(y[0].val[1]), sh(y[1].val[0]), sh(y[1].val[1])}};
            const int32x4x4_t hi = {{sh(y[2].val[0]), sh(y[2].val[1]), sh(y[3].val[0]), sh(y[3].val[1])}};
            int32_t *o = out + 8 * kRev4.r[j];
            store_lanes(o, o + 256, o + 128, o + 384, lo);
            store_lanes(o + 4, o + 260, o + 132, o + 388, hi);
        } else {
            const auto a0 = load4(z), a1 = load4(z + 128);
            const int32x4x2_t s = sums(a0, a1), d = differences(a0, a1);
            const int32x4x4_t v = {{sh(s.val[0]), sh(s.val[1]), sh(d.val[0]), sh(d.val[1])}};
            int32_t *o = out + 4 * kRev4.r[j];
            store_lanes(o, o + 128, o + 64, o + 192, v);
        }
    }
}

}  // namespace

void frame_first_stage(const int16_t *frame, int32_t *out, int n, int e) {
    if (n == 512) {
        first_stage<false, true>(frame, out, vdupq_n_s32(e));
    } else {
        first_stage<false, false>(frame, out, vdupq_n_s32(e));
    }
}

// The bit reversal and the first stage in one pass into a scratch array
// (2 KB of stack), the middle stages there, and the last stage back into x.
void inverse_rounded(int32_t *x, int n, int sh) {
    alignas(16) int32_t tmp[512];
    const int32x4_t down = vdupq_n_s32(-sh);
    if (n == 256) {
        first_stage<true, true>(static_cast<const int32_t *>(x), tmp, vdupq_n_s32(-2));
        blocks<true, 4>(tmp, 256, kFftStageTwiddleQ30 + stage_twiddle_row(4));
        blocks<true, 16>(tmp, 256, kFftStageTwiddleQ30 + stage_twiddle_row(16));
        const int32_t *w = kFftStageTwiddleQ30 + stage_twiddle_row(64);
        block<true, true, 64>(tmp, x, w, first_twiddles(w), lane0_mask(), down);
    } else {
        first_stage<true, false>(static_cast<const int32_t *>(x), tmp, vdupq_n_s32(-1));
        stage2<true>(tmp, 128, kFftStageTwiddleQ30 + stage_twiddle_row(2));
        blocks<true, 8>(tmp, 128, kFftStageTwiddleQ30 + stage_twiddle_row(8));
        const int32_t *w = kFftStageTwiddleQ30 + stage_twiddle_row(32);
        block<true, true, 32>(tmp, x, w, first_twiddles(w), lane0_mask(), down);
    }
}

void stage_fwd(int32_t *x, int n, int m, const int32_t *w) { stage<false>(x, n, m, w); }
void stage_inv(int32_t *x, int n, int m, const int32_t *w) { stage<true>(x, n, m, w); }

// The exchanges, two a step (the count is even): each complex value moved as
// one 64-bit register (AArch64: addressed by its byte offset in one
// instruction) or a pair of general registers (ARMv7-A: ldrd and strd take
// a register offset, where a NEON load needs the address computed first).
void bit_reverse(int32_t *x, int n) {
    const ReversalPairs &s = n == 256 ? kReversal256 : kReversal128;
    char *const base = reinterpret_cast<char *>(x);
    for (const uint16_t *o = s.b, *end = s.b + 2 * s.count; o < end; o += 4) {
        const unsigned o0 = o[0], o1 = o[1], o2 = o[2], o3 = o[3];
#if defined(__aarch64__)
        const int32x2_t a = vld1_s32(reinterpret_cast<const int32_t *>(base + o0));
        const int32x2_t b = vld1_s32(reinterpret_cast<const int32_t *>(base + o1));
        const int32x2_t c = vld1_s32(reinterpret_cast<const int32_t *>(base + o2));
        const int32x2_t d = vld1_s32(reinterpret_cast<const int32_t *>(base + o3));
        vst1_s32(reinterpret_cast<int32_t *>(base + o0), b);
        vst1_s32(reinterpret_cast<int32_t *>(base + o1), a);
        vst1_s32(reinterpret_cast<int32_t *>(base + o2), d);
        vst1_s32(reinterpret_cast<int32_t *>(base + o3), c);
#else
        uint64_t a, b, c, d;
        __builtin_memcpy(&a, base + o0, 8);
        __builtin_memcpy(&b, base + o1, 8);
        __builtin_memcpy(&c, base + o2, 8);
        __builtin_memcpy(&d, base + o3, 8);
        __builtin_memcpy(base + o0, &b, 8);
        __builtin_memcpy(base + o1, &a, 8);
        __builtin_memcpy(base + o2, &d, 8);
        __builtin_memcpy(base + o3, &c, 8);
#endif
    }
}

namespace {

// Steps of four pairs from (pk, pj) walking towards each other: every full
// one, and one more where exactly three pairs are left around a middle bin
// (as in the transforms, n/4 - 1 pairs from k = 1): its lane 3 is the middle
// bin paired with itself, whose words the caller keeps (*middle, else null).
AURVOX_NEON_INLINE int steps_of(const int32_t *pk, const int32_t *pj, int32_t **middle) {
    const int full = pairs_of(pk, pj) / 4;
    *middle = pj - pk == 16 * full + 12 ? const_cast<int32_t *>(pk) + 8 * full + 6 : nullptr;
    return full + (*middle != nullptr);
}

// The middle bin's two words, put back after the step that overwrote them.
struct KeptBin {
    int32_t *p;
    int32_t re, im;
    explicit KeptBin(int32_t *at) : p(at), re(at ? at[0] : 0), im(at ? at[1] : 0) {}
    ~KeptBin() {
        if (p) p[0] = re, p[1] = im;
    }
    KeptBin(const KeptBin &) = delete;
    KeptBin &operator=(const KeptBin &) = delete;
};

// The pair loops, four pairs a step, for one twiddle step (tw = Tw); the
// pointers are left at the first pair not done.
template <int Tw>
AURVOX_NEON_INLINE void split_blocks(int32_t *&pk, int32_t *&pj, const int32_t *&cp, const int32_t *&sp, int out_shift) {
    constexpr int tw = Tw;
    const int32x4_t half = vdupq_n_s32(32), left = vdupq_n_s32(out_shift);
    int32_t *middle;
    int blocks = steps_of(pk, pj, &middle);
    const KeptBin kept(middle);
    for (; blocks > 0; --blocks, pk += 8, pj -= 8, cp += 4 * tw, sp -= 4 * tw) {
        const int32x4x2_t zk = vld2q_s32(pk), zj = bins_down(pj);
        const int32x4_t c = twiddles4<false>(cp, tw), s = twiddles4<true>(sp, tw);
        const int32x4_t ar = vaddq_s32(zk.val[0], zj.val[0]), ai = vsubq_s32(zk.val[1], zj.val[1]);
        const int32x4_t br = vsubq_s32(zk.val[0], zj.val[0]), bi = vaddq_s32(zk.val[1], zj.val[1]);
        const int32x4_t tr = vshlq_n_s32(mul_hi2(bi, c, vnegq_s32(br), s), 2);
        const int32x4_t ti = vshlq_n_s32(mul_hi2(br, c, bi, s), 2);
        const int32x4_t arh = vaddq_s32(ar, half), aih = vaddq_s32(ai, half);
        int32x4x2_t out;
        out.val[0] = vshlq_s32(vshrq_n_s32(vaddq_s32(arh, tr), 6), left);
        out.val[1] = vshlq_s32(vshrq_n_s32(vsubq_s32(aih, ti), 6), left);
        vst2q_s32(pk, out);
        store_down(pj, vshlq_s32(vshrq_n_s32(vsubq_s32(arh, tr), 6), left),
                   vshlq_s32(vshrq_n_s32(vsubq_s32(vsubq_s32(half, ai), ti), 6), left));
    }
}


template <int Tw>
AURVOX_NEON_INLINE void fold_blocks(int32_t *&zk, int32_t *&zj, const int32_t *&cp, const int32_t *&sp, int sh, int down) {
    constexpr int tw = Tw;
    const int psh = down ? 3 : 3 + sh;
    const int32x4_t in_shift = vdupq_n_s32(down ? -sh : 0);               // asr by sh (sign from 32 on)
    const int32x4_t p_left = vdupq_n_s32(psh), q_left = vdupq_n_s32(psh + 2);
    int32_t *middle;
    int blocks = steps_of(zk, zj, &middle);
    const KeptBin kept(middle);
    for (; blocks > 0; --blocks, zk += 8, zj -= 8, cp += 4 * tw, sp -= 4 * tw) {
        const int32x4x2_t xk = vld2q_s32(zk), xj = bins_down(zj);
        const int32x4_t xkr = vshlq_s32(xk.val[0], in_shift), xki = vshlq_s32(xk.val[1], in_shift);
        const int32x4_t xjr = vshlq_s32(xj.val[0], in_shift), xji = vshlq_s32(xj.val[1], in_shift);
        const int32x4_t pr = vshlq_s32(vaddq_s32(xkr, xjr), p_left), pi = vshlq_s32(vsubq_s32(xki, xji), p_left);
        const int32x4_t qr = vshlq_s32(vsubq_s32(xkr, xjr), q_left), qi = vshlq_s32(vaddq_s32(xki, xji), q_left);
        const int32x4_t c = twiddles4<false>(cp, tw), s = twiddles4<true>(sp, tw);
        const int32x4_t ur = mul_hi2(qi, c, qr, s);                          // minus the real part of U
        const int32x4_t ui = mul_hi2(qr, c, vnegq_s32(qi), s);
        int32x4x2_t out;
        out.val[0] = vsubq_s32(pr, ur);
        out.val[1] = vaddq_s32(pi, ui);
        vst2q_s32(zk, out);
        store_down(zj, vaddq_s32(pr, ur), vsubq_s32(ui, pi));
    }
}

}  // namespace

void split_pairs(int32_t *pk, int32_t *pj, const int32_t *cp, const int32_t *sp, int out_shift, int tw) {
    if (tw == 1) {
        split_blocks<1>(pk, pj, cp, sp, out_shift);
    } else {
        split_blocks<2>(pk, pj, cp, sp, out_shift);
    }
    if (pk < pj) arm::split_pairs_without_neon(pk, pj, cp, sp, out_shift, tw);
}

void fold_pairs(int32_t *zk, int32_t *zj, const int32_t *cp, const int32_t *sp, int sh, int tw, int down) {
    if (tw == 1) {
        fold_blocks<1>(zk, zj, cp, sp, sh, down);
    } else {
        fold_blocks<2>(zk, zj, cp, sp, sh, down);
    }
    if (zk < zj) arm::fold_pairs_without_neon(zk, zj, cp, sp, sh, tw, down);
}

}  // namespace aurvox::neon

#endif
