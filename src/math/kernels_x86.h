// x86-64 lane forms of divide_q_pos (kernels_internal.h), which stays the
// reference: the same table seed, the same two Newton steps with their
// truncations and saturations, the same final shift, for 8 lanes (AVX2) or
// 4 lanes (SSE2) of 32-bit words at a time. The Newton quotient is not the
// exact quotient (it lies between one below and two above the floor), so no
// divide instruction can stand in for it; only the steps are regrouped.
//
// Contract of both forms: every lane has 0 < num <= den < 2^31 and Q <= 29.
// Then the normalisation count of num is at least that of den, the scaling
// s = Q - 30 + kd - kn is negative, and the quotient is the upper word of
// the Q61 product shifted right by -s - 1 (0 for counts of 32 and more, as
// the engine's shift rule gives for a non-negative word). Lanes outside the
// contract give some value and read the seed table inside its bounds; the
// caller replaces them.
//
// Normalisation counts without LZCNT (not assumed): five compare-and-shift
// steps (16, 8, 4, 2, 1) that also leave the normalised word.
// The 32 x 32 -> 64 products take the even lanes with one PMULUDQ/PMULDQ and
// the odd ones, moved down, with another. SSE2 has only the unsigned
// product: the signed upper word of err * y (y > 0) is the unsigned one less
// y where err < 0.
#pragma once

#include "math/cpu_x86.h"

#if AURVOX_X86_DISPATCH
#include <immintrin.h>

#include <cstdint>

#include "aurvox_agc_dsp.h"

namespace aurvox::x86 {

// ---- AVX2, 8 lanes ------------------------------------------------------------

// A constant vector as an opaque value: GCC rewrites a compare "C > x" of a
// known C as min(x, C - 1) == x, two instructions where PCMPGT is one.
template <typename V>
AURVOX_TARGET_AVX2 inline V opaque_avx2(V v) {
    asm("" : "+x"(v));
    return v;
}

// One step of the count: lanes below Below = 2^(31 - Bits) move up by Bits.
template <int Bits, int32_t Below>
AURVOX_TARGET_AVX2 inline void norm_step_avx2(__m256i *x, __m256i *k) {
    const __m256i m = _mm256_cmpgt_epi32(opaque_avx2(_mm256_set1_epi32(Below)), *x);
    *x = _mm256_blendv_epi8(*x, _mm256_slli_epi32(*x, Bits), m);
    *k = _mm256_add_epi32(*k, _mm256_and_si256(m, _mm256_set1_epi32(Bits)));
}

// Lanes x in (0, 2^31): x << k in [2^30, 2^31) into *xn; returns k.
AURVOX_TARGET_AVX2 inline __m256i norm_pos_avx2(__m256i x, __m256i *xn) {
    __m256i k = _mm256_setzero_si256();
    norm_step_avx2<16, 1 << 15>(&x, &k);
    norm_step_avx2<8, 1 << 23>(&x, &k);
    norm_step_avx2<4, 1 << 27>(&x, &k);
    norm_step_avx2<2, 1 << 29>(&x, &k);
    norm_step_avx2<1, 1 << 30>(&x, &k);
    *xn = x;
    return k;
}

// Upper words of the signed products a * b of all 8 lanes.
AURVOX_TARGET_AVX2 inline __m256i mulhi_epi32_avx2(__m256i a, __m256i b) {
    const __m256i even = _mm256_mul_epi32(a, b);
    const __m256i odd = _mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32));
    return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
}

// Bits sh..sh+31 of the unsigned products a * b (a, b >= 0), sh in 1..32.
template <int Sh>
AURVOX_TARGET_AVX2 inline __m256i mulbits_epu32_avx2(__m256i a, __m256i b) {
    const __m256i even = _mm256_mul_epu32(a, b);
    const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32));
    if constexpr (Sh == 32) return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
    return _mm256_blend_epi32(_mm256_srli_epi64(even, Sh), _mm256_slli_epi64(odd, 32 - Sh), 0xAA);
}

// sub_sat(y, c) for y >= 0: only an overflow upwards (c < 0, y - c < 0).
AURVOX_TARGET_AVX2 inline __m256i sub_sat_pos_avx2(__m256i y, __m256i c) {
    const __m256i r = _mm256_sub_epi32(y, c);
    const __m256i over = _mm256_srai_epi32(_mm256_and_si256(c, r), 31);
    return _mm256_blendv_epi8(r, _mm256_set1_epi32(2147483647), over);
}

// divide_q_pos for up to kBatchGroups groups of 8 lanes, from the
// normalised words nn, dn in [2^30, 2^31) and the count differences
// kn - kd (>= Q - 29), one step across all groups before the next: each
// group's chain of dependent products is long (some 70 cycles), and the
// processor overlaps the groups only as far as its scheduler reaches, which
// a loop of whole divisions defeats.
inline constexpr int32_t kBatchGroups = 16;

template <int Q>
AURVOX_TARGET_AVX2 inline void divide_normalised_batch_avx2(const __m256i *nn, const __m256i *dn,
                                                            const __m256i *kn_minus_kd, __m256i *q, int32_t groups) {
    static_assert(Q >= 0 && Q <= 29);
    __m256i y[kBatchGroups];
    for (int32_t g = 0; g < groups; ++g) {
        const __m256i idx = _mm256_and_si256(_mm256_srli_epi32(dn[g], 23), _mm256_set1_epi32(127));
        y[g] = _mm256_i32gather_epi32(reinterpret_cast<const int *>(Aurvox_AGC_tab_invQ30), idx, 4);
    }
    for (int32_t g = 0; g < groups; ++g) {
        const __m256i err = mulbits_epu32_avx2<23>(dn[g], y[g]);
        y[g] = sub_sat_pos_avx2(y[g], _mm256_srai_epi32(mulhi_epi32_avx2(err, y[g]), 6));
    }
    for (int32_t g = 0; g < groups; ++g) {
        const __m256i err = mulbits_epu32_avx2<24>(dn[g], y[g]);
        y[g] = sub_sat_pos_avx2(y[g], _mm256_srai_epi32(mulhi_epi32_avx2(err, y[g]), 5));
    }
    for (int32_t g = 0; g < groups; ++g) {
        const __m256i hi = mulbits_epu32_avx2<32>(nn[g], y[g]);
        q[g] = _mm256_srlv_epi32(hi, _mm256_add_epi32(_mm256_set1_epi32(29 - Q), kn_minus_kd[g]));
    }
}

// The normalised words and count differences of 8 lanes of 16-bit words
// 0 < num <= den < 2^15 (the noise ratios): both sets of words are
// normalised at once as 16 words, to [2^14, 2^15), and widened by 16 bits,
// which adds 16 to both counts (and nothing to their difference).
template <int Bits, int16_t Below>
AURVOX_TARGET_AVX2 inline void norm16_step_avx2(__m256i *x, __m256i *k) {
    const __m256i m = _mm256_cmpgt_epi16(opaque_avx2(_mm256_set1_epi16(Below)), *x);
    *x = _mm256_blendv_epi8(*x, _mm256_slli_epi16(*x, Bits), m);
    *k = _mm256_add_epi16(*k, _mm256_and_si256(m, _mm256_set1_epi16(Bits)));
}

AURVOX_TARGET_AVX2 inline void normalise16_avx2(__m128i num, __m128i den, __m256i *nn, __m256i *dn,
                                                __m256i *kn_minus_kd) {
    __m256i x = _mm256_set_m128i(den, num);
    __m256i k = _mm256_setzero_si256();
    norm16_step_avx2<8, 1 << 7>(&x, &k);
    norm16_step_avx2<4, 1 << 11>(&x, &k);
    norm16_step_avx2<2, 1 << 13>(&x, &k);
    norm16_step_avx2<1, 1 << 14>(&x, &k);
    const __m128i zero = _mm_setzero_si128();
    const __m128i xn = _mm256_castsi256_si128(x), xd = _mm256_extracti128_si256(x, 1);
    *nn = _mm256_set_m128i(_mm_unpackhi_epi16(zero, xn), _mm_unpacklo_epi16(zero, xn));
    *dn = _mm256_set_m128i(_mm_unpackhi_epi16(zero, xd), _mm_unpacklo_epi16(zero, xd));
    *kn_minus_kd = _mm256_cvtepi16_epi32(_mm_sub_epi16(_mm256_castsi256_si128(k), _mm256_extracti128_si256(k, 1)));
}

// ---- SSE2, 4 lanes ------------------------------------------------------------

// a where m is all ones, b where it is zero.
inline __m128i select_sse2(__m128i m, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
}

inline __m128i norm_pos_sse2(__m128i x, __m128i *xn) {
    __m128i k = _mm_setzero_si128();
    auto step = [&](int bits, int32_t below) {
        const __m128i m = _mm_cmplt_epi32(x, _mm_set1_epi32(below));
        x = select_sse2(m, _mm_slli_epi32(x, bits), x);
        k = _mm_add_epi32(k, _mm_and_si128(m, _mm_set1_epi32(bits)));
    };
    step(16, 1 << 15);
    step(8, 1 << 23);
    step(4, 1 << 27);
    step(2, 1 << 29);
    step(1, 1 << 30);
    *xn = x;
    return k;
}

// Even lanes' and odd lanes' 64-bit unsigned products, and their merge.
template <int Sh>
inline __m128i mulbits_epu32_sse2(__m128i a, __m128i b) {
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    const __m128i hi_mask = _mm_set_epi32(-1, 0, -1, 0);
    if constexpr (Sh == 32) return select_sse2(hi_mask, odd, _mm_srli_epi64(even, 32));
    return select_sse2(hi_mask, _mm_slli_epi64(odd, 32 - Sh), _mm_srli_epi64(even, Sh));
}

// Upper words of err * y for y > 0 and any err.
inline __m128i mulhi_pos_sse2(__m128i err, __m128i y) {
    const __m128i hi = mulbits_epu32_sse2<32>(err, y);
    return _mm_sub_epi32(hi, _mm_and_si128(_mm_srai_epi32(err, 31), y));
}

inline __m128i sub_sat_pos_sse2(__m128i y, __m128i c) {
    const __m128i r = _mm_sub_epi32(y, c);
    const __m128i over = _mm_srai_epi32(_mm_and_si128(c, r), 31);
    return select_sse2(over, _mm_set1_epi32(2147483647), r);
}

// Right shift of each lane x >= 0 by its own count c >= 0 (0 from 32 on):
// the five bits of c applied in turn.
inline __m128i srlv_sse2(__m128i x, __m128i c) {
    x = _mm_andnot_si128(_mm_cmpgt_epi32(c, _mm_set1_epi32(31)), x);
    auto step = [&](int bits) {
        const __m128i m = _mm_cmpeq_epi32(_mm_and_si128(c, _mm_set1_epi32(bits)), _mm_set1_epi32(bits));
        x = select_sse2(m, _mm_srli_epi32(x, bits), x);
    };
    step(16);
    step(8);
    step(4);
    step(2);
    step(1);
    return x;
}

// divide_q_pos from the normalised words for up to kBatchGroupsSse2 groups
// of 4 lanes, one step across all groups before the next (as the AVX2 form);
// the seeds by four table loads.
inline constexpr int32_t kBatchGroupsSse2 = 16;

template <int Q>
inline void divide_normalised_batch_sse2(const __m128i *nn, const __m128i *dn, const __m128i *kn_minus_kd,
                                         __m128i *q, int32_t groups) {
    static_assert(Q >= 0 && Q <= 29);
    __m128i y[kBatchGroupsSse2];
    const int32_t *tab = Aurvox_AGC_tab_invQ30;
    for (int32_t g = 0; g < groups; ++g) {
        alignas(16) int32_t idx[4];
        const __m128i seed_index = _mm_and_si128(_mm_srli_epi32(dn[g], 23), _mm_set1_epi32(127));
        _mm_store_si128(reinterpret_cast<__m128i *>(idx), seed_index);
        y[g] = _mm_set_epi32(tab[idx[3]], tab[idx[2]], tab[idx[1]], tab[idx[0]]);
    }
    for (int32_t g = 0; g < groups; ++g) {
        const __m128i err = mulbits_epu32_sse2<23>(dn[g], y[g]);
        y[g] = sub_sat_pos_sse2(y[g], _mm_srai_epi32(mulhi_pos_sse2(err, y[g]), 6));
    }
    for (int32_t g = 0; g < groups; ++g) {
        const __m128i err = mulbits_epu32_sse2<24>(dn[g], y[g]);
        y[g] = sub_sat_pos_sse2(y[g], _mm_srai_epi32(mulhi_pos_sse2(err, y[g]), 5));
    }
    for (int32_t g = 0; g < groups; ++g) {
        const __m128i hi = mulbits_epu32_sse2<32>(nn[g], y[g]);
        q[g] = srlv_sse2(hi, _mm_add_epi32(_mm_set1_epi32(29 - Q), kn_minus_kd[g]));
    }
}

// 4 lanes of 16-bit words 0 < num <= den < 2^15 (the low four words of
// each argument), normalised together as 8 words, as normalise16_avx2.
inline void normalise16_sse2(__m128i num, __m128i den, __m128i *nn, __m128i *dn, __m128i *kn_minus_kd) {
    __m128i x = _mm_unpacklo_epi64(num, den);
    __m128i k = _mm_setzero_si128();
    auto step = [&](int bits, int16_t below) {
        const __m128i m = _mm_cmplt_epi16(x, _mm_set1_epi16(below));
        x = select_sse2(m, _mm_slli_epi16(x, bits), x);
        k = _mm_add_epi16(k, _mm_and_si128(m, _mm_set1_epi16(static_cast<int16_t>(bits))));
    };
    step(8, 1 << 7);
    step(4, 1 << 11);
    step(2, 1 << 13);
    step(1, 1 << 14);
    const __m128i zero = _mm_setzero_si128();
    *nn = _mm_unpacklo_epi16(zero, x);
    *dn = _mm_unpackhi_epi16(zero, x);
    const __m128i kd = _mm_sub_epi16(k, _mm_srli_si128(k, 8));
    *kn_minus_kd = _mm_srai_epi32(_mm_unpacklo_epi16(kd, kd), 16);
}

}  // namespace aurvox::x86

#endif
