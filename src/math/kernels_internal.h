// Kernel steps shared between the exported kernels, kept inline so that the
// per-bin loops of the spectral stages do not pay a call for them.
#pragma once

#include <cstdint>

#include "aurvox_agc_dsp.h"
#include "math/fixed_point.h"

// The A32 forms of two steps below (src/arch/arm/kernels_armv5e.h), as the
// architecture's map chooses; the portable ones stay the reference.
#include AURVOX_FORM_HEADER(kernels, AURVOX_FORM_KERNELS)

namespace aurvox {

// (e^2 + 2^30) >> 31 for the estimate e of each pair of Aurvox_AGC_sqrt_table
// (tab_sqrt.cpp, generated with it).
extern const int32_t kSqrtSeedSquare[128];

// Rows (estimate, factor, square, 0) of intervals 32..127, the same words as
// the two tables above (tab_sqrt.cpp, generated with them).
extern const int32_t kSqrtSeedRows[96 * 4];

// A table address for use across a loop. In position-independent code the
// compiler reloads a global's address from the GOT at every use inside a
// busy loop rather than keep it in a register; the empty asm makes the
// address an opaque value, which it keeps.
template <typename T>
inline const T *pinned(const T *p) {
    asm("" : "+r"(p));
    return p;
}

// A constant factor for use across a loop, as an opaque value: tuned for the
// ARM9's multiplier, the compiler turns a product by a constant into a chain
// of two to four shift-and-add instructions where one MUL does it.
inline int32_t in_register(int32_t v) {
    asm("" : "+r"(v));
    return v;
}

// Q31 product rounded half up: (a*b + 2^30) >> 31; only (-2^31)^2 saturates.
inline int32_t mpy32_r(int32_t a, int32_t b) {
    const int64_t p = int64_t{a} * b + (int64_t{1} << 30);
    return p >= (int64_t{1} << 62) ? kMax32 : static_cast<int32_t>(p >> 31);
}

namespace portable {

// The same for a and b that are not both -2^31, so that no clamp is needed.
// With p = hi 2^32 + lo, (p + 2^30) >> 31 = 2 hi + ((lo >> 30) + 1) >> 1:
// one SMULL and no 64-bit addition (which would need its accumulator set up).
inline int32_t mpy32_r_unsat(int32_t a, int32_t b) {
    const int64_t p = int64_t{a} * b;
    const auto lo = static_cast<uint32_t>(p);
    const auto hi = static_cast<uint32_t>(static_cast<uint64_t>(p) >> 32);
    return static_cast<int32_t>((hi << 1) + (((lo >> 30) + 1) >> 1));
}

}  // namespace portable

#if AURVOX_FORM_KERNELS == AURVOX_FORM_ARMV5E
using armv5e::mpy32_r_unsat;
#else
using portable::mpy32_r_unsat;
#endif

// Integer part and Q15 fraction of log2(x), by 32-entry table interpolation.
// x <= 0 gives (0, 0).
inline void log2_parts(int32_t x, int16_t *exponent, int16_t *fraction) {
    const int k = norm32(x);
    const int32_t xn = shl_w(x, k);
    if (xn <= 0) {
        *exponent = 0;
        *fraction = 0;
        return;
    }
    const int32_t i = (xn >> 25) - 32;                 // 0..31
    const int32_t r = (xn >> 10) & 32767;              // interpolation weight, Q15
    const int32_t slope = Aurvox_AGC_Log2Tab[2 * i];   // negative
    const int32_t base = Aurvox_AGC_Log2Tab[2 * i + 1];
    const int32_t v = sub_sat(shl_w(base, 16), mul2_sat(static_cast<int16_t>(slope), static_cast<int16_t>(r)));
    *exponent = static_cast<int16_t>(30 - k);
    *fraction = static_cast<int16_t>(v >> 16);
}

// log10(x / 2^q) in Q11 from the table logarithm; x <= 0 gives -20480 (-10.0).
inline int16_t log10_q11(int32_t x, int16_t q) {
    if (x <= 0) return -20480;                                         // -10.0, Q11
    int16_t exponent = 0;
    int16_t fraction = 0;
    log2_parts(x, &exponent, &fraction);
    const int32_t e = exponent - q;
    const int32_t l = add_w(shl_sat(e, 13), fraction >> 2);            // log2(x / 2^q), Q13
    return wrap16(mul_w(2, mul_w(l, 2466)) >> 16);                     // * log10(2), Q11
}

// Q31 reciprocal of a normalised divisor magnitude ad in [2^30, 2^31) (0 for
// a zero divisor): a table seed refined by two Newton steps. ad * y is close
// to 2^61; its truncation to 32 bits drops the leading one and keeps only the
// error term (d*y - 1). Every product is of two 32-bit values (one SMULL),
// and (err*y) >> 32 fits 31 bits.
inline int32_t reciprocal_q31(int32_t ad) {
    int32_t y = Aurvox_AGC_tab_invQ30[(ad >> 23) & 127];               // seed: bits 23..29
    int32_t err = wrap32((int64_t{ad} * y) >> 23);
    y = sub_sat(y, static_cast<int32_t>((int64_t{err} * y) >> 32) >> 6);
    err = wrap32((int64_t{ad} * y) >> 24);
    return sub_sat(y, static_cast<int32_t>((int64_t{err} * y) >> 32) >> 5);
}

// The quotient's scaling: Q30 mantissa ratio to Qq, from the two counts.
inline int32_t scale_quotient(int32_t quot, int16_t q, int kn, int kd) {
    const int16_t s = wrap16(q - 30 + kd - kn);
    return s <= 0 ? asr(quot, -s) : shl_sat(quot, s);
}

// num / den in Qq: a table-seeded Q31 reciprocal refined by two Newton steps,
// then one multiplication. Approaches from below and truncates: results lie
// between one below and two above floor(num 2^q / den). A zero divisor is not
// detected (about num 2^(q-30)).
inline int32_t divide_q(int32_t num, int32_t den, int16_t q) {
    const int kn = norm32(num);
    const int kd = norm32(den);
    const int32_t nn = shl_w(num, kn);
    const int32_t dn = shl_w(den, kd);
    const int32_t y = reciprocal_q31(abs_sat(dn));
    // Both factors are below 2^31, so the product is below 2^62 and the
    // quotient always fits.
    int32_t quot = static_cast<int32_t>((int64_t{abs_sat(nn)} * y) >> 31);
    if ((nn ^ dn) < 0) quot = neg_w(quot);
    return scale_quotient(quot, q, kn, kd);
}

// divide_q for num > 0 and den > 0 (the same steps, without the signs).
// The product is positive, so a scaling to the right takes its two floors,
// (p >> 31) >> m, as the one shift (p >> 32) >> (m - 1) of the upper word:
// no 64-bit shift is formed when the quotient is scaled down (the usual case
// for Q15 and below, where the mantissa ratio is in Q30).
inline int32_t divide_q_pos(int32_t num, int32_t den, int16_t q) {
    const int kn = norm32_nz(num);
    const int kd = norm32_nz(den);
    const int32_t y = reciprocal_q31(shl_w(den, kd));
    const int64_t p = int64_t{shl_w(num, kn)} * y;                     // Q61 + kn - kd, below 2^62
    const int16_t s = wrap16(q - 30 + kd - kn);
    if (s < 0) return asr(static_cast<int32_t>(p >> 32), -s - 1);
    return shl_sat(static_cast<int32_t>(p >> 31), s);
}

// divide_q_pos for a quotient format fixed at build time, 0..31 (the same
// bits); on A32 its steps in one block of kernels_armv5e.h.
template <int Q>
inline int32_t divide_pos(int32_t num, int32_t den) {
    static_assert(Q >= 0 && Q <= 31);
#if AURVOX_FORM_KERNELS == AURVOX_FORM_ARMV5E
    int32_t s = 0, p31 = 0;
    const int32_t r = armv5e::divide_pos_steps<Q>(num, den, pinned(Aurvox_AGC_tab_invQ30), &s, &p31);
    return s < 0 ? r : shl_sat(p31, s);
#else
    return divide_q_pos(num, den, Q);
#endif
}

// sqrt(x 2^31) for x > 0 (0 otherwise): table seed and two corrections with
// the same factor. Relative error below 2.1e-5.
// The tables are passed in so that a loop can keep their addresses in
// registers (see sqrt32x32_in).
inline int32_t sqrt32x32_with(int32_t x, const int32_t *pairs, const int32_t *squares) {
    if (x <= 0) return 0;
    const int k = norm32(x) & ~1;                                      // even shift, 0..30
    const int32_t xn = shl_w(x, k);
    const int32_t i = xn >> 24;                                        // 32..127
    const int32_t s0 = pairs[2 * i];
    const int32_t c = pairs[2 * i + 1];                                // 1 / (2 sqrt(m)), Q31
    // Two corrections with the same factor c (it is not recomputed from s1).
    // No product needs its clamp: s0 and c are positive, and s1 > s0 - c >
    // -2^31 since the correction is at least -c.
    // mpy32_r(s0, s0) depends on the interval alone and is read from its table.
    const int32_t s1 = add_sat(s0, mpy32_r_unsat(c, sub_sat(xn, squares[i])));
    const int32_t s2 = add_sat(s1, mpy32_r_unsat(c, sub_sat(xn, mpy32_r_unsat(s1, s1))));
    return s2 >> (k / 2);
}

// sqrt32x32_with over kSqrtSeedRows: the same steps and bits, the three words
// of the interval read from one row (one base address for a loop to keep).
inline int32_t sqrt32x32_rows(int32_t x, const int32_t *rows) {
    if (x <= 0) return 0;
    const int k = norm32_nz(x) & ~1;                                   // even shift, 0..30
    const int32_t xn = shl_w(x, k);
    const int32_t *row = rows + 4 * ((xn >> 24) - 32);                 // intervals 32..127
    const int32_t s0 = row[0], c = row[1], sq = row[2];
    const int32_t s1 = add_sat(s0, mpy32_r_unsat(c, sub_sat(xn, sq)));
    const int32_t s2 = add_sat(s1, mpy32_r_unsat(c, sub_sat(xn, mpy32_r_unsat(s1, s1))));
    return s2 >> (k / 2);
}

inline int32_t sqrt32x32(int32_t x) { return sqrt32x32_with(x, Aurvox_AGC_sqrt_table, kSqrtSeedSquare); }

// 2^f polynomial of the exponentials: sat32(2*acc + 2^15), whose upper half is
// 2^f in Q14.
int32_t exp2_poly_q31(int16_t f);

// 10^(x/32768) in Q15 for a 16-bit exponent; 0 for negative x.
int32_t exp10_frac(int16_t x);

// dB (Q10) to a linear Q10 factor for g >= 0: 10^(g/20), from the Q15
// exponential rounded half up by 5 bits. 0 dB gives 1028 (the exponential
// runs 0.37 % high).
inline int32_t db_to_lin_q10(int32_t g_db_q10) {
    const int32_t x = Aurvox_AGC_L_exp10_i(mul_w(g_db_q10, 819) >> 9);  // g/20, Q15
    return round_half_bit(x >> 4);
}

}  // namespace aurvox
