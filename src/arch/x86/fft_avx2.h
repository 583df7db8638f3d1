// AVX2 forms of whole FFT stages on x86-64, for the real transforms' AVX2
// forms (fft_avx2.cpp), chosen at load time against their SSE2 forms
// (fft_sse2.h) by x86::fft_forward_real_frame / x86::fft_inverse_real_inplace,
// declared at the end; included by platform/fft_real_portable.h where the map
// chooses them (AURVOX_FORM_FFT_REAL). Each
// function gives the same words as the portable kernels of fft_kernels.h it
// replaces (the tests compare them); only the order of the work changes.
//
// Layout: a YMM register holds four complex values (re, im, re, im, ...),
// the 64-bit lane t holding value t. The butterflies of one stage run four
// at a time across consecutive k (the same slot spacing, four twiddle rows),
// every block of the stage reusing the group's twiddles. The first stage
// (read from the frame, or through the inverse's bit reversal) and the next
// one are fused: they run across four blocks at a time, one k per register,
// and the blocks are stored once, after both.
//
// Products: VPMULDQ multiplies the signed low words of the four 64-bit lanes
// into exact 64-bit products. A rotation's two parts are the high words of
// two exact 64-bit sums (the portable mul_hi2), one sum built on the real
// words' lanes and one on the imaginary words' (moved down by a 64-bit
// shift), then blended back into (re, im) order. The negated factors are
// negated in 32 bits first (wrapping at -2^31), as the portable forms do.
// Quarters and halves are VPSRAD (floor); sums wrap (VPADDD / VPSUBD);
// negation of single lanes is VPSIGND against +-1, which wraps at -2^31 like
// sub_wrap(0, v).
//
// Only AVX2 is assumed (target attribute, not the build flags); callers are
// the AVX2 forms bound by AURVOX_X86_IFUNC.
#pragma once

#include "math/cpu_x86.h"

#if AURVOX_X86_DISPATCH && !defined(AURVOX_PORTABLE)
#define AURVOX_FFT_AVX2 1

#include <immintrin.h>

#include <cstdint>

#include "platform/fft_kernels.h"
#include "platform/fft_twiddle.h"

namespace aurvox::fft::avx2 {

// Four (c, s) Q30 twiddles: c in the low word of each 64-bit lane of c, s
// in the low word of s (the high words are not read).
struct Twiddle {
    __m256i c, s;
};

AURVOX_TARGET_AVX2 inline Twiddle twiddle_pairs(__m256i cs) { return {cs, _mm256_srli_epi64(cs, 32)}; }

// The high words of two vectors of exact 64-bit sums, as (re, im): re from
// the lanes of even, im from those of odd.
AURVOX_TARGET_AVX2 inline __m256i high_words(__m256i even, __m256i odd) {
    return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
}

// x (c - j s) / 4 forward, x (c + j s) / 4 inverse, per lane: rotate_portable.
template <bool Inverse>
AURVOX_TARGET_AVX2 inline __m256i rotate(__m256i x, const Twiddle &w) {
    const __m256i xi = _mm256_srli_epi64(x, 32);             // im in the low words
    const __m256i nx = _mm256_sub_epi32(_mm256_setzero_si256(), x);
    if (Inverse) {
        const __m256i nxi = _mm256_srli_epi64(nx, 32);       // -im
        const __m256i re = _mm256_add_epi64(_mm256_mul_epi32(x, w.c), _mm256_mul_epi32(nxi, w.s));
        const __m256i im = _mm256_add_epi64(_mm256_mul_epi32(xi, w.c), _mm256_mul_epi32(x, w.s));
        return high_words(re, im);
    }
    const __m256i re = _mm256_add_epi64(_mm256_mul_epi32(x, w.c), _mm256_mul_epi32(xi, w.s));
    const __m256i im = _mm256_add_epi64(_mm256_mul_epi32(xi, w.c), _mm256_mul_epi32(nx, w.s));
    return high_words(re, im);
}

// (re, im) -> (im, re) in every complex lane.
AURVOX_TARGET_AVX2 inline __m256i swap_re_im(__m256i v) { return _mm256_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)); }

// +1 / -1 per word: VPSIGND by (1, -1) conjugates, by (-1, 1) negates the
// real words.
AURVOX_TARGET_AVX2 inline __m256i conj_signs() { return _mm256_set_epi32(-1, 1, -1, 1, -1, 1, -1, 1); }
AURVOX_TARGET_AVX2 inline __m256i neg_re_signs() { return _mm256_set_epi32(1, -1, 1, -1, 1, -1, 1, -1); }

// j d forward-style: -j d = (d_im, -d_re) forward, +j d = (-d_im, d_re) inverse.
template <bool Inverse>
AURVOX_TARGET_AVX2 inline __m256i times_j(__m256i d) {
    return _mm256_sign_epi32(swap_re_im(d), Inverse ? neg_re_signs() : conj_signs());
}

// Four untwiddled butterflies, one per complex lane, as bfly4_plain_portable:
// p0 .. p3 hold a0, a2, a1, a3 and receive y0 .. y3, the quarter taken once
// on each output's sum.
template <bool Inverse>
AURVOX_TARGET_AVX2 inline void plain_butterflies(__m256i &p0, __m256i &p1, __m256i &p2, __m256i &p3) {
    const __m256i s02 = _mm256_add_epi32(p0, p1), d02 = _mm256_sub_epi32(p0, p1);
    const __m256i s13 = _mm256_add_epi32(p2, p3), jd = times_j<Inverse>(_mm256_sub_epi32(p2, p3));
    p0 = _mm256_srai_epi32(_mm256_add_epi32(s02, s13), 2);
    p1 = _mm256_srai_epi32(_mm256_add_epi32(d02, jd), 2);
    p2 = _mm256_srai_epi32(_mm256_sub_epi32(s02, s13), 2);
    p3 = _mm256_srai_epi32(_mm256_sub_epi32(d02, jd), 2);
}

// Four radix-4 butterflies, one per complex lane: p0 .. p3 hold a0, a2, a1,
// a3 and receive y0 .. y3 as bfly4_tw_portable does with the twiddles of w1,
// w3, w2 (q = 1, 3, 2). The lanes whose words are set in Plain (a VPBLENDD
// mask) are instead the untwiddled butterfly of bfly4_plain_portable (k = 0).
template <bool Inverse, int Plain>
AURVOX_TARGET_AVX2 inline void butterflies(__m256i &p0, __m256i &p1, __m256i &p2, __m256i &p3, const Twiddle &w1,
                                           const Twiddle &w3, const Twiddle &w2) {
    const __m256i t1 = rotate<Inverse>(p2, w1), t3 = rotate<Inverse>(p3, w3), t2 = rotate<Inverse>(p1, w2);
    const __m256i a0 = _mm256_srai_epi32(p0, 2);
    const __m256i s02 = _mm256_add_epi32(a0, t2), d02 = _mm256_sub_epi32(a0, t2);
    const __m256i s13 = _mm256_add_epi32(t1, t3), jd = times_j<Inverse>(_mm256_sub_epi32(t1, t3));
    __m256i y0 = _mm256_add_epi32(s02, s13), y2 = _mm256_sub_epi32(s02, s13);
    __m256i y1 = _mm256_add_epi32(d02, jd), y3 = _mm256_sub_epi32(d02, jd);
    if constexpr (Plain != 0) {
        plain_butterflies<Inverse>(p0, p1, p2, p3);
        y0 = _mm256_blend_epi32(y0, p0, Plain);
        y1 = _mm256_blend_epi32(y1, p1, Plain);
        y2 = _mm256_blend_epi32(y2, p2, Plain);
        y3 = _mm256_blend_epi32(y3, p3, Plain);
    }
    p0 = y0;
    p1 = y1;
    p2 = y2;
    p3 = y3;
}

// (v + 8) >> sh in every word (wrapping add, floor shift): a value in units
// of 2^-4 rounded half up and shifted, as bfly4_tw_run_round_portable's words.
AURVOX_TARGET_AVX2 inline __m256i round_shift(__m256i v, __m128i sh) {
    return _mm256_sra_epi32(_mm256_add_epi32(v, _mm256_set1_epi32(8)), sh);
}

AURVOX_TARGET_AVX2 inline __m256i load(const int32_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
AURVOX_TARGET_AVX2 inline void store(int32_t *p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }
// The four 32-bit lanes ORed together.
AURVOX_TARGET_AVX2 inline uint32_t or_lanes32(__m128i v) {
    v = _mm_or_si128(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_or_si128(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}
// Four complex 16-bit values (8 samples) widened to 32-bit words.
AURVOX_TARGET_AVX2 inline __m256i load16(const int16_t *p) {
    return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

// 6-bit bit reversal, for the first stages' scattered slots.
constexpr int reverse6(int v) {
    return ((v & 1) << 5) | ((v & 2) << 3) | ((v & 4) << 1) | ((v & 8) >> 1) | ((v & 16) >> 3) | ((v & 32) >> 5);
}

// Four complex values of each of y0 .. y3 (lane t of every vector belongs to
// butterfly t) stored as butterfly t's output row y0 y1 y2 y3 at rows[t]
// (a 4 x 4 transpose of 64-bit elements).
AURVOX_TARGET_AVX2 inline void store_rows(int32_t *const rows[4], __m256i y0, __m256i y1, __m256i y2, __m256i y3) {
    const __m256i t0 = _mm256_unpacklo_epi64(y0, y1), t1 = _mm256_unpackhi_epi64(y0, y1);
    const __m256i t2 = _mm256_unpacklo_epi64(y2, y3), t3 = _mm256_unpackhi_epi64(y2, y3);
    store(rows[0], _mm256_permute2x128_si256(t0, t2, 0x20));
    store(rows[1], _mm256_permute2x128_si256(t1, t3, 0x20));
    store(rows[2], _mm256_permute2x128_si256(t0, t2, 0x31));
    store(rows[3], _mm256_permute2x128_si256(t1, t3, 0x31));
}

// ---- Radix-4 stages ----------------------------------------------------

// The twiddles of k = 4g .. 4g + 3 of stage M (rows of six words from k = 1
// at w; k = 0 has no row and takes row 1's, its lane being the untwiddled
// butterfly).
struct StageTwiddles {
    Twiddle w1, w3, w2;
};
AURVOX_TARGET_AVX2 inline StageTwiddles stage_twiddles(const int32_t *w, int g) {
    const int32_t *r[4];
    for (int t = 0; t < 4; ++t) r[t] = w + 6 * (4 * g + t == 0 ? 0 : 4 * g + t - 1);
    __m128i c13[4], c2[4];
    for (int t = 0; t < 4; ++t) {
        c13[t] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(r[t]));            // c1 s1 c3 s3
        c2[t] = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(r[t] + 4));        // c2 s2
    }
    const __m256i q1 = _mm256_set_m128i(_mm_unpacklo_epi64(c13[2], c13[3]), _mm_unpacklo_epi64(c13[0], c13[1]));
    const __m256i q3 = _mm256_set_m128i(_mm_unpackhi_epi64(c13[2], c13[3]), _mm_unpackhi_epi64(c13[0], c13[1]));
    const __m256i q2 = _mm256_set_m128i(_mm_unpacklo_epi64(c2[2], c2[3]), _mm_unpacklo_epi64(c2[0], c2[1]));
    return {twiddle_pairs(q1), twiddle_pairs(q3), twiddle_pairs(q2)};
}

// One radix-4 stage joining sub-transforms of M points (4 <= M <= 128) over
// n complex values: for each block of 4M values, bfly4_plain_portable at
// k = 0 and bfly4_tw_run_portable<Inverse, M> for k = 1 .. M - 1, the rows of
// stage M of kFftStageTwiddleQ30. Reads src, writes dst (the same array or
// another of n values). With Round every word is then taken to (v + 8) >> sh
// (4 <= sh <= 31), the last stage of an inverse transform: the k = 0
// butterfly as last_stage_rounded does it, the others as
// bfly4_tw_run_round_portable.
template <bool Inverse, bool Round, int M, int Plain>
AURVOX_TARGET_AVX2 inline void radix4_group(const int32_t *src, int32_t *dst, int n, int g, __m128i count) {
    const StageTwiddles tw = stage_twiddles(kFftStageTwiddleQ30 + stage_twiddle_row(M), g);
    for (int blk = 8 * g; blk < 2 * n; blk += 8 * M) {
        __m256i p0 = load(src + blk), p1 = load(src + blk + 2 * M);
        __m256i p2 = load(src + blk + 4 * M), p3 = load(src + blk + 6 * M);
        butterflies<Inverse, Plain>(p0, p1, p2, p3, tw.w1, tw.w3, tw.w2);
        if (Round) {
            p0 = round_shift(p0, count);
            p1 = round_shift(p1, count);
            p2 = round_shift(p2, count);
            p3 = round_shift(p3, count);
        }
        store(dst + blk, p0);
        store(dst + blk + 2 * M, p1);
        store(dst + blk + 4 * M, p2);
        store(dst + blk + 6 * M, p3);
    }
}

template <bool Inverse, bool Round, int M>
AURVOX_TARGET_AVX2 inline void radix4_stage(const int32_t *src, int32_t *dst, int n, int sh = 4) {
    static_assert(M >= 4 && M <= 128);
    const __m128i count = _mm_cvtsi32_si128(sh);
    radix4_group<Inverse, Round, M, 0x03>(src, dst, n, 0, count);  // lane 0 is k = 0
    for (int g = 1; g < M / 4; ++g) radix4_group<Inverse, Round, M, 0>(src, dst, n, g, count);
}

// The twiddle (c, s) at w in all four lanes: two 32-bit broadcasts from
// memory, loads only (no shuffle, no shift).
AURVOX_TARGET_AVX2 inline Twiddle broadcast_pair(const int32_t *w) {
    return {_mm256_set1_epi32(w[0]), _mm256_set1_epi32(w[1])};
}

// ---- The first two stages, fused ----------------------------------------

// The first two stages of a 256-point transform (the untwiddled first stage,
// then the stage of M = 4), out of place, for the forward transform of a
// real frame and for the bit-reversed inverse. First(p, y) gives, lane t for
// the first-stage butterfly i = reverse6(p + t), its four outputs y[0 .. 3]:
//  - FrameFirst: first_radix4_frame_portable<256> (z_t = frame[2t] + j
//    frame[2t + 1] at p, p + 64, p + 128, p + 192, times 2^e);
//  - ReversedFirst: the butterfly of bfly4_plain_stage1_portable<true> on
//    slots 4i .. 4i + 3 after the 8-bit reversal of z (z at p, p + 128,
//    p + 64, p + 192).
// For p = base + 16u + t (base < 16) the butterflies are i = 4b_t + d,
// b_t = reverse6(base + t) / 4 and d = 0, 2, 1, 3 for u = 0 .. 3: the four
// first-stage rows of the blocks b_t of the M = 4 stage. That stage then
// runs across the blocks, lanes t, two k at a time (one twiddle in every
// lane, k = 0 untwiddled), and block t's slots 4d + k, 4d + k + 1 are stored
// together from lane t (store_pairs). The words are those of the two
// portable stages.
struct FrameFirst {
    const int16_t *frame;
    __m128i e;
    AURVOX_TARGET_AVX2 void operator()(int p, __m256i y[4]) const {
        const __m256i z0 = load16(frame + 2 * p), z1 = load16(frame + 2 * (p + 64));
        const __m256i z2 = load16(frame + 2 * (p + 128)), z3 = load16(frame + 2 * (p + 192));
        const __m256i s02 = _mm256_add_epi32(z0, z2), d02 = _mm256_sub_epi32(z0, z2);
        const __m256i s13 = _mm256_add_epi32(z1, z3), jd = times_j<false>(_mm256_sub_epi32(z1, z3));
        y[0] = _mm256_sll_epi32(_mm256_add_epi32(s02, s13), e);
        y[1] = _mm256_sll_epi32(_mm256_add_epi32(d02, jd), e);
        y[2] = _mm256_sll_epi32(_mm256_sub_epi32(s02, s13), e);
        y[3] = _mm256_sll_epi32(_mm256_sub_epi32(d02, jd), e);
    }
};
struct ReversedFirst {
    const int32_t *z;
    AURVOX_TARGET_AVX2 void operator()(int p, __m256i y[4]) const {
        y[0] = load(z + 2 * p);
        y[1] = load(z + 2 * (p + 128));
        y[2] = load(z + 2 * (p + 64));
        y[3] = load(z + 2 * (p + 192));
        plain_butterflies<true>(y[0], y[1], y[2], y[3]);
    }
};

// Outputs k and k + 1 of the four blocks' butterflies, output d (lane t
// for block t): slots 4d + k, 4d + k + 1 of block t, two complex values side
// by side, stored as 128-bit halves (no cross-lane shuffle).
AURVOX_TARGET_AVX2 inline void store_pairs(int32_t *const rows[4], __m256i ok, __m256i ok1) {
    const __m256i lo = _mm256_unpacklo_epi64(ok, ok1), hi = _mm256_unpackhi_epi64(ok, ok1);  // lanes 0, 2 / 1, 3
    _mm_storeu_si128(reinterpret_cast<__m128i *>(rows[0]), _mm256_castsi256_si128(lo));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(rows[2]), _mm256_extracti128_si256(lo, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(rows[1]), _mm256_castsi256_si128(hi));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(rows[3]), _mm256_extracti128_si256(hi, 1));
}

template <bool Inverse, class First>
AURVOX_TARGET_AVX2 inline void first_two_stages(const First &first, int32_t *out) {
    const int32_t *const w = kFftStageTwiddleQ30 + stage_twiddle_row(4);  // rows k = 1, 2, 3
    for (int base = 0; base < 16; base += 4) {
        __m256i y[4][4];  // y[u][k]
        for (int u = 0; u < 4; ++u) first(base + 16 * u, y[u]);
        int32_t *const blk[4] = {out + 8 * reverse6(base), out + 8 * reverse6(base + 1), out + 8 * reverse6(base + 2),
                                 out + 8 * reverse6(base + 3)};
        // Butterflies k and k + 1 of the blocks b_t (o[j][d]: output d of
        // butterfly k + j), then their slots 4d + k, 4d + k + 1 are stored:
        // two at a time keeps the live registers few.
        for (int k = 0; k < 4; k += 2) {
            __m256i o[2][4];
            for (int j = 0; j < 2; ++j) {
                o[j][0] = y[0][k + j];
                o[j][1] = y[2][k + j];
                o[j][2] = y[1][k + j];
                o[j][3] = y[3][k + j];
                if (k + j == 0) {
                    plain_butterflies<Inverse>(o[j][0], o[j][1], o[j][2], o[j][3]);
                } else {
                    const int32_t *r = w + 6 * (k + j - 1);
                    butterflies<Inverse, 0>(o[j][0], o[j][1], o[j][2], o[j][3], broadcast_pair(r),
                                            broadcast_pair(r + 2), broadcast_pair(r + 4));
                }
            }
            for (int d = 0; d < 4; ++d) {
                int32_t *const rows[4] = {blk[0] + 8 * d + 2 * k, blk[1] + 8 * d + 2 * k, blk[2] + 8 * d + 2 * k,
                                          blk[3] + 8 * d + 2 * k};
                store_pairs(rows, o[0][d], o[1][d]);
            }
        }
    }
}

// The same for a 128-point transform: the radix-2 first stage, then the
// stage of M = 2. First(p, y) gives, lane t for the first-stage pair
// i = reverse6(p + t), its two outputs y[0], y[1]:
//  - FrameFirst2: first_radix2_frame_portable<256> (z at p and p + 64,
//    times 2^e);
//  - ReversedFirst2: radix2_halve_portable on slots 2i, 2i + 1 after the
//    7-bit reversal of z (z at p and p + 64).
// For p = base + 16u + t the pairs are i = 4b_t + d (d = 0, 2, 1, 3 for
// u = 0 .. 3), the four first-stage pairs of the block b_t of the M = 2
// stage, which runs across the blocks one k at a time; each block's slots
// are stored four at a time.
struct FrameFirst2 {
    const int16_t *frame;
    __m128i e;
    AURVOX_TARGET_AVX2 void operator()(int p, __m256i y[2]) const {
        const __m256i a = load16(frame + 2 * p), b = load16(frame + 2 * (p + 64));
        y[0] = _mm256_sll_epi32(_mm256_add_epi32(a, b), e);
        y[1] = _mm256_sll_epi32(_mm256_sub_epi32(a, b), e);
    }
};
struct ReversedFirst2 {
    const int32_t *z;
    AURVOX_TARGET_AVX2 void operator()(int p, __m256i y[2]) const {
        const __m256i a = load(z + 2 * p), b = load(z + 2 * (p + 64));
        y[0] = _mm256_srai_epi32(_mm256_add_epi32(a, b), 1);
        y[1] = _mm256_srai_epi32(_mm256_sub_epi32(a, b), 1);
    }
};

template <bool Inverse, class First>
AURVOX_TARGET_AVX2 inline void first_two_stages_128(const First &first, int32_t *out) {
    const int32_t *const w = kFftStageTwiddleQ30 + stage_twiddle_row(2);  // row k = 1
    const Twiddle w1 = broadcast_pair(w), w3 = broadcast_pair(w + 2), w2 = broadcast_pair(w + 4);
    for (int base = 0; base < 16; base += 4) {
        __m256i y[4][2];  // y[u][k]
        for (int u = 0; u < 4; ++u) first(base + 16 * u, y[u]);
        __m256i o[2][4];  // o[k][d]: output d of butterfly k of the blocks b_t
        for (int k = 0; k < 2; ++k) {
            o[k][0] = y[0][k];
            o[k][1] = y[2][k];
            o[k][2] = y[1][k];
            o[k][3] = y[3][k];
        }
        plain_butterflies<Inverse>(o[0][0], o[0][1], o[0][2], o[0][3]);
        butterflies<Inverse, 0>(o[1][0], o[1][1], o[1][2], o[1][3], w1, w3, w2);
        for (int d = 0; d < 4; d += 2) {
            // Slots 2d .. 2d + 3 of block b_t: outputs d and d + 1 of k = 0, 1.
            int32_t *const rows[4] = {out + 4 * reverse6(base) + 4 * d, out + 4 * reverse6(base + 1) + 4 * d,
                                      out + 4 * reverse6(base + 2) + 4 * d, out + 4 * reverse6(base + 3) + 4 * d};
            store_rows(rows, o[0][d], o[1][d], o[0][d + 1], o[1][d + 1]);
        }
    }
}

// ---- Split and fold ----------------------------------------------------

// Four cosines c[k Tw] (k = k0 .. k0 + 3) at cp, and four sines at sp walking
// down (sp[-Tw t]), in the low words of 64-bit lanes.
template <int Tw>
AURVOX_TARGET_AVX2 inline Twiddle split_twiddles(const int32_t *cp, const int32_t *sp) {
    static_assert(Tw == 1 || Tw == 2);
    if (Tw == 1) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cp));
        const __m128i s = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(sp - 3)), _MM_SHUFFLE(0, 1, 2, 3));
        return {_mm256_cvtepu32_epi64(c), _mm256_cvtepu32_epi64(s)};
    }
    return {load(cp), _mm256_permute4x64_epi64(load(sp - 6), _MM_SHUFFLE(0, 1, 2, 3))};
}

// Complex values j .. j - 3 (pj at j, walking down) in lanes 0 .. 3, and back.
AURVOX_TARGET_AVX2 inline __m256i load_down(const int32_t *pj) {
    return _mm256_permute4x64_epi64(load(pj - 6), _MM_SHUFFLE(0, 1, 2, 3));
}
AURVOX_TARGET_AVX2 inline void store_down(int32_t *pj, __m256i v) {
    store(pj - 6, _mm256_permute4x64_epi64(v, _MM_SHUFFLE(0, 1, 2, 3)));
}

// The last group of pairs: when three pairs are left (k, k + 1, k + 2 with
// j, j - 1, j - 2 = k + 6, k + 5, k + 4, which is how both lengths end), the
// four lanes run on k .. k + 3 and j .. j - 3, lane 3 of each being the
// middle bin k + 3 = j - 3 (read, never written: the callers handle it after
// the pairs), and the stores leave that bin out. Otherwise the portable form
// takes the rest.
AURVOX_TARGET_AVX2 inline void store_three(int32_t *pk, __m256i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(pk), _mm256_castsi256_si128(v));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(pk + 4), _mm256_extracti128_si256(v, 1));
}
AURVOX_TARGET_AVX2 inline void store_down_three(int32_t *pj, __m256i v) {
    // Lanes 0, 1 to j, j - 1; lane 2 to j - 2.
    _mm_storeu_si128(reinterpret_cast<__m128i *>(pj - 2), _mm_shuffle_epi32(_mm256_castsi256_si128(v), _MM_SHUFFLE(1, 0, 3, 2)));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(pj - 4), _mm256_extracti128_si256(v, 1));
}

// The results of four pairs of the split or the fold: the k side's (lanes
// 0 .. 3 for k .. k + 3) and the j side's (for j .. j - 3).
struct PairQuad {
    __m256i k, j;
};

// The pairs' walk of the split and the fold: four pairs at a time (Quad
// gives their results, extra its arguments) while the four k lie below the
// four j, then the last three pairs; false where pairs are left for the
// portable form, from pk and pj on.
template <int Tw, typename Quad, typename Extra>
AURVOX_TARGET_AVX2 inline bool walk_pairs(int32_t *&pk, int32_t *&pj, const int32_t *&cp, const int32_t *&sp, Quad quad,
                                          const Extra &extra) {
    for (; pk + 6 < pj - 6; pk += 8, pj -= 8, cp += 4 * Tw, sp -= 4 * Tw) {
        const PairQuad x = quad(pk, pj, cp, sp, extra);
        store(pk, x.k);
        store_down(pj, x.j);
    }
    if (pj - pk != 12) return false;
    const PairQuad x = quad(pk, pj, cp, sp, extra);
    store_three(pk, x.k);
    store_down_three(pj, x.j);
    return true;
}

// split_pairs_portable<Tw> on the four pairs at pk (k .. k + 3) and pj
// (j .. j - 3): X[k] and X[j] in lanes 0 .. 3, not stored.
template <int Tw>
AURVOX_TARGET_AVX2 inline PairQuad split_quad(const int32_t *pk, const int32_t *pj, const int32_t *cp, const int32_t *sp,
                                               __m128i count) {
    const __m256i half = _mm256_set1_epi32(32);
    const __m256i zk = load(pk), zj = _mm256_sign_epi32(load_down(pj), conj_signs());  // conj Z[j]
    const __m256i a = _mm256_add_epi32(zk, zj), b = _mm256_sub_epi32(zk, zj);
    const Twiddle w = split_twiddles<Tw>(cp, sp);
    // T / 4 = (c Bi - s Br, -(c Br + s Bi)) / 4: (tr, ti) with ti not negated.
    const __m256i bi = _mm256_srli_epi64(b, 32), nb = _mm256_sub_epi32(_mm256_setzero_si256(), b);
    const __m256i tr = _mm256_add_epi64(_mm256_mul_epi32(bi, w.c), _mm256_mul_epi32(nb, w.s));
    const __m256i ti = _mm256_add_epi64(_mm256_mul_epi32(b, w.c), _mm256_mul_epi32(bi, w.s));
    const __m256i t = _mm256_slli_epi32(high_words(tr, ti), 2);
    // X[k] = A + (tr, -ti), X[j] = (Ar, -Ai) - (tr, ti), each + 32, >> 6, << out_shift.
    const __m256i xk = _mm256_add_epi32(_mm256_add_epi32(a, half), _mm256_sign_epi32(t, conj_signs()));
    const __m256i xj = _mm256_sub_epi32(_mm256_add_epi32(_mm256_sign_epi32(a, conj_signs()), half), t);
    return {_mm256_sll_epi32(_mm256_srai_epi32(xk, 6), count), _mm256_sll_epi32(_mm256_srai_epi32(xj, 6), count)};
}

// split_pairs_portable<Tw>, four pairs at a time while the four k lie below
// the four j, then the last three pairs as above.
template <int Tw>
AURVOX_TARGET_AVX2 inline void split_pairs(int32_t *pk, int32_t *pj, const int32_t *cp, const int32_t *sp, int out_shift) {
    const __m128i count = _mm_cvtsi32_si128(out_shift);
    if (walk_pairs<Tw>(pk, pj, cp, sp, split_quad<Tw>, count)) return;
    split_pairs_portable<Tw>(pk, pj, cp, sp, out_shift);
}

// fold_pairs_portable<Tw, Down> on the four pairs at zk (k .. k + 3) and zj
// (j .. j - 3): Z[k] and Z[j] in lanes 0 .. 3, not stored. VPSRAD by 32 or
// more gives the sign, as the portable form's shift does.
struct FoldShifts {
    __m128i down, pcount, qcount;
};
template <int Tw>
AURVOX_TARGET_AVX2 inline PairQuad fold_quad(const int32_t *zk, const int32_t *zj, const int32_t *cp, const int32_t *sp,
                                             const FoldShifts &f) {
    const __m256i xk = _mm256_sra_epi32(load(zk), f.down);
    const __m256i xj = _mm256_sign_epi32(_mm256_sra_epi32(load_down(zj), f.down), conj_signs());  // conj X[j]
    const __m256i p = _mm256_sll_epi32(_mm256_add_epi32(xk, xj), f.pcount);   // (pr, pi)
    const __m256i q = _mm256_sll_epi32(_mm256_sub_epi32(xk, xj), f.qcount);   // (qr, qi)
    const Twiddle w = split_twiddles<Tw>(cp, sp);
    // U = (ur, ui): ur = c Qi + s Qr (minus U's real part), ui = c Qr - s Qi.
    const __m256i qi = _mm256_srli_epi64(q, 32);
    const __m256i nqi = _mm256_srli_epi64(_mm256_sub_epi32(_mm256_setzero_si256(), q), 32);
    const __m256i ur = _mm256_add_epi64(_mm256_mul_epi32(qi, w.c), _mm256_mul_epi32(q, w.s));
    const __m256i ui = _mm256_add_epi64(_mm256_mul_epi32(q, w.c), _mm256_mul_epi32(nqi, w.s));
    const __m256i u = high_words(ur, ui);
    // Z[k] = (pr - ur, pi + ui), Z[j] = (pr + ur, ui - pi).
    return {_mm256_add_epi32(p, _mm256_sign_epi32(u, neg_re_signs())), _mm256_add_epi32(u, _mm256_sign_epi32(p, conj_signs()))};
}

// fold_pairs_portable<Tw, Down>, four pairs at a time while the four k lie
// below the four j, then the last three pairs as above.
template <int Tw, bool Down>
AURVOX_TARGET_AVX2 inline void fold_pairs(int32_t *zk, int32_t *zj, const int32_t *cp, const int32_t *sp, int sh) {
    const int psh = Down ? 3 : 3 + sh;
    const FoldShifts f{_mm_cvtsi32_si128(Down ? sh : 0), _mm_cvtsi32_si128(psh), _mm_cvtsi32_si128(psh + 2)};
    if (walk_pairs<Tw>(zk, zj, cp, sp, fold_quad<Tw>, f)) return;
    fold_pairs_portable<Tw, Down>(zk, zj, cp, sp, sh);
}

// ---- Peak scans ---------------------------------------------------------

// The OR of the magnitudes, as or_magnitudes16_portable / or_magnitudes32_portable
// (n a positive multiple of 16 / 8): VPABSW / VPABSD leave -32768 / -2^31 as
// 0x8000 / 0x80000000, the magnitude read as unsigned.
// Four accumulators where n allows (the OR of one register per 16 or 8 words
// is otherwise a chain of n / 16 or n / 8 dependent instructions).

// The magnitudes of the register of 16-bit or 32-bit words at p.
template <typename T>
AURVOX_TARGET_AVX2 inline __m256i abs_words(const T *p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    if constexpr (sizeof(T) == 2) return _mm256_abs_epi16(v);
    return _mm256_abs_epi32(v);
}

// The OR of the magnitudes of n words, in the lanes of one register.
template <typename T>
AURVOX_TARGET_AVX2 inline __m256i or_magnitude_lanes(const T *x, int n) {
    constexpr int kWords = 32 / static_cast<int>(sizeof(T));  // a register's
    __m256i m0 = _mm256_setzero_si256(), m1 = m0, m2 = m0, m3 = m0;
    int i = 0;
    for (; i + 4 * kWords <= n; i += 4 * kWords) {
        m0 = _mm256_or_si256(m0, abs_words(x + i));
        m1 = _mm256_or_si256(m1, abs_words(x + i + kWords));
        m2 = _mm256_or_si256(m2, abs_words(x + i + 2 * kWords));
        m3 = _mm256_or_si256(m3, abs_words(x + i + 3 * kWords));
    }
    for (; i < n; i += kWords) m0 = _mm256_or_si256(m0, abs_words(x + i));
    return _mm256_or_si256(_mm256_or_si256(m0, m1), _mm256_or_si256(m2, m3));
}

AURVOX_TARGET_AVX2 inline uint32_t or_magnitudes16(const int16_t *x, int n) {
    const __m256i m = or_magnitude_lanes(x, n);
    const __m128i h = _mm_or_si128(_mm256_castsi256_si128(m), _mm256_extracti128_si256(m, 1));
    return or_lanes32(_mm_or_si128(_mm_unpacklo_epi16(h, _mm_setzero_si128()), _mm_unpackhi_epi16(h, _mm_setzero_si128())));
}
AURVOX_TARGET_AVX2 inline uint32_t or_magnitudes32(const int32_t *x, int n) {
    const __m256i m = or_magnitude_lanes(x, n);
    return or_lanes32(_mm_or_si128(_mm256_castsi256_si128(m), _mm256_extracti128_si256(m, 1)));
}

// The pair loops above for fft::split_real / fft::fold_real
// (platform/fft_real_portable.h).
struct Pairs {
    template <int Tw>
    AURVOX_TARGET_AVX2 static void split(int32_t *pk, int32_t *pj, const int32_t *cp, const int32_t *sp, int out_shift) {
        split_pairs<Tw>(pk, pj, cp, sp, out_shift);
    }
    template <int Tw>
    AURVOX_TARGET_AVX2 static void fold(int32_t *zk, int32_t *zj, const int32_t *cp, const int32_t *sp, int sh, bool down) {
        if (down) {
            fold_pairs<Tw, true>(zk, zj, cp, sp, sh);
        } else {
            fold_pairs<Tw, false>(zk, zj, cp, sp, sh);
        }
    }
};

}  // namespace aurvox::fft::avx2

namespace aurvox::avx2 {

// The real transforms with the stage loops above (fft_avx2.cpp).
void fft_forward_real_frame(const int16_t *frame, int shift, int32_t *spectrum, int n, int out_shift);
void fft_inverse_real_inplace(int32_t *buf, int in_shift, int out_shift, int n);

}  // namespace aurvox::avx2

namespace aurvox::x86 {

// sse2:: or avx2::, as the CPU allows.
void fft_forward_real_frame(const int16_t *frame, int shift, int32_t *spectrum, int n, int out_shift);
void fft_inverse_real_inplace(int32_t *buf, int in_shift, int out_shift, int n);

}  // namespace aurvox::x86

// The SSE2 form, after the declarations above: its header includes the
// portable one, whose binding names them.
#include "arch/x86/fft_sse2.h"

#endif
