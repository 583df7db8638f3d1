// The FFT's twiddled radix-4 butterflies with NEON, four consecutive k of a
// block a step: vld2 splits four complex values of a slot into their real
// and imaginary words, and two vld3 with three unzips turn four twiddle rows
// (c1, s1, c3, s3, c2, s2) into one vector per word. Each rotated value is,
// as in the portable butterfly, the high word of an exact 64-bit sum of two
// products (vmull + vmlal, then the high words by vshrn #32), with the
// negated factor negated in 32 bits (vneg wraps at -2^31 as the portable
// sub_wrap(0, x) does); every sum wraps. The k of a block below the first
// multiple of four (k = 1 .. 3) are one step with k = 0, whose lane is
// stored back as it was (its plain butterfly is done before) or, in the
// stages of M = 2 and 4, taken from the plain butterflies' outputs computed
// beside.
//
// The split and the fold pair bin k (walking up) with bin n/2 - k (walking
// down): four pairs a step, the downward bins and sines loaded as four
// consecutive values and reversed in the registers; the pairs left near the
// middle take the portable steps.

#define AURVOX_NEON_FILE 1
#include "arch/arm/fft_neon.h"

#if AURVOX_ARM_NEON

#include <arm_neon.h>

#include "platform/fft_kernels.h"

namespace aurvox::arch {

namespace {

// The helpers below are inlined whatever the compiler's budget says: out of
// line, their vector arguments and results would go through memory.
#define AURVOX_NEON_INLINE __attribute__((always_inline)) inline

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

// Stores y at p with lane 0 taken from keep.
AURVOX_NEON_INLINE void store_keep0(int32_t *p, uint32x4_t lane0, int32x4x2_t keep, int32x4x2_t y) {
    y.val[0] = vbslq_s32(lane0, keep.val[0], y.val[0]);
    y.val[1] = vbslq_s32(lane0, keep.val[1], y.val[1]);
    vst2q_s32(p, y);
}

AURVOX_NEON_INLINE int32x4x2_t quarter(int32x4x2_t v) {
    v.val[0] = vshrq_n_s32(v.val[0], 2);
    v.val[1] = vshrq_n_s32(v.val[1], 2);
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

// The stage of M = 4, one block of four butterflies (k = 0 .. 3) a step: the
// twiddled path on every lane, then lane 0 (k = 0) replaced by the plain
// butterfly's outputs, whose quarter is taken once on each sum and so differs
// from the twiddled path's in the low bits. The twiddles of k = 1 .. 3 stay in
// registers for the whole stage; lane 0's are 1 in Q30 (unused).
template <bool Inverse>
inline void stage4(int32_t *x, int n, const int32_t *w) {
    const Twiddles4 t = first_twiddles(w);
    const uint32x4_t lane0 = lane0_mask();
    for (int32_t *const end = x + 2 * n; x < end; x += 32) {
        const int32x4x2_t l[4] = {vld2q_s32(x), vld2q_s32(x + 8), vld2q_s32(x + 16), vld2q_s32(x + 24)};
        int32x4x2_t y[4], plain[4];
        twiddled4<Inverse>(l, t, y);
        plain4<Inverse>(l, plain);
        store_keep0(x, lane0, quarter(plain[0]), y[0]);
        store_keep0(x + 8, lane0, quarter(plain[1]), y[1]);
        store_keep0(x + 16, lane0, quarter(plain[2]), y[2]);
        store_keep0(x + 24, lane0, quarter(plain[3]), y[3]);
    }
}

// One slot of two blocks of the stage of M = 2 back to p and p + 16, lanes
// 0 and 2 taken from keep.
AURVOX_NEON_INLINE void store_pair(int32_t *p, uint32x4_t k0, int32x4x2_t keep, int32x4x2_t y) {
    const int32x4x2_t z = vzipq_s32(vbslq_s32(k0, keep.val[0], y.val[0]), vbslq_s32(k0, keep.val[1], y.val[1]));
    vst1q_s32(p, z.val[0]);
    vst1q_s32(p + 16, z.val[1]);
}

// The stage of M = 2, two blocks (each k = 0, 1) a step: each slot's two
// complex values of a block loaded as one vector and the two blocks' unzipped
// into re and im, lanes (k = 0, 1 of block 0, k = 0, 1 of block 1); the
// plain butterflies' outputs replace lanes 0 and 2, as in the stage of M = 4.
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
        int32x4x2_t y[4], plain[4];
        twiddled4<Inverse>(l, t, y);
        plain4<Inverse>(l, plain);
        store_pair(x, k0, quarter(plain[0]), y[0]);
        store_pair(x + 4, k0, quarter(plain[1]), y[1]);
        store_pair(x + 8, k0, quarter(plain[2]), y[2]);
        store_pair(x + 12, k0, quarter(plain[3]), y[3]);
    }
}

// The butterflies k = 1 .. 3 of one block as one step at q, slot 0 of k = 0
// (done already: lane 0 is stored back as it was), the outputs rounded by
// (v + 8) >> sh where Round.
template <bool Inverse, bool Round>
AURVOX_NEON_INLINE void first_three(int32_t *q, int off, const Twiddles4 &t, uint32x4_t lane0, int sh) {
    const int32x4x2_t l[4] = {vld2q_s32(q), vld2q_s32(q + off), vld2q_s32(q + 2 * off), vld2q_s32(q + 3 * off)};
    int32x4x2_t y[4];
    twiddled4<Inverse>(l, t, y);
    if (Round) {
        const int32x4_t eight = vdupq_n_s32(8), down = vdupq_n_s32(-sh);
        for (int d = 0; d < 4; ++d) {
            y[d].val[0] = vshlq_s32(vaddq_s32(y[d].val[0], eight), down);
            y[d].val[1] = vshlq_s32(vaddq_s32(y[d].val[1], eight), down);
        }
    }
    store_keep0(q, lane0, l[0], y[0]);
    store_keep0(q + off, lane0, l[1], y[1]);
    store_keep0(q + 2 * off, lane0, l[2], y[2]);
    store_keep0(q + 3 * off, lane0, l[3], y[3]);
}

// The butterflies k = 1 .. m - 1 of one block, p0 at slot 0 of k = 1; t the
// stage's first_twiddles.
template <bool Inverse>
inline void tw_run(int32_t *p0, int m, const int32_t *w, const Twiddles4 &t, uint32x4_t lane0) {
    first_three<Inverse, false>(p0 - 2, 2 * m, t, lane0, 0);
    p0 += 6;
    w += 18;
    for (int k = 4; k < m; k += 4, p0 += 8, w += 24) {
        int32x4x2_t y[4];
        bfly4x4<Inverse>(p0, 2 * m, w, y);
        for (int d = 0; d < 4; ++d) vst2q_s32(p0 + 2 * m * d, y[d]);
    }
}

template <bool Inverse>
inline void tw_runs(int32_t *x, int n, int m, const int32_t *w) {
    const Twiddles4 t = first_twiddles(w);
    const uint32x4_t lane0 = lane0_mask();
    int32_t *const end = x + 2 * n;
    for (int32_t *blk = x; blk < end; blk += 8 * m) tw_run<Inverse>(blk + 2, m, w, t, lane0);
}

// Lanes reversed: (a3, a2, a1, a0).
inline int32x4_t reversed(int32x4_t v) { return vcombine_s32(vrev64_s32(vget_high_s32(v)), vrev64_s32(vget_low_s32(v))); }

// Four Q30 values from p walking by tw words up (down: the four below p,
// walking down, reversed so that lane 0 is p's).
template <bool Down>
inline int32x4_t twiddles4(const int32_t *p, int tw) {
    if (tw == 1) return Down ? reversed(vld1q_s32(p - 3)) : vld1q_s32(p);
    return Down ? reversed(vld2q_s32(p - 6).val[0]) : vld2q_s32(p).val[0];
}

// The four bins from pj walking down (pj the first), as (re, im) vectors.
inline int32x4x2_t bins_down(const int32_t *pj) {
    int32x4x2_t v = vld2q_s32(pj - 6);
    v.val[0] = reversed(v.val[0]);
    v.val[1] = reversed(v.val[1]);
    return v;
}

inline void store_down(int32_t *pj, int32x4_t re, int32x4_t im) {
    int32x4x2_t v;
    v.val[0] = reversed(re);
    v.val[1] = reversed(im);
    vst2q_s32(pj - 6, v);
}

// Pairs from (pk, pj) while pk < pj.
inline int pairs_of(const int32_t *pk, const int32_t *pj) { return pk < pj ? static_cast<int>((pj - pk + 3) / 4) : 0; }

}  // namespace

void split_pairs_neon(int32_t *pk, int32_t *pj, const int32_t *cp, const int32_t *sp, int out_shift, int tw) {
    const int32x4_t half = vdupq_n_s32(32), left = vdupq_n_s32(out_shift);
    for (int blocks = pairs_of(pk, pj) / 4; blocks > 0; --blocks, pk += 8, pj -= 8, cp += 4 * tw, sp -= 4 * tw) {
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
    if (tw == 1) {
        fft::split_pairs_portable<1>(pk, pj, cp, sp, out_shift);
    } else {
        fft::split_pairs_portable<2>(pk, pj, cp, sp, out_shift);
    }
}

void fold_pairs_neon(int32_t *zk, int32_t *zj, const int32_t *cp, const int32_t *sp, int sh, int tw, int down) {
    const int psh = down ? 3 : 3 + sh;
    const int32x4_t in_shift = vdupq_n_s32(down ? -sh : 0);               // asr by sh (sign from 32 on)
    const int32x4_t p_left = vdupq_n_s32(psh), q_left = vdupq_n_s32(psh + 2);
    for (int blocks = pairs_of(zk, zj) / 4; blocks > 0; --blocks, zk += 8, zj -= 8, cp += 4 * tw, sp -= 4 * tw) {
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
    if (tw == 1) {
        if (down) {
            fft::fold_pairs_portable<1, true>(zk, zj, cp, sp, sh);
        } else {
            fft::fold_pairs_portable<1, false>(zk, zj, cp, sp, sh);
        }
    } else {
        if (down) {
            fft::fold_pairs_portable<2, true>(zk, zj, cp, sp, sh);
        } else {
            fft::fold_pairs_portable<2, false>(zk, zj, cp, sp, sh);
        }
    }
}

// The inverse's first in-place stage (M = 1: each butterfly's four slots are
// the eight consecutive words of its group), four butterflies a step: two
// vld4 put slots 0 and 2 of two groups in one vector, one unzip a word
// gathers each slot of the four groups, and zips undo it before the vst4.
void plain_stage1_inv_neon(int32_t *x, const int32_t *end) {
    for (; end - x >= 32; x += 32) {
        const int32x4x4_t a = vld4q_s32(x), b = vld4q_s32(x + 16);
        const int32x4x2_t r02 = vuzpq_s32(a.val[0], b.val[0]), i02 = vuzpq_s32(a.val[1], b.val[1]);
        const int32x4x2_t r13 = vuzpq_s32(a.val[2], b.val[2]), i13 = vuzpq_s32(a.val[3], b.val[3]);
        // Memory slots 0 .. 3: r02.val[0], r13.val[0], r02.val[1], r13.val[1].
        int32x4x2_t y[4];
        outputs4<true>(vaddq_s32(r02.val[0], r13.val[0]), vaddq_s32(i02.val[0], i13.val[0]),
                       vsubq_s32(r02.val[0], r13.val[0]), vsubq_s32(i02.val[0], i13.val[0]),
                       vaddq_s32(r02.val[1], r13.val[1]), vaddq_s32(i02.val[1], i13.val[1]),
                       vsubq_s32(r02.val[1], r13.val[1]), vsubq_s32(i02.val[1], i13.val[1]), y);
        const int32x4x2_t zr02 = vzipq_s32(vshrq_n_s32(y[0].val[0], 2), vshrq_n_s32(y[2].val[0], 2));
        const int32x4x2_t zi02 = vzipq_s32(vshrq_n_s32(y[0].val[1], 2), vshrq_n_s32(y[2].val[1], 2));
        const int32x4x2_t zr13 = vzipq_s32(vshrq_n_s32(y[1].val[0], 2), vshrq_n_s32(y[3].val[0], 2));
        const int32x4x2_t zi13 = vzipq_s32(vshrq_n_s32(y[1].val[1], 2), vshrq_n_s32(y[3].val[1], 2));
        const int32x4x4_t lo = {{zr02.val[0], zi02.val[0], zr13.val[0], zi13.val[0]}};
        const int32x4x4_t hi = {{zr02.val[1], zi02.val[1], zr13.val[1], zi13.val[1]}};
        vst4q_s32(x, lo);
        vst4q_s32(x + 16, hi);
    }
    fft::bfly4_plain_stage1_portable<true>(x, end);
}

// The radix-2 stage, four pairs a step: vld4 puts ar, ai, br, bi of four
// pairs in one vector each.
void radix2_halve_neon(int32_t *x, const int32_t *end) {
    for (; end - x >= 16; x += 16) {
        const int32x4x4_t v = vld4q_s32(x);
        const int32x4x4_t r = {{vshrq_n_s32(vaddq_s32(v.val[0], v.val[2]), 1), vshrq_n_s32(vaddq_s32(v.val[1], v.val[3]), 1),
                                vshrq_n_s32(vsubq_s32(v.val[0], v.val[2]), 1), vshrq_n_s32(vsubq_s32(v.val[1], v.val[3]), 1)}};
        vst4q_s32(x, r);
    }
    fft::radix2_halve_portable(x, end);
}

#if defined(__aarch64__)
// The bit reversal's exchanges, two a step (the count is even): each
// complex value moved as one 64-bit D register.
void swap_pairs_neon(int32_t *x, const uint16_t *w, const uint16_t *end) {
    for (; w < end; w += 4) {
        const int32x2_t a = vld1_s32(x + w[0]), b = vld1_s32(x + w[1]);
        const int32x2_t c = vld1_s32(x + w[2]), d = vld1_s32(x + w[3]);
        vst1_s32(x + w[0], b);
        vst1_s32(x + w[1], a);
        vst1_s32(x + w[2], d);
        vst1_s32(x + w[3], c);
    }
}
#endif

void tw_runs_fwd_neon(int32_t *x, int n, int m, const int32_t *w) { tw_runs<false>(x, n, m, w); }
void stage4_fwd_neon(int32_t *x, int n, const int32_t *w) { stage4<false>(x, n, w); }
void stage2_fwd_neon(int32_t *x, int n, const int32_t *w) { stage2<false>(x, n, w); }
void stage2_inv_neon(int32_t *x, int n, const int32_t *w) { stage2<true>(x, n, w); }
void stage4_inv_neon(int32_t *x, int n, const int32_t *w) { stage4<true>(x, n, w); }
void tw_runs_inv_neon(int32_t *x, int n, int m, const int32_t *w) { tw_runs<true>(x, n, m, w); }

void tw_run_round_neon(int32_t *p0, int m, const int32_t *w, int sh) {
    const int32x4_t eight = vdupq_n_s32(8), down = vdupq_n_s32(-sh);
    first_three<true, true>(p0 - 2, 2 * m, first_twiddles(w), lane0_mask(), sh);
    p0 += 6;
    w += 18;
    for (int k = 4; k < m; k += 4, p0 += 8, w += 24) {
        int32x4x2_t y[4];
        bfly4x4<true>(p0, 2 * m, w, y);
        for (int d = 0; d < 4; ++d) {
            y[d].val[0] = vshlq_s32(vaddq_s32(y[d].val[0], eight), down);
            y[d].val[1] = vshlq_s32(vaddq_s32(y[d].val[1], eight), down);
            vst2q_s32(p0 + 2 * m * d, y[d]);
        }
    }
}

}  // namespace aurvox::arch

#endif
