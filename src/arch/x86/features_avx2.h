// The bin amplitudes' loop chosen at run time on x86-64 (features_avx2.cpp):
// the SSE2 form (features_sse2.h) or the AVX2 form, by a GNU indirect
// function (math/cpu_x86.h). Included by dsp/features_portable.h where the
// map chooses it. The AVX2 form runs eight whole bins at a time in 32-bit
// lanes, square root included (the steps below).
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "arch/x86/features_sse2.h"
#include "arch/x86/lanes_avx2.h"
#include "math/cpu_x86.h"

namespace aurvox::avx2 {

// The step, with portable::amplitudes_shr's contract.
int64_t amplitudes_shr(const int32_t *spectrum, int16_t *amp, int32_t n, int32_t k);


// Eight 32-bit lanes, the 64-bit products and bit tricks of AVX2 only (no
// count of leading zeros, no 32 x 32 high product: neither exists there).

// sqrt32x32_rows of eight words, in the steps that follow: sqrt(x 2^31) for
// x > 0, 0 for x <= 0, the same bits. Each step is a function of its own so
// that the bin loop can run each over a block of bins before the next: one
// pass per step keeps the dependency chain inside an iteration short.
//
// Over every xn of [2^29, 2^31) (checked once, exhaustively) s0 >= 2^30 and
// both corrections are below 2^23 in magnitude, so s0 + c (xn - sq) and s1 +
// c (xn - s1^2) lie in [2^30, 2^31 + 2^13): as unsigned words they never
// wrap, and their saturation is an unsigned minimum with 2^31 - 1 (it acts
// at the top of the last interval). No product is of two -2^31, and the
// differences of words in [0, 2^31) never wrap.

// (a b + 2^30) >> 31 per lane, a and b not both -2^31 (so the result fits);
// a_odd holds a's odd lanes moved down into the even ones. VPMULDQ forms the
// signed 64-bit products of the even lanes; bits 31..62 of each rounded
// product are the result: a logical right shift by 31 leaves them in the low
// word of the 64-bit lane (an even lane), a left shift by 1 in its high word
// (an odd lane), and one blend takes each.
AURVOX_TARGET_AVX2 inline __m256i mul_q31_round(__m256i a, __m256i a_odd, __m256i b) {
    const __m256i half = _mm256_set1_epi64x(int64_t{1} << 30);
    const __m256i even = _mm256_add_epi64(_mm256_mul_epi32(a, b), half);
    const __m256i odd = _mm256_add_epi64(_mm256_mul_epi32(a_odd, _mm256_srli_epi64(b, 32)), half);
    return _mm256_blend_epi32(_mm256_srli_epi64(even, 31), _mm256_slli_epi64(odd, 1), 0xAA);
}

// Rows (s0, c, sq, 0) of two intervals, given as word offsets + 128, into
// the two 128-bit halves.
AURVOX_TARGET_AVX2 inline __m256i row_pair(const int32_t *rows, uint32_t at_lo, uint32_t at_hi) {
    const __m128i lo = _mm_load_si128(reinterpret_cast<const __m128i *>(rows + (size_t{at_lo} - 128)));
    const __m128i hi = _mm_load_si128(reinterpret_cast<const __m128i *>(rows + (size_t{at_hi} - 128)));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// The rows of the intervals of eight words xn (i = xn >> 24 = 32..127),
// transposed into their estimates, factors and squares: eight aligned 16-byte
// loads and a 4 x 4 transpose in each 128-bit half. Three gathers would do
// the same, but each costs about as much as eight loads of its own.
AURVOX_TARGET_AVX2 inline void interval_rows(__m256i xn, const int32_t *rows, __m256i *s0, __m256i *c, __m256i *sq) {
    alignas(32) uint32_t at[8];                                                    // 4 i, the word offset + 128
    _mm256_store_si256(reinterpret_cast<__m256i *>(at), _mm256_and_si256(_mm256_srli_epi32(xn, 22), _mm256_set1_epi32(~3)));
    const __m256i r0 = row_pair(rows, at[0], at[4]), r1 = row_pair(rows, at[1], at[5]);  // (s0, c, sq, 0) of lanes j, j + 4
    const __m256i r2 = row_pair(rows, at[2], at[6]), r3 = row_pair(rows, at[3], at[7]);
    const __m256i a = _mm256_unpacklo_epi32(r0, r1), b = _mm256_unpacklo_epi32(r2, r3);
    *s0 = _mm256_unpacklo_epi64(a, b);
    *c = _mm256_unpackhi_epi64(a, b);
    *sq = _mm256_unpacklo_epi64(_mm256_unpackhi_epi32(r0, r1), _mm256_unpackhi_epi32(r2, r3));
}

// Normalisation: xn = x << sh in [2^29, 2^31) with the largest even sh, by a
// binary search of four steps (16, 8, 4, 2) that each shift the lanes still
// below 2^(31 - s); back = sh / 2, the root's shift back, or all ones where x
// <= 0 (there xn is taken from 1, and the shift back by 32 or more clears
// the root).
AURVOX_TARGET_AVX2 inline void normalise(__m256i x, __m256i *xn_out, __m256i *back) {
    __m256i xn = _mm256_max_epi32(x, _mm256_set1_epi32(1));
    const __m256i none = _mm256_xor_si256(_mm256_cmpeq_epi32(xn, x), _mm256_set1_epi32(-1));
    __m256i sh = _mm256_setzero_si256();
    for (const int s : {16, 8, 4, 2}) {
        const __m256i high = _mm256_cmpgt_epi32(xn, _mm256_set1_epi32((1 << (31 - s)) - 1));
        const __m256i count = _mm256_andnot_si256(high, _mm256_set1_epi32(s));
        xn = _mm256_sllv_epi32(xn, count);
        sh = _mm256_add_epi32(sh, count);
    }
    *xn_out = xn;
    *back = _mm256_or_si256(_mm256_srli_epi32(sh, 1), none);
}

// s1 = sat(s0 + (c (xn - sq) + 2^30) >> 31), the first correction.
AURVOX_TARGET_AVX2 inline __m256i first_correction(__m256i xn, __m256i s0, __m256i c, __m256i sq) {
    const __m256i d = mul_q31_round(c, _mm256_srli_epi64(c, 32), _mm256_sub_epi32(xn, sq));
    return _mm256_min_epu32(_mm256_add_epi32(s0, d), _mm256_set1_epi32(0x7FFFFFFF));
}

// The second correction, with the same factor c, and the shift back: the
// root (s2 > 0, so the logical shift is the arithmetic one).
AURVOX_TARGET_AVX2 inline __m256i second_correction(__m256i xn, __m256i s1, __m256i c, __m256i back) {
    const __m256i s1s1 = mul_q31_round(s1, _mm256_srli_epi64(s1, 32), s1);
    const __m256i d = mul_q31_round(c, _mm256_srli_epi64(c, 32), _mm256_sub_epi32(xn, s1s1));
    const __m256i s2 = _mm256_min_epu32(_mm256_add_epi32(s1, d), _mm256_set1_epi32(0x7FFFFFFF));
    return _mm256_srlv_epi32(s2, back);
}

AURVOX_TARGET_AVX2 inline __m256i sqrt32x32_rows(__m256i x, const int32_t *rows) {
    __m256i xn, back, s0, c, sq;                                                   // c = 1 / (2 sqrt(m)), Q31
    normalise(x, &xn, &back);
    interval_rows(xn, rows, &s0, &c, &sq);
    return second_correction(xn, first_correction(xn, s0, c, sq), c, back);
}

// Rounded upper halves of eight words, as round_hi_epi32.
AURVOX_TARGET_AVX2 inline __m256i round_hi_words(__m256i v) {
    const __m256i top = _mm256_cmpgt_epi32(v, _mm256_set1_epi32(0x7FFF7FFF));
    return _mm256_xor_si256(_mm256_srai_epi32(_mm256_add_epi32(v, _mm256_set1_epi32(0x8000)), 16), top);
}

// Powers of eight bins (sixteen words), Q31, in bin order. PMADDWD forms
// r^2 + m^2 = q in [0, 2^31] (2^31 only for r = m = -32768, read as
// unsigned) and sat(2q) = min(2 min(q, 2^30), 2^31 - 1) unsigned. The
// in-lane pack leaves the bins as 0 1 4 5 | 2 3 6 7; one permute of the
// 64-bit pairs restores the order.
AURVOX_TARGET_AVX2 inline __m256i bin_powers(const int32_t *w) {
    const __m256i a = round_hi_words(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(w)));
    const __m256i b = round_hi_words(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(w + 8)));
    const __m256i h = _mm256_packs_epi32(a, b);                                    // exact
    const __m256i q = _mm256_permute4x64_epi64(_mm256_madd_epi16(h, h), 0xD8);
    const __m256i m = _mm256_min_epu32(q, _mm256_set1_epi32(1 << 30));
    return _mm256_min_epu32(_mm256_add_epi32(m, m), _mm256_set1_epi32(0x7FFFFFFF));
}

// Amplitudes of eight bins from the roots of their halved powers, for the
// right shift in k (0..31): t = round_hi(root) * 23171 (/ sqrt(2), Q15) and
// t >> k, clamped to 32767 by the signed pack. The halved powers are below
// 2^30, so the roots stay below 2^31 - 2^15 and their rounding needs no
// clamp; the rounded half is below 2^15, so PMADDWD with a zero upper half
// forms the product.
AURVOX_TARGET_AVX2 inline __m128i bin_amplitudes(__m256i root, __m128i k) {
    const __m256i hi = _mm256_srli_epi32(_mm256_add_epi32(root, _mm256_set1_epi32(0x8000)), 16);
    const __m256i t = _mm256_srl_epi32(_mm256_madd_epi16(hi, _mm256_set1_epi32(23171)), k);
    return packs_lanes(t);
}

}  // namespace aurvox::avx2

namespace aurvox::x86 {

// sse2::amplitudes_shr or avx2::amplitudes_shr, as the CPU allows.
int64_t amplitudes_shr(const int32_t *spectrum, int16_t *amp, int32_t n, int32_t k);

}  // namespace aurvox::x86
