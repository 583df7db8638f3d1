// x86-64 form of the amplitude stage's bin loop for a right shift k = 0..31:
// the same bits as amplitudes<false> in features.cpp, which stays the
// reference. Included by features.cpp only.
//
// Plain C++ that leans on the 64-bit registers: every saturating step is one
// 64-bit sum and a clamp the compiler turns into a conditional move, where
// the portable form's nested 32-bit clamps compile to branches. Clamps that
// can never act are left out:
//   - p = sat(sat(2 r^2) + sat(2 m^2)) with both terms >= 0 is the one clamp
//     of the exact sum 2 r^2 + 2 m^2 (at most 2^32, no wrap in 64 bits);
//   - xn and the interval's rounded square s0^2 both lie in [0, 2^31), as do
//     xn and the rounded s1^2, so their differences never saturate;
//   - the Q31 rounded product of two words that are not both -2^31 is
//     (a b + 2^30) >> 31 in 64 bits, the same value as the portable
//     mpy32_r_unsat's two-word form.
// With SSE2 (not under -mgeneral-regs-only, the build gate against floating
// point) the bin powers are formed four at a time with 32-bit lanes.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace aurvox::arch {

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

#if defined(__SSE2__)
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
#endif

// n >= 1 bins from spectrum (re, im words) into amp; the bin powers are added
// to (*sum_lo, *sum_hi). rows is kSqrtSeedRows. With SSE2 the powers of up to
// 64 bins at a time are formed four at once, then their roots one by one.
inline void amplitude_bins_shr(const int32_t *spectrum, int16_t *amp, int32_t n, int32_t k, const int32_t *rows,
                               uint32_t *sum_lo, uint32_t *sum_hi) {
    uint64_t sum = (uint64_t{*sum_hi} << 32) | *sum_lo;
    int32_t i = 0;
#if defined(__SSE2__)
    alignas(16) int32_t power[64];
    __m128i acc = _mm_setzero_si128();
    while (n - i >= 4) {
        const int32_t m = std::min(n - i, 64) & ~3;
        for (int32_t j = 0; j < m; j += 4) bin_powers4(spectrum + 2 * (i + j), power + j, &acc);
        for (int32_t j = 0; j < m; ++j) amp[i + j] = bin_amplitude_from_power(power[j], k, rows);
        i += m;
    }
    alignas(16) uint64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes), acc);
    sum += lanes[0] + lanes[1];
#endif
    for (; i < n; ++i) {
        const int32_t p = bin_power(spectrum + 2 * i);
        sum += static_cast<uint32_t>(p);
        amp[i] = bin_amplitude_from_power(p, k, rows);
    }
    *sum_lo = static_cast<uint32_t>(sum);
    *sum_hi = static_cast<uint32_t>(sum >> 32);
}

}  // namespace aurvox::arch
