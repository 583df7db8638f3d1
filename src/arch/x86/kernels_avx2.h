// x86-64 (AVX2) lane form of divide_q_pos (math/kernels_internal.h), 8
// lanes of 32-bit words at a time, with the contract and the steps of the
// SSE2 form (kernels_sse2.h): the seeds by VPGATHERDD, the signed upper
// words by VPMULDQ, the final shifts by VPSRLVD. Compiled for AVX2 by the
// target attribute (math/cpu_x86.h) in the AVX2 forms that use it.
#pragma once

#include "math/cpu_x86.h"

#if AURVOX_X86_DISPATCH
#include <immintrin.h>

#include <cstdint>

#include "arch/x86/kernels_sse2.h"
#include "aurvox_agc_dsp.h"

namespace aurvox::avx2 {

// A constant vector as an opaque value: GCC rewrites a compare "C > x" of a
// known C as min(x, C - 1) == x, two instructions where PCMPGT is one.
template <typename V>
AURVOX_TARGET_AVX2 inline V opaque(V v) {
    asm("" : "+x"(v));
    return v;
}

// One step of the count: lanes below Below = 2^(31 - Bits) move up by Bits.
template <int Bits, int32_t Below>
AURVOX_TARGET_AVX2 inline void norm_step(__m256i *x, __m256i *k) {
    const __m256i m = _mm256_cmpgt_epi32(opaque(_mm256_set1_epi32(Below)), *x);
    *x = _mm256_blendv_epi8(*x, _mm256_slli_epi32(*x, Bits), m);
    *k = _mm256_add_epi32(*k, _mm256_and_si256(m, _mm256_set1_epi32(Bits)));
}

// Lanes x in (0, 2^31): x << k in [2^30, 2^31) into *xn; returns k.
AURVOX_TARGET_AVX2 inline __m256i norm_pos(__m256i x, __m256i *xn) {
    __m256i k = _mm256_setzero_si256();
    norm_step<16, 1 << 15>(&x, &k);
    norm_step<8, 1 << 23>(&x, &k);
    norm_step<4, 1 << 27>(&x, &k);
    norm_step<2, 1 << 29>(&x, &k);
    norm_step<1, 1 << 30>(&x, &k);
    *xn = x;
    return k;
}

// Upper words of the signed products a * b of all 8 lanes.
AURVOX_TARGET_AVX2 inline __m256i mulhi_epi32(__m256i a, __m256i b) {
    const __m256i even = _mm256_mul_epi32(a, b);
    const __m256i odd = _mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32));
    return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
}

// Bits sh..sh+31 of the unsigned products a * b (a, b >= 0), sh in 1..32.
template <int Sh>
AURVOX_TARGET_AVX2 inline __m256i mulbits_epu32(__m256i a, __m256i b) {
    const __m256i even = _mm256_mul_epu32(a, b);
    const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32));
    if constexpr (Sh == 32) return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
    return _mm256_blend_epi32(_mm256_srli_epi64(even, Sh), _mm256_slli_epi64(odd, 32 - Sh), 0xAA);
}

// sub_sat(y, c) for y >= 0: only an overflow upwards (c < 0, y - c < 0).
AURVOX_TARGET_AVX2 inline __m256i sub_sat_pos(__m256i y, __m256i c) {
    const __m256i r = _mm256_sub_epi32(y, c);
    const __m256i over = _mm256_srai_epi32(_mm256_and_si256(c, r), 31);
    return _mm256_blendv_epi8(r, _mm256_set1_epi32(2147483647), over);
}

// One Newton step of the reciprocal, as sse2::newton_step.
template <int Sh, int Shift>
AURVOX_TARGET_AVX2 inline __m256i newton_step(__m256i d, __m256i y) {
    return sub_sat_pos(y, _mm256_srai_epi32(mulhi_epi32(mulbits_epu32<Sh>(d, y), y), Shift));
}

// divide_q_pos for up to kBatchGroups groups of 8 lanes, from the
// normalised words nn, dn in [2^30, 2^31) and the count differences
// kn - kd (>= Q - 29), one step across all groups before the next: each
// group's chain of dependent products is long (some 70 cycles), and the
// processor overlaps the groups only as far as its scheduler reaches, which
// a loop of whole divisions defeats.
inline constexpr int32_t kBatchGroups = 16;

template <int Q>
AURVOX_TARGET_AVX2 inline void divide_normalised_batch(const __m256i *nn, const __m256i *dn,
                                                            const __m256i *kn_minus_kd, __m256i *q, int32_t groups) {
    static_assert(Q >= 0 && Q <= 29);
    __m256i y[kBatchGroups];
    for (int32_t g = 0; g < groups; ++g) {
        const __m256i idx = _mm256_and_si256(_mm256_srli_epi32(dn[g], 23), _mm256_set1_epi32(127));
        y[g] = _mm256_i32gather_epi32(reinterpret_cast<const int *>(Aurvox_AGC_tab_invQ30), idx, 4);
    }
    for (int32_t g = 0; g < groups; ++g) y[g] = newton_step<23, 6>(dn[g], y[g]);
    for (int32_t g = 0; g < groups; ++g) y[g] = newton_step<24, 5>(dn[g], y[g]);
    for (int32_t g = 0; g < groups; ++g) {
        const __m256i hi = mulbits_epu32<32>(nn[g], y[g]);
        q[g] = _mm256_srlv_epi32(hi, _mm256_add_epi32(_mm256_set1_epi32(29 - Q), kn_minus_kd[g]));
    }
}

// The normalised words and count differences of 8 lanes of 16-bit words
// 0 < num <= den < 2^15 (the noise ratios): both sets of words are
// normalised at once as 16 words, to [2^14, 2^15), and widened by 16 bits,
// which adds 16 to both counts (and nothing to their difference).
template <int Bits, int16_t Below>
AURVOX_TARGET_AVX2 inline void norm16_step(__m256i *x, __m256i *k) {
    const __m256i m = _mm256_cmpgt_epi16(opaque(_mm256_set1_epi16(Below)), *x);
    *x = _mm256_blendv_epi8(*x, _mm256_slli_epi16(*x, Bits), m);
    *k = _mm256_add_epi16(*k, _mm256_and_si256(m, _mm256_set1_epi16(Bits)));
}

AURVOX_TARGET_AVX2 inline void normalise16(__m128i num, __m128i den, __m256i *nn, __m256i *dn,
                                                __m256i *kn_minus_kd) {
    __m256i x = _mm256_set_m128i(den, num);
    __m256i k = _mm256_setzero_si256();
    norm16_step<8, 1 << 7>(&x, &k);
    norm16_step<4, 1 << 11>(&x, &k);
    norm16_step<2, 1 << 13>(&x, &k);
    norm16_step<1, 1 << 14>(&x, &k);
    const __m128i zero = _mm_setzero_si128();
    const __m128i xn = _mm256_castsi256_si128(x), xd = _mm256_extracti128_si256(x, 1);
    *nn = _mm256_set_m128i(_mm_unpackhi_epi16(zero, xn), _mm_unpacklo_epi16(zero, xn));
    *dn = _mm256_set_m128i(_mm_unpackhi_epi16(zero, xd), _mm_unpacklo_epi16(zero, xd));
    *kn_minus_kd = _mm256_cvtepi16_epi32(_mm_sub_epi16(_mm256_castsi256_si128(k), _mm256_extracti128_si256(k, 1)));
}

}  // namespace aurvox::avx2

#endif
