// The inner kernels of the platform FFT, portable form: the radix-4
// butterflies and the loops over a stage, the first stage read from a real
// frame, the split of a half-size spectrum into a real signal's and the fold
// back, the bit reversal's exchanges and the peak scans
// of the block scaling. The ARM forms (src/arch/arm/fft_kernels_armv5e.h) and the x86-64 ones
// (src/arch/x86/fft_kernels_sse2.h) give the same bits.
//
// bfly4_tw_portable<Inverse>(p, off, w) works in place on four complex values
// (re, im words) at p, p + off, p + 2 off, p + 3 off (off in words): they hold
// a0, a2, a1, a3 (the bit-reversed layout of the stages) and receive y0, y1,
// y2, y3,
//   y_d = a0 / 4 + sum_q (W^(qk) a_q / 4) (-j)^(qd)    (+j for the inverse),
// with w = (c1, s1, c3, s3, c2, s2), the Q30 cos and sin of W^k, W^3k, W^2k
// (W = e^(-j 2 pi / 4M) for a stage of M-point sub-transforms); the inverse
// uses the conjugates. a0 / 4 is a floor shift; each rotated value is the
// high word of an exact 64-bit sum of two products (floor of the value / 4).
// Sums wrap in 32 bits (defined); in-contract data never come near.
#pragma once

#include <cstdint>

#include "math/fixed_point.h"

namespace aurvox::fft {

struct Rotated {
    int32_t re, im;
};

constexpr int32_t mul_hi2(int32_t a, int32_t b, int32_t c, int32_t d) {
    return static_cast<int32_t>((int64_t{a} * b + int64_t{c} * d) >> 32);
}

constexpr int32_t add_wrap(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t sub_wrap(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
constexpr int32_t shl_wrap(int32_t a, int n) { return static_cast<int32_t>(static_cast<uint32_t>(a) << n); }

// x (c - j s) / 4 forward, x (c + j s) / 4 inverse; the negated part wraps at
// -2^31 as the target's negation does.
template <bool Inverse>
constexpr Rotated rotate_portable(int32_t xr, int32_t xi, int32_t c, int32_t s) {
    if (Inverse) return {mul_hi2(xr, c, sub_wrap(0, xi), s), mul_hi2(xi, c, xr, s)};
    return {mul_hi2(xr, c, xi, s), mul_hi2(xi, c, sub_wrap(0, xr), s)};
}

template <bool Inverse>
inline void bfly4_tw_portable(int32_t *p0, int off, const int32_t *w) {
    int32_t *p1 = p0 + off, *p2 = p1 + off, *p3 = p2 + off;
    const Rotated t1 = rotate_portable<Inverse>(p2[0], p2[1], w[0], w[1]);
    const Rotated t3 = rotate_portable<Inverse>(p3[0], p3[1], w[2], w[3]);
    const Rotated t2 = rotate_portable<Inverse>(p1[0], p1[1], w[4], w[5]);
    const int32_t a0r = p0[0] >> 2, a0i = p0[1] >> 2;
    const int32_t s02r = add_wrap(a0r, t2.re), s02i = add_wrap(a0i, t2.im);
    const int32_t d02r = sub_wrap(a0r, t2.re), d02i = sub_wrap(a0i, t2.im);
    const int32_t s13r = add_wrap(t1.re, t3.re), s13i = add_wrap(t1.im, t3.im);
    const int32_t d13r = sub_wrap(t1.re, t3.re), d13i = sub_wrap(t1.im, t3.im);
    p0[0] = add_wrap(s02r, s13r);
    p0[1] = add_wrap(s02i, s13i);
    p2[0] = sub_wrap(s02r, s13r);
    p2[1] = sub_wrap(s02i, s13i);
    // y1 = d02 - j d13 forward, d02 + j d13 inverse; y3 the other sign.
    const int32_t jr = Inverse ? sub_wrap(0, d13i) : d13i, ji = Inverse ? d13r : sub_wrap(0, d13r);
    p1[0] = add_wrap(d02r, jr);
    p1[1] = add_wrap(d02i, ji);
    p3[0] = sub_wrap(d02r, jr);
    p3[1] = sub_wrap(d02i, ji);
}

// bfly4_tw_run<Inverse, M>(p, w): the twiddled butterflies k = 1 .. M - 1 of
// one block of a stage that joins sub-transforms of length M (2 <= M <= 128):
// p at slot 0 of k = 1 (slots 2M words apart, k steps by 2 words), w at the
// twiddle row of k = 1 of the stage, rows of six words one after the other
// (kFftStageTwiddleQ30 + stage_twiddle_row(M)).
template <bool Inverse, int M>
inline void bfly4_tw_run_portable(int32_t *p0, const int32_t *w) {
    for (int k = 1; k < M; ++k, p0 += 2, w += 6) bfly4_tw_portable<Inverse>(p0, 2 * M, w);
}

// bfly4_tw_run_round<M>(p, w, sh): bfly4_tw_run<true, M> with every output
// word then taken to (v + 8) >> sh (wrapping add, floor shift, 4 <= sh <=
// 31): a value in units of 2^-4 rounded half up to whole units and shifted
// right by sh - 4 in one step, fused into the last stage of an inverse
// transform.
template <int M>
inline void bfly4_tw_run_round_portable(int32_t *p0, const int32_t *w, int sh) {
    for (int k = 1; k < M; ++k, p0 += 2, w += 6) {
        bfly4_tw_portable<true>(p0, 2 * M, w);
        for (int d = 0; d < 4; ++d) {
            p0[2 * M * d] = add_wrap(p0[2 * M * d], 8) >> sh;
            p0[2 * M * d + 1] = add_wrap(p0[2 * M * d + 1], 8) >> sh;
        }
    }
}

// bfly4_plain<Inverse>(p, off): the same butterfly with every twiddle 1 (k =
// 0), the quarter taken once on each output's sum (floor).
template <bool Inverse>
inline void bfly4_plain_portable(int32_t *p0, int off) {
    int32_t *p1 = p0 + off, *p2 = p1 + off, *p3 = p2 + off;
    const int32_t s02r = add_wrap(p0[0], p1[0]), s02i = add_wrap(p0[1], p1[1]);
    const int32_t d02r = sub_wrap(p0[0], p1[0]), d02i = sub_wrap(p0[1], p1[1]);
    const int32_t s13r = add_wrap(p2[0], p3[0]), s13i = add_wrap(p2[1], p3[1]);
    const int32_t d13r = sub_wrap(p2[0], p3[0]), d13i = sub_wrap(p2[1], p3[1]);
    const int32_t jr = Inverse ? sub_wrap(0, d13i) : d13i, ji = Inverse ? d13r : sub_wrap(0, d13r);
    p0[0] = add_wrap(s02r, s13r) >> 2;
    p0[1] = add_wrap(s02i, s13i) >> 2;
    p2[0] = sub_wrap(s02r, s13r) >> 2;
    p2[1] = sub_wrap(s02i, s13i) >> 2;
    p1[0] = add_wrap(d02r, jr) >> 2;
    p1[1] = add_wrap(d02i, ji) >> 2;
    p3[0] = sub_wrap(d02r, jr) >> 2;
    p3[1] = sub_wrap(d02i, ji) >> 2;
}

// bfly4_plain_stage1<Inverse>(x, end): the whole first in-place stage (M = 1,
// slots 2 words apart) from x to end, 8 words a butterfly.
template <bool Inverse>
inline void bfly4_plain_stage1_portable(int32_t *x, const int32_t *end) {
    for (; x < end; x += 8) bfly4_plain_portable<Inverse>(x, 2);
}

// radix2_halve(x, end): the in-place radix-2 stage, (a, b) -> ((a + b) / 2,
// (a - b) / 2) on each pair of complex values (floor, sums wrapping), from x
// to end, a multiple of 8 words.
inline void radix2_halve_portable(int32_t *x, const int32_t *end) {
    for (; x < end; x += 4) {
        const int32_t ar = x[0], ai = x[1], br = x[2], bi = x[3];
        x[0] = add_wrap(ar, br) >> 1;
        x[1] = add_wrap(ai, bi) >> 1;
        x[2] = sub_wrap(ar, br) >> 1;
        x[3] = sub_wrap(ai, bi) >> 1;
    }
}

// fold_pairs<Tw, Down>(zk, zj, cp, sp, sh): for each pair of bins k, j =
// n/2 - k of a conjugate-symmetric spectrum X, in place (zk at k walking up,
// zj at j walking down while zk < zj, cp / sp at cos / sin(2 pi k / n) in
// Q30 walking by Tw words up / down), with the words taken as asr(word, sh)
// (Down) or word * 2^sh (not Down, wrapping):
//   P = X[k] + conj X[j], Q = X[k] - conj X[j], U = j W^-k Q = -(c Qi + s Qr) + j (c Qr - s Qi),
//   Z[k] = (P + U) / 2, Z[j] = conj(P - U) / 2 in units of 2^-4,
// U's parts the high words of 64-bit sums of Q * 2^5 (floor). Qi is negated
// in 32 bits (it never reaches -2^31 in contract).
template <int Tw, bool Down>
inline void fold_pairs_portable(int32_t *zk, int32_t *zj, const int32_t *cp, const int32_t *sp, int sh) {
    const int psh = Down ? 3 : 3 + sh, qsh = psh + 2;
    const auto in = [sh](int32_t v) { return Down ? (sh >= 32 ? (v < 0 ? -1 : 0) : v >> sh) : v; };
    for (; zk < zj; zk += 2, zj -= 2, cp += Tw, sp -= Tw) {
        const int32_t xkr = in(zk[0]), xki = in(zk[1]), xjr = in(zj[0]), xji = in(zj[1]);
        const int32_t pr = shl_wrap(add_wrap(xkr, xjr), psh), pi = shl_wrap(sub_wrap(xki, xji), psh);
        const int32_t qr = shl_wrap(sub_wrap(xkr, xjr), qsh), qi = shl_wrap(add_wrap(xki, xji), qsh);
        const int32_t c = *cp, s = *sp;
        const int32_t ur = mul_hi2(qi, c, qr, s);  // minus the real part of U
        const int32_t ui = mul_hi2(qr, c, sub_wrap(0, qi), s);
        zk[0] = sub_wrap(pr, ur);
        zk[1] = add_wrap(pi, ui);
        zj[0] = add_wrap(pr, ur);
        zj[1] = sub_wrap(ui, pi);
    }
}

// Exchange of two complex values.
inline void swap_pair_portable(int32_t *a, int32_t *b) {
    const int32_t ar = a[0], ai = a[1];
    a[0] = b[0];
    a[1] = b[1];
    b[0] = ar;
    b[1] = ai;
}

// swap_pairs(x, w, end): the exchanges of the complex values at word offsets
// w[0], w[1], then w[2], w[3], ... of x until w reaches end (an even number
// of exchanges, at least two; a bit-reversal permutation).
inline void swap_pairs_portable(int32_t *x, const uint16_t *w, const uint16_t *end) {
    for (; w < end; w += 2) swap_pair_portable(x + w[0], x + w[1]);
}

// split_pairs<Tw>(pk, pj, cp, sp, out_shift): for each pair of bins k, j =
// n/2 - k of Z = FFT_{n/2}(z) (units of 2^-4), pk at k walking up and pj at j
// walking down while pk < pj, with cp / sp at cos / sin(2 pi k / n) in Q30
// walking by Tw words up / down:
//   A = Z[k] + conj Z[j], B = Z[k] - conj Z[j], T = -j W^k B = (c Bi - s Br) - j (c Br + s Bi),
//   X[k] / n = (A + T) / 4, X[j] / n = conj(A - T) / 4,
// T's parts the high words of 64-bit sums (T / 4, floor, then * 4), every
// result rounded half up to whole units, then shifted left by out_shift
// (wrapping). Br is negated in 32 bits (it never reaches -2^31 in contract).
template <int Tw>
inline void split_pairs_portable(int32_t *pk, int32_t *pj, const int32_t *cp, const int32_t *sp, int out_shift) {
    constexpr int32_t half = 32;  // units of 2^-4, times 4
    for (; pk < pj; pk += 2, pj -= 2, cp += Tw, sp -= Tw) {
        const int32_t ar = add_wrap(pk[0], pj[0]), ai = sub_wrap(pk[1], pj[1]);
        const int32_t br = sub_wrap(pk[0], pj[0]), bi = add_wrap(pk[1], pj[1]);
        const int32_t c = *cp, s = *sp;
        const int32_t tr = shl_wrap(mul_hi2(bi, c, sub_wrap(0, br), s), 2);
        const int32_t ti = shl_wrap(mul_hi2(br, c, bi, s), 2);
        pk[0] = shl_wrap(add_wrap(add_wrap(ar, half), tr) >> 6, out_shift);
        pk[1] = shl_wrap(sub_wrap(add_wrap(ai, half), ti) >> 6, out_shift);
        pj[0] = shl_wrap(sub_wrap(add_wrap(ar, half), tr) >> 6, out_shift);
        pj[1] = shl_wrap(sub_wrap(sub_wrap(half, ai), ti) >> 6, out_shift);
    }
}

// first_radix4_frame<Q4>(frame, offs, out, e): the first radix-4 stage of
// the forward transform of a real frame read as complex values z_t =
// frame[2t] + j frame[2t + 1], exactly: butterfly i reads z at the byte
// offsets offs[i] + d Q4 (d = 0 .. 3) of frame, until an offset with bit 15
// set, and writes out[8i .. 8i + 7] = y_0 .. y_3, y_d = sum_q z_q (-j)^(qd)
// (z_q the value at offset q), every word times 2^e (0 <= e < 32, wrapping).
// first_radix2_frame<H4>: the radix-2 stage, reading offs[i] and offs[i] +
// H4 and writing out[4i .. 4i + 3] = (z_0 + z_1, z_0 - z_1) times 2^e.
template <int Q4>
inline void first_radix4_frame_portable(const int16_t *frame, const uint16_t *offs, int32_t *out, int e) {
    constexpr int q = Q4 / 2;  // in samples
    for (; !(*offs & 0x8000); ++offs, out += 8) {
        const int16_t *z = frame + (*offs >> 1);
        const int32_t s02r = z[0] + z[2 * q], s02i = z[1] + z[2 * q + 1];
        const int32_t d02r = z[0] - z[2 * q], d02i = z[1] - z[2 * q + 1];
        const int32_t s13r = z[q] + z[3 * q], s13i = z[q + 1] + z[3 * q + 1];
        const int32_t d13r = z[q] - z[3 * q], d13i = z[q + 1] - z[3 * q + 1];
        out[0] = shl_wrap(s02r + s13r, e);
        out[1] = shl_wrap(s02i + s13i, e);
        out[2] = shl_wrap(d02r + d13i, e);
        out[3] = shl_wrap(d02i - d13r, e);
        out[4] = shl_wrap(s02r - s13r, e);
        out[5] = shl_wrap(s02i - s13i, e);
        out[6] = shl_wrap(d02r - d13i, e);
        out[7] = shl_wrap(d02i + d13r, e);
    }
}

template <int H4>
inline void first_radix2_frame_portable(const int16_t *frame, const uint16_t *offs, int32_t *out, int e) {
    constexpr int h = H4 / 2;  // in samples
    for (; !(*offs & 0x8000); ++offs, out += 4) {
        const int16_t *z = frame + (*offs >> 1);
        out[0] = shl_wrap(z[0] + z[h], e);
        out[1] = shl_wrap(z[1] + z[h + 1], e);
        out[2] = shl_wrap(z[0] - z[h], e);
        out[3] = shl_wrap(z[1] - z[h + 1], e);
    }
}

// or_magnitudes16_portable(x, n), or_magnitudes32(x, n): the OR of |x[i]| over i = 0
// .. n - 1, n a positive multiple of 8 (|-2^31| is 2^31 as unsigned). Its top
// set bit is that of the largest magnitude, which is all the block scaling
// needs.
constexpr uint32_t magnitude(int32_t x) {
    const uint32_t sign = static_cast<uint32_t>(x >> 31);
    return (static_cast<uint32_t>(x) ^ sign) - sign;
}
// One loop for both widths: two accumulators, four words a pass.
template <typename Word>
inline uint32_t or_magnitudes_portable(const Word *x, int n) {
    uint32_t a = 0, b = 0;
    for (int i = 0; i < n; i += 4) {
        a |= magnitude(x[i]) | magnitude(x[i + 1]);
        b |= magnitude(x[i + 2]) | magnitude(x[i + 3]);
    }
    return a | b;
}
inline uint32_t or_magnitudes16_portable(const int16_t *x, int n) { return or_magnitudes_portable(x, n); }
// peak_norm16(x, n): norm32 of the largest |x[i]| (0 when all are 0), n a
// positive multiple of 16.
inline int peak_norm16_portable(const int16_t *x, int n) {
    return norm32(static_cast<int32_t>(or_magnitudes16_portable(x, n)));
}
inline uint32_t or_magnitudes32_portable(const int32_t *x, int n) { return or_magnitudes_portable(x, n); }

}  // namespace aurvox::fft

// The names the transform calls, bound to the form the architecture's map
// chooses (src/arch/arm/map.h, src/arch/x86/map.h; on x86-64 the SSE2 form
// has three of the kernels).
#if AURVOX_FORM_FFT == AURVOX_FORM_ARMV5E
#include "arch/arm/fft_kernels_armv5e.h"
#else
namespace aurvox::fft {
template <bool Inverse, int M>
inline void bfly4_tw_run(int32_t *p0, const int32_t *w) {
    bfly4_tw_run_portable<Inverse, M>(p0, w);
}
template <int M>
inline void bfly4_tw_run_round(int32_t *p0, const int32_t *w, int sh) {
    bfly4_tw_run_round_portable<M>(p0, w, sh);
}
template <bool Inverse>
inline void bfly4_plain(int32_t *p0, int off) {
    bfly4_plain_portable<Inverse>(p0, off);
}
inline void swap_pairs(int32_t *x, const uint16_t *w, const uint16_t *end) { swap_pairs_portable(x, w, end); }
inline void radix2_halve(int32_t *x, const int32_t *end) { radix2_halve_portable(x, end); }
template <int Tw, bool Down>
inline void fold_pairs(int32_t *zk, int32_t *zj, const int32_t *cp, const int32_t *sp, int sh) {
    fold_pairs_portable<Tw, Down>(zk, zj, cp, sp, sh);
}
template <int Tw>
inline void split_pairs(int32_t *pk, int32_t *pj, const int32_t *cp, const int32_t *sp, int out_shift) {
    split_pairs_portable<Tw>(pk, pj, cp, sp, out_shift);
}
template <int Q4>
inline void first_radix4_frame(const int16_t *frame, const uint16_t *offs, int32_t *out, int e) {
    first_radix4_frame_portable<Q4>(frame, offs, out, e);
}
template <int H4>
inline void first_radix2_frame(const int16_t *frame, const uint16_t *offs, int32_t *out, int e) {
    first_radix2_frame_portable<H4>(frame, offs, out, e);
}
}  // namespace aurvox::fft
#if AURVOX_FORM_FFT == AURVOX_FORM_SSE2
#include "arch/x86/fft_kernels_sse2.h"
#else
namespace aurvox::fft {
template <bool Inverse>
inline void bfly4_plain_stage1(int32_t *x, const int32_t *end) {
    bfly4_plain_stage1_portable<Inverse>(x, end);
}
inline int peak_norm16(const int16_t *x, int n) { return peak_norm16_portable(x, n); }
inline uint32_t or_magnitudes32(const int32_t *x, int n) { return or_magnitudes32_portable(x, n); }
}  // namespace aurvox::fft
#endif
#endif
