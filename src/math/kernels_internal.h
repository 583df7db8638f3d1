// Kernel steps shared between the exported kernels, kept inline so that the
// per-bin loops of the spectral stages do not pay a call for them.
#pragma once

#include <cstdint>

#include "aurvox_agc_dsp.h"
#include "math/fixed_point.h"

namespace aurvox {

// Q31 product rounded half up: (a*b + 2^30) >> 31; only (-2^31)^2 saturates.
inline int32_t mpy32_r(int32_t a, int32_t b) {
    const int64_t p = int64_t{a} * b + (int64_t{1} << 30);
    return p >= (int64_t{1} << 62) ? kMax32 : static_cast<int32_t>(p >> 31);
}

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
    const int32_t v = sat32(int64_t{base} * 65536 - sat32(2 * (int64_t{slope} * r)));
    *exponent = static_cast<int16_t>(30 - k);
    *fraction = static_cast<int16_t>(v >> 16);
}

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
