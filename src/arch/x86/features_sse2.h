// x86-64 (SSE2) forms of the features' loops: the bin amplitudes' loop for
// a right shift k = 0..31, the same bits as portable::amplitudes_shr, and
// the two loops of AGC_GetXcorrCoe, the same bits as portable::xcorr_profile
// and portable::xcorr_sums (dsp/features_portable.h), which stay the
// reference. Included by features_portable.h and features_avx2.h, where SSE
// registers are on (not under -mgeneral-regs-only, the build gate against
// floating point).
//
// The bin amplitudes: plain C++ that leans on the 64-bit registers, every
// saturating step one 64-bit sum and a clamp the compiler turns into a
// conditional move, where the portable form's nested 32-bit clamps compile
// to branches. Clamps that can never act are left out:
//   - p = sat(sat(2 r^2) + sat(2 m^2)) with both terms >= 0 is the one clamp
//     of the exact sum 2 r^2 + 2 m^2 (at most 2^32, no wrap in 64 bits);
//   - xn and the interval's rounded square s0^2 both lie in [0, 2^31), as do
//     xn and the rounded s1^2, so their differences never saturate;
//   - the Q31 rounded product of two words that are not both -2^31 is
//     (a b + 2^30) >> 31 in 64 bits, the same value as the portable
//     mpy32_r_unsat's two-word form.
// The bin powers and the steps of their square roots are formed four at a
// time with 32-bit lanes (the steps below), each step in a pass over a block
// of bins; the shift back and the amplitude are one bin at a time. Where the
// CPU has AVX2 the loader may choose the AVX2 form instead
// (features_avx2.h).
//
// The correlation, eight band differences a pass:
//   - d = sat16((b[k+8] >> 2) - (b[k+7] >> 2)): PSRAW and the saturating
//     PSUBSW; the sum of the d wraps in 32-bit lanes as the plain sum does;
//   - e = wrap16(d - mean) (PSUBW), the energy sum of e^2 and the cross sum
//     of e by the previous profile: PMADDWD adds two exact products and
//     truncates to 32 bits, which is the plain wrapping sum modulo 2^32.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstdint>

#include "aurvox_agc_dsp.h"
#include "math/kernels_internal.h"

namespace aurvox::sse2 {

// ---- bin amplitudes ---------------------------------------------------------------

// sat32 of a 64-bit value, written so that it compiles to conditional moves.
inline int32_t clamp32_cmov(int64_t v) {
    v = std::min<int64_t>(v, 2147483647);
    v = std::max<int64_t>(v, -2147483647 - 1);
    return static_cast<int32_t>(v);
}

// (a b + 2^30) >> 31, a and b not both -2^31.
inline int32_t mul_q31_round(int32_t a, int32_t b) {
    return static_cast<int32_t>((int64_t{a} * b + (int64_t{1} << 30)) >> 31);
}

// Amplitude of one bin from its power p (Q31, >= 0), for the right shift k.
inline int16_t bin_amplitude_from_power(int32_t p, int32_t k, const int32_t *rows) {
    const int32_t x = p >> 1;
    int32_t t = 0;
    if (x > 0) {
        const int sh = (std::countl_zero(static_cast<uint32_t>(x)) - 1) & ~1;  // even shift, 0..30
        const int32_t xn = x << sh;                                    // [2^29, 2^31)
        const int32_t *row = rows + 4 * ((xn >> 24) - 32);             // intervals 32..127
        const int32_t s0 = row[0], c = row[1], sq = row[2];
        const int32_t s1 = clamp32_cmov(int64_t{s0} + mul_q31_round(c, xn - sq));
        const int32_t s2 = clamp32_cmov(int64_t{s1} + mul_q31_round(c, xn - mul_q31_round(s1, s1)));
        const int32_t root = s2 >> (sh / 2);
        const auto hi = static_cast<int16_t>(std::min<int64_t>(int64_t{root} + 32768, 2147483647) >> 16);
        t = int32_t{hi} * 23171;                                       // / sqrt(2), Q15
    }
    return static_cast<int16_t>(std::min(t >> k, 32767));
}

// Power of one bin, Q31: the rounded upper halves r, m of its words and
// sat(2 r^2 + 2 m^2).
inline int32_t bin_power(const int32_t *w) {
    const int64_t r = std::min<int64_t>(int64_t{w[0]} + 32768, 2147483647) >> 16;
    const int64_t m = std::min<int64_t>(int64_t{w[1]} + 32768, 2147483647) >> 16;
    return static_cast<int32_t>(std::min<int64_t>(2 * (r * r + m * m), 2147483647));
}

// Rounded upper halves of four words: (x + 2^15) >> 16, where the words from
// 2^31 - 2^15 up (whose sum wraps to give -32768) give 32767 instead: the
// compare's all-ones mask turns -32768 into 32767 by an XOR.
inline __m128i round_hi_epi32(__m128i v) {
    const __m128i top = _mm_cmpgt_epi32(v, _mm_set1_epi32(0x7FFF7FFF));
    return _mm_xor_si128(_mm_srai_epi32(_mm_add_epi32(v, _mm_set1_epi32(0x8000)), 16), top);
}

// Powers of four bins (eight words) into p, their sum added to the two 64-bit
// lanes of *acc. PMADDWD forms r^2 + m^2 = q in [0, 2^31] (2^31 only for r =
// m = -32768, read as unsigned); 2q saturates exactly when q >= 2^30.
inline void bin_powers4(const int32_t *w, int32_t *p, __m128i *acc) {
    const __m128i a = round_hi_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(w)));
    const __m128i b = round_hi_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(w + 4)));
    const __m128i h = _mm_packs_epi32(a, b);                            // r0 m0 .. r3 m3, exact
    const __m128i q = _mm_madd_epi16(h, h);
    const __m128i small = _mm_cmpeq_epi32(_mm_srli_epi32(q, 30), _mm_setzero_si128());
    const __m128i pw = _mm_or_si128(_mm_and_si128(small, _mm_add_epi32(q, q)),
                                    _mm_andnot_si128(small, _mm_set1_epi32(0x7FFFFFFF)));
    _mm_store_si128(reinterpret_cast<__m128i *>(p), pw);
    const __m128i z = _mm_setzero_si128();
    *acc = _mm_add_epi64(*acc, _mm_add_epi64(_mm_unpacklo_epi32(pw, z), _mm_unpackhi_epi32(pw, z)));
}

// Four 32-bit lanes with SSE2 alone: no signed 32 x 32 product, no 32-bit
// minimum, no blend and no per-lane shift count. Selections are AND / ANDNOT
// / OR with a compare's mask.

inline __m128i select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// (a b + 2^30) >> 31 per lane for a >= 0 and any b (a_odd: a's odd lanes
// moved down). PMULUDQ reads b as unsigned, b + 2^32 where b < 0, which adds
// a 2^32 to the product: 2a to the result, taken off again. Bits 31..62 of
// the rounded products are the results; the even lanes' come down by a
// right shift by 31, the odd lanes' up into the high words by a left shift by
// 1, and two shuffles and an unpack interleave them.
inline __m128i mul_q31_round(__m128i a, __m128i a_odd, __m128i b) {
    const __m128i half = _mm_set_epi32(0, 1 << 30, 0, 1 << 30);
    const __m128i even = _mm_srli_epi64(_mm_add_epi64(_mm_mul_epu32(a, b), half), 31);              // r0 . r2 .
    const __m128i odd = _mm_slli_epi64(_mm_add_epi64(_mm_mul_epu32(a_odd, _mm_srli_epi64(b, 32)), half), 1);  // . r1 . r3
    const __m128i r = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(3, 1, 2, 0)),
                                         _mm_shuffle_epi32(odd, _MM_SHUFFLE(2, 0, 3, 1)));
    return _mm_sub_epi32(r, _mm_and_si128(_mm_srai_epi32(b, 31), _mm_add_epi32(a, a)));
}

// sat32 of a sum in [0, 2^32) read as a word: the words with the sign bit
// set have overflowed, and become 2^31 - 1.
inline __m128i clamp_overflow(__m128i v) {
    return _mm_and_si128(_mm_or_si128(v, _mm_srai_epi32(v, 31)), _mm_set1_epi32(0x7FFFFFFF));
}

// The steps of sqrt32x32_rows for four words x > 0, as the AVX2 form's
// (avx2::normalise and what follows it; its comment gives the ranges that
// make the unclamped steps exact), run by the baseline bin loop one pass per
// step. The shift back by sh / 2 is left to the caller: SSE2 has no per-lane
// shift count.

// Normalisation: xn = x << sh in [2^29, 2^31) with the largest even sh, by
// conditional shifts of 16, 8, 4 and 2; back = sh / 2, one bit per step.
inline void normalise(__m128i x, __m128i *xn_out, __m128i *back) {
    __m128i xn = x, h = _mm_setzero_si128();
    for (const int s : {16, 8, 4, 2}) {
        const __m128i below = _mm_cmpgt_epi32(_mm_set1_epi32(1 << (31 - s)), xn);
        xn = select(below, _mm_slli_epi32(xn, s), xn);
        h = _mm_sub_epi32(_mm_add_epi32(h, h), below);
    }
    *xn_out = xn;
    *back = h;
}

// The rows of the intervals of four words xn (i = xn >> 24 = 32..127),
// transposed into their estimates, factors and squares.
inline void interval_rows(__m128i xn, const int32_t *rows, __m128i *s0, __m128i *c, __m128i *sq) {
    alignas(16) uint32_t at[4];                                                    // 4 i, the word offset + 128
    _mm_store_si128(reinterpret_cast<__m128i *>(at), _mm_and_si128(_mm_srli_epi32(xn, 22), _mm_set1_epi32(~3)));
    const auto row = [&](int lane) {
        return _mm_load_si128(reinterpret_cast<const __m128i *>(rows + (size_t{at[lane]} - 128)));
    };
    const __m128i r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
    const __m128i a = _mm_unpacklo_epi32(r0, r1), b = _mm_unpacklo_epi32(r2, r3);
    *s0 = _mm_unpacklo_epi64(a, b);
    *c = _mm_unpackhi_epi64(a, b);
    *sq = _mm_unpacklo_epi64(_mm_unpackhi_epi32(r0, r1), _mm_unpackhi_epi32(r2, r3));
}

// s1 = sat(s0 + (c (xn - sq) + 2^30) >> 31).
inline __m128i first_correction(__m128i xn, __m128i s0, __m128i c, __m128i sq) {
    return clamp_overflow(_mm_add_epi32(s0, mul_q31_round(c, _mm_srli_epi64(c, 32), _mm_sub_epi32(xn, sq))));
}

// s2 = sat(s1 + (c (xn - s1^2) + 2^30) >> 31), the root before its shift back.
inline __m128i second_correction(__m128i xn, __m128i s1, __m128i c) {
    const __m128i s1s1 = mul_q31_round(s1, _mm_srli_epi64(s1, 32), s1);
    return clamp_overflow(_mm_add_epi32(s1, mul_q31_round(c, _mm_srli_epi64(c, 32), _mm_sub_epi32(xn, s1s1))));
}

// The steps in one go: sqrt32x32_rows of x[0..3] into root[0..3] (0 for x <= 0).
inline void sqrt32x32_rows(const int32_t *x, int32_t *root, const int32_t *rows) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(x));
    const __m128i some = _mm_cmpgt_epi32(v, _mm_setzero_si128());
    __m128i xn, back, s0, c, sq;
    normalise(select(some, v, _mm_set1_epi32(1)), &xn, &back);
    interval_rows(xn, rows, &s0, &c, &sq);
    alignas(16) int32_t s2[4], by[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(s2), second_correction(xn, first_correction(xn, s0, c, sq), c));
    _mm_store_si128(reinterpret_cast<__m128i *>(by), back);
    for (int lane = 0; lane < 4; ++lane) root[lane] = x[lane] > 0 ? s2[lane] >> by[lane] : 0;
}

// The step: n >= 0 bins from spectrum (re, im words) with a right shift
// k = 0..31, the amplitudes into amp, the sum of the bin powers returned.
// Blocks of up to 32 bins go four at a time through each step in a pass of
// its own (the steps of four bins depend on each other from end to end;
// short passes let the core overlap many groups), the results kept in the
// block's columns; the last n % 4 bins take one-bin steps.
inline int64_t amplitudes_shr(const int32_t *spectrum, int16_t *amp, int32_t n, int32_t k) {
    const int32_t *rows = kSqrtSeedRows;
    uint64_t sum = 0;
    int32_t i = 0;
    constexpr int32_t kBlock = 32;
    alignas(16) int32_t power[kBlock], xn_col[kBlock], back_col[kBlock], s_col[kBlock], c_col[kBlock], sq_col[kBlock];
    const auto at = [](int32_t *col, int32_t j) { return reinterpret_cast<__m128i *>(col + j); };
    __m128i acc = _mm_setzero_si128();
    while (n - i >= 4) {
        const int32_t m = std::min(n - i, kBlock) & ~3;
        for (int32_t j = 0; j < m; j += 4) bin_powers4(spectrum + 2 * (i + j), power + j, &acc);
        for (int32_t j = 0; j < m; j += 4) {
            // x = p / 2, from 1 up (x = 0 is taken care of at the end).
            const __m128i x = _mm_srli_epi32(_mm_load_si128(at(power, j)), 1);
            __m128i xn, back;
            sse2::normalise(_mm_or_si128(x, _mm_srli_epi32(_mm_cmpeq_epi32(x, _mm_setzero_si128()), 31)), &xn, &back);
            _mm_store_si128(at(xn_col, j), xn);
            _mm_store_si128(at(back_col, j), back);
        }
        for (int32_t j = 0; j < m; j += 4) {
            __m128i s0, c, sq;
            sse2::interval_rows(_mm_load_si128(at(xn_col, j)), rows, &s0, &c, &sq);
            _mm_store_si128(at(s_col, j), s0);
            _mm_store_si128(at(c_col, j), c);
            _mm_store_si128(at(sq_col, j), sq);
        }
        for (int32_t j = 0; j < m; j += 4) {
            _mm_store_si128(at(s_col, j), sse2::first_correction(_mm_load_si128(at(xn_col, j)), _mm_load_si128(at(s_col, j)),
                                                                 _mm_load_si128(at(c_col, j)), _mm_load_si128(at(sq_col, j))));
        }
        for (int32_t j = 0; j < m; j += 4) {
            _mm_store_si128(at(s_col, j), sse2::second_correction(_mm_load_si128(at(xn_col, j)), _mm_load_si128(at(s_col, j)),
                                                                  _mm_load_si128(at(c_col, j))));
        }
        for (int32_t j = 0; j < m; ++j) {
            // The root of p / 2 < 2^30 is below 2^31 - 2^15, so its rounding
            // needs no clamp; p / 2 = 0 (p of 0 or 1) gives amplitude 0.
            const int32_t root = power[j] > 1 ? s_col[j] >> back_col[j] : 0;
            const int32_t t = ((root + 32768) >> 16) * 23171;                 // / sqrt(2), Q15
            amp[i + j] = static_cast<int16_t>(std::min(t >> k, 32767));
        }
        i += m;
    }
    alignas(16) uint64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes), acc);
    sum += lanes[0] + lanes[1];
    for (; i < n; ++i) {
        const int32_t p = bin_power(spectrum + 2 * i);
        sum += static_cast<uint32_t>(p);
        amp[i] = bin_amplitude_from_power(p, k, rows);
    }
    return static_cast<int64_t>(sum);
}

// ---- correlation ------------------------------------------------------------------


static_assert(AGC_XCORR_LEN % 8 == 0);

inline int32_t sum32_lanes(__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(v);
}

// The difference profile of bands 7..63 into d; returns its wrapping sum.
inline int32_t xcorr_profile(const int16_t *bands, int16_t *d) {
    const __m128i ones = _mm_set1_epi16(1);
    __m128i sum = _mm_setzero_si128();
    for (int k = 0; k < AGC_XCORR_LEN; k += 8) {
        const __m128i hi = _mm_srai_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(bands + k + 8)), 2);
        const __m128i lo = _mm_srai_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(bands + k + 7)), 2);
        const __m128i v = _mm_subs_epi16(hi, lo);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + k), v);
        sum = _mm_add_epi32(sum, _mm_madd_epi16(v, ones));
    }
    return sum32_lanes(sum);
}

// Mean-removed profile e into prev (after its cross sum with the old one).
inline void xcorr_sums(const int16_t *d, int16_t mean, int16_t *prev, int32_t *energy, int32_t *cross) {
    const __m128i m = _mm_set1_epi16(mean);
    __m128i en = _mm_setzero_si128(), cr = _mm_setzero_si128();
    for (int k = 0; k < AGC_XCORR_LEN; k += 8) {
        const __m128i e = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(d + k)), m);
        auto *p = reinterpret_cast<__m128i *>(prev + k);
        en = _mm_add_epi32(en, _mm_madd_epi16(e, e));
        cr = _mm_add_epi32(cr, _mm_madd_epi16(e, _mm_loadu_si128(p)));
        _mm_storeu_si128(p, e);
    }
    *energy = sum32_lanes(en);
    *cross = sum32_lanes(cr);
}

}  // namespace aurvox::sse2
