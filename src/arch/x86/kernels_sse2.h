// x86-64 (SSE2) lane form of divide_q_pos (math/kernels_internal.h), which
// stays the reference: the same table seed, the same two Newton steps with
// their truncations and saturations, the same final shift, for 4 lanes of
// 32-bit words at a time; kernels_avx2.h has the same for 8 lanes. The band
// analysis's lane forms (vad_noise_*) divide with them; they are not a
// choice of the map. The Newton quotient is not the exact quotient (it lies
// between one below and two above the floor), so no divide instruction can
// stand in for it; only the steps are regrouped.
//
// Contract: every lane has 0 < num <= den < 2^31 and Q <= 29.
// Then the normalisation count of num is at least that of den, the scaling
// s = Q - 30 + kd - kn is negative, and the quotient is the upper word of
// the Q61 product shifted right by -s - 1 (0 for counts of 32 and more, as
// the engine's shift rule gives for a non-negative word). Lanes outside the
// contract give some value and read the seed table inside its bounds; the
// caller replaces them.
//
// Normalisation counts without LZCNT: five compare-and-shift steps (16, 8,
// 4, 2, 1) that also leave the normalised word. The 32 x 32 -> 64 products
// take the even lanes with one PMULUDQ and the odd ones, moved down, with
// another. SSE2 has only the unsigned product: the signed upper word of
// err * y (y > 0) is the unsigned one less y where err < 0.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "arch/x86/lanes_sse2.h"
#include "aurvox_agc_dsp.h"

namespace aurvox::sse2 {

inline __m128i norm_pos(__m128i x, __m128i *xn) {
    __m128i k = _mm_setzero_si128();
    auto step = [&](int bits, int32_t below) {
        const __m128i m = _mm_cmplt_epi32(x, _mm_set1_epi32(below));
        x = select_lanes(m, _mm_slli_epi32(x, bits), x);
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
inline __m128i mulbits_epu32(__m128i a, __m128i b) {
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    const __m128i hi_mask = _mm_set_epi32(-1, 0, -1, 0);
    if constexpr (Sh == 32) return select_lanes(hi_mask, odd, _mm_srli_epi64(even, 32));
    return select_lanes(hi_mask, _mm_slli_epi64(odd, 32 - Sh), _mm_srli_epi64(even, Sh));
}

// Upper words of err * y for y > 0 and any err.
inline __m128i mulhi_pos(__m128i err, __m128i y) {
    const __m128i hi = mulbits_epu32<32>(err, y);
    return _mm_sub_epi32(hi, _mm_and_si128(_mm_srai_epi32(err, 31), y));
}

inline __m128i sub_sat_pos(__m128i y, __m128i c) {
    const __m128i r = _mm_sub_epi32(y, c);
    const __m128i over = _mm_srai_epi32(_mm_and_si128(c, r), 31);
    return select_lanes(over, _mm_set1_epi32(2147483647), r);
}

// Right shift of each lane x >= 0 by its own count c >= 0 (0 from 32 on):
// the five bits of c applied in turn.
inline __m128i srlv(__m128i x, __m128i c) {
    x = _mm_andnot_si128(_mm_cmpgt_epi32(c, _mm_set1_epi32(31)), x);
    auto step = [&](int bits) {
        const __m128i m = _mm_cmpeq_epi32(_mm_and_si128(c, _mm_set1_epi32(bits)), _mm_set1_epi32(bits));
        x = select_lanes(m, _mm_srli_epi32(x, bits), x);
    };
    step(16);
    step(8);
    step(4);
    step(2);
    step(1);
    return x;
}

// One Newton step of reciprocal_q31 (math/kernels_internal.h) on the
// normalised den d: err = wrap32((d y) >> Sh), then
// sub_sat(y, ((err y) >> 32) >> Shift). The two steps differ only in Sh and
// Shift (23, 6 and 24, 5).
template <int Sh, int Shift>
inline __m128i newton_step(__m128i d, __m128i y) {
    return sub_sat_pos(y, _mm_srai_epi32(mulhi_pos(mulbits_epu32<Sh>(d, y), y), Shift));
}

// divide_q_pos from the normalised words for up to kBatchGroups groups
// of 4 lanes, one step across all groups before the next (as the AVX2 form);
// the seeds by four table loads.
inline constexpr int32_t kBatchGroups = 16;

template <int Q>
inline void divide_normalised_batch(const __m128i *nn, const __m128i *dn, const __m128i *kn_minus_kd,
                                         __m128i *q, int32_t groups) {
    static_assert(Q >= 0 && Q <= 29);
    __m128i y[kBatchGroups];
    const int32_t *tab = Aurvox_AGC_tab_invQ30;
    for (int32_t g = 0; g < groups; ++g) {
        alignas(16) int32_t idx[4];
        const __m128i seed_index = _mm_and_si128(_mm_srli_epi32(dn[g], 23), _mm_set1_epi32(127));
        _mm_store_si128(reinterpret_cast<__m128i *>(idx), seed_index);
        y[g] = _mm_set_epi32(tab[idx[3]], tab[idx[2]], tab[idx[1]], tab[idx[0]]);
    }
    for (int32_t g = 0; g < groups; ++g) y[g] = newton_step<23, 6>(dn[g], y[g]);
    for (int32_t g = 0; g < groups; ++g) y[g] = newton_step<24, 5>(dn[g], y[g]);
    for (int32_t g = 0; g < groups; ++g) {
        const __m128i hi = mulbits_epu32<32>(nn[g], y[g]);
        q[g] = srlv(hi, _mm_add_epi32(_mm_set1_epi32(29 - Q), kn_minus_kd[g]));
    }
}

// 4 lanes of 16-bit words 0 < num <= den < 2^15 (the low four words of
// each argument), normalised together as 8 words, as avx2::normalise16.
inline void normalise16(__m128i num, __m128i den, __m128i *nn, __m128i *dn, __m128i *kn_minus_kd) {
    __m128i x = _mm_unpacklo_epi64(num, den);
    __m128i k = _mm_setzero_si128();
    auto step = [&](int bits, int16_t below) {
        const __m128i m = _mm_cmplt_epi16(x, _mm_set1_epi16(below));
        x = select_lanes(m, _mm_slli_epi16(x, bits), x);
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

}  // namespace aurvox::sse2
