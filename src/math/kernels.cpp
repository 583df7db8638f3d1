// Scalar fixed-point kernels: exponentials, logarithms, division, square root,
// rounding multiplication and normalisation. All pure functions over constant
// tables; each result follows bit-exactly from the step counts, shift amounts
// and truncations below, which the later stages are built on.

#include "aurvox_agc_dsp.h"
#include "math/fixed_point.h"
#include "math/kernels_internal.h"

using namespace aurvox;

namespace aurvox {

// Quadratic 2^f ≈ 1.00366 + 0.64960 f + 0.34271 f^2 in Q14: (f^2, f, 1) coefficients.
constexpr int16_t kExp2Tab[3] = {5615, 10643, 16444};

int32_t exp2_poly_q31(int16_t f) {
    const int16_t s = mult_r(f, f);                                    // f^2, Q15
    // Cannot overflow 32 bits for any 16-bit f (largest about 1.07e9), and is
    // positive (the constant term outweighs f * 10643): the doubling then
    // saturates only upwards, as sat32(2 acc + 2^15) does.
    const int32_t acc = s * kExp2Tab[0] + f * kExp2Tab[1] + kExp2Tab[2] * 32768;  // Q29
    return add_sat(shl_sat(acc, 1), 32768);                            // Q30, rounding bit added
}

int32_t exp10_frac(int16_t x) {
    const int16_t t = mult_r(x, 27213);                                // x * log2(10)/4, Q15
    const int32_t y = shl_sat(t, 2);                                   // x * log2(10), Q15
    const int16_t n = wrap16(y >> 15);                                 // integer part
    const int32_t f = sub_sat(y, n * 32768);                           // fraction, 0..32767
    int32_t m;
    if (n <= 0) {
        m = n == 0 ? 1 : 0;                                            // 1 >> -n
    } else {
        m = n <= 14 ? (1 << n) : 32767;
    }
    const int32_t p = exp2_poly_q31(static_cast<int16_t>(f));
    return mul2_sat(static_cast<int16_t>(p >> 16), static_cast<int16_t>(m));  // 2^n * 2^f, Q15
}

}  // namespace aurvox

extern "C" {

int16_t Aurvox_AGC_exp2_s(int16_t x) { return static_cast<int16_t>(exp2_poly_q31(x) >> 16); }

int32_t Aurvox_AGC_L_exp10_s(int16_t x) { return exp10_frac(x); }

int32_t Aurvox_AGC_L_exp10_i(int32_t x) {
    if (x > 157826) return kMax32;  // log10(65536) in Q15: the largest that fits
    // Negative exponents are never passed (callers divide by 10^-x instead);
    // they give 0 here, like the 16-bit exponential.
    if (x < 0) return 0;
    const int16_t whole = wrap16(shl_w(x, 1) >> 16);                   // bits 15..30
    const int32_t r = exp10_frac(static_cast<int16_t>(x & 32767));     // 10^F, Q15
    switch (whole) {
        case 0: return r;
        case 1: return r * 10;
        case 2: return r * 100;
        case 3: return r * 1000;
        default: return sat32(int64_t{r} * 10000);                     // 131072..157826
    }
}

void Aurvox_AGC_Log2(int32_t x, int16_t *exponent, int16_t *fraction) {
    int16_t e = 0;
    int16_t f = 0;
    log2_parts(x, &e, &f);
    *exponent = e;
    *fraction = f;
}

int16_t Aurvox_AGC_Log10(int32_t x, int16_t q) { return log10_q11(x, q); }

int32_t Aurvox_AGC_L_divide_Q(int32_t num, int32_t den, int16_t q) { return divide_q(num, den, q); }

int32_t Aurvox_AGC_L_mpy_32(int32_t a, int32_t b) { return mpy32_r(a, b); }

int32_t Aurvox_AGC_L_sqrt32x32(int32_t x) { return sqrt32x32(x); }

int16_t Aurvox_AGC_norm_ll(int64_t x) {
    if (x == 0 || x == -1) return 63;
    const uint64_t u = static_cast<uint64_t>(x < 0 ? ~x : x);
    return static_cast<int16_t>(std::countl_zero(u) - 1);              // doublings to reach 2^62
}

}  // extern "C"
