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
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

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

// n >= 1 bins from spectrum (re, im words) into amp; the bin powers are added
// to (*sum_lo, *sum_hi). rows is kSqrtSeedRows.
inline void amplitude_bins_shr(const int32_t *spectrum, int16_t *amp, int32_t n, int32_t k, const int32_t *rows,
                               uint32_t *sum_lo, uint32_t *sum_hi) {
    uint64_t sum = (uint64_t{*sum_hi} << 32) | *sum_lo;
    const int32_t *base = rows - 4 * 32;                               // row of interval i at base + 4 i
    for (int32_t i = 0; i < n; ++i) {
        const int64_t r = std::min<int64_t>(int64_t{spectrum[2 * i]} + 32768, 2147483647) >> 16;
        const int64_t m = std::min<int64_t>(int64_t{spectrum[2 * i + 1]} + 32768, 2147483647) >> 16;
        const auto p = static_cast<int32_t>(std::min<int64_t>(2 * (r * r + m * m), 2147483647));  // Q31, >= 0
        sum += static_cast<uint32_t>(p);
        const int32_t x = p >> 1;
        int32_t t = 0;
        if (x > 0) {
            const int sh = (std::countl_zero(static_cast<uint32_t>(x)) - 1) & ~1;  // even shift, 0..30
            const int32_t xn = x << sh;                                // [2^29, 2^31)
            const int32_t *row = base + 4 * (xn >> 24);                // intervals 32..127
            const int32_t s0 = row[0], c = row[1], sq = row[2];
            const int32_t s1 = clamp32_cmov(int64_t{s0} + mul_q31_round(c, xn - sq));
            const int32_t s2 = clamp32_cmov(int64_t{s1} + mul_q31_round(c, xn - mul_q31_round(s1, s1)));
            const int32_t root = s2 >> (sh / 2);
            const auto hi = static_cast<int16_t>(std::min<int64_t>(int64_t{root} + 32768, 2147483647) >> 16);
            t = int32_t{hi} * 23171;                                   // / sqrt(2), Q15
        }
        amp[i] = static_cast<int16_t>(std::min(t >> k, 32767));
    }
    *sum_lo = static_cast<uint32_t>(sum);
    *sum_hi = static_cast<uint32_t>(sum >> 32);
}

}  // namespace aurvox::arch
