// Vector statistics and the sliding smoother. Stateless; the callers' arrays
// are short enough that the plain 32-bit sums cannot overflow.

#include "aurvox_agc_dsp.h"
#include "math/fixed_point.h"
#include "math/kernels_internal.h"

#include "math/vector_portable.h"

using namespace aurvox;

extern "C" {

int32_t AGC_GetSumInt8(const int8_t *p, int32_t n) {
    int32_t sum = 0;
    for (int32_t i = 0; i < n; ++i) sum = add_w(sum, p[i]);
    return sum;
}

int32_t AGC_GetSumINT16(const int16_t *p, int32_t n) {
    return form::sum16(p, n);
}

// Extremes walk down from p[n-1] to p[0]; n must be at least 1.
int16_t AGC_GetMinINT16(const int16_t *p, int16_t n) {
    int16_t v = p[n - 1];
    for (int32_t i = n - 2; i >= 0; --i) v = static_cast<int16_t>(min32(v, p[i]));
    return v;
}

int16_t AGC_GetMaxINT16(const int16_t *p, int32_t n) {
    int16_t v = p[n - 1];
    for (int32_t i = n - 2; i >= 0; --i) v = static_cast<int16_t>(max32(v, p[i]));
    return v;
}

int32_t AGC_GetMaxINT32(const int32_t *p, int16_t n) {
    int32_t v = p[n - 1];
    for (int32_t i = n - 2; i >= 0; --i) v = max32(v, p[i]);
    return v;
}

// Mean through the division kernel, not an exact division: the kernel's
// truncation (the mean of a single 5 is 4) is what every caller is built on.
int16_t AGC_GetMeanINT16(const int16_t *p, int32_t n) {
    if (n <= 0) return 0;
    return sat16(divide_q(AGC_GetSumINT16(p, n), n, 0));
}

// Weighted moving sum with 2*floor(win/2) + 1 Q15 taps, rounded and
// saturated; the floor(win/2) samples at each edge are copied unchanged.
// A negative window is taken as a single tap (there is no negative half-width).
void AGC_SlideSmooth(const int16_t *in, int16_t *out, int32_t n, const int16_t *coef, int32_t win) {
    int32_t half = wrap16(win) >> 1;  // floor(win / 2) in 16 bits
    if (half < 0) half = 0;
    for (int32_t i = 0; i < half && i < n; ++i) out[i] = in[i];
    if (half == 1) {
        // The three-tap window of the band smoothing, the taps and the two
        // previous samples kept in registers.
        const int16_t c0 = coef[0], c1 = coef[1], c2 = coef[2];
        if (c0 == c2 && c0 >= 0 && c1 >= 0 && 2 * c0 + c1 <= 32767) {
            form::smooth3_symmetric(in, out, n, c0, c1);
        } else {
            int16_t x0 = in[0], x1 = n > 1 ? in[1] : int16_t{0};
            for (int32_t i = 1; i < n - 1; ++i) {
                const int16_t x2 = in[i + 1];
                out[i] = round_hi(mac2_sat(mac2_sat(mul2_sat(c0, x0), c1, x1), c2, x2));
                x0 = x1;
                x1 = x2;
            }
        }
    } else {
        for (int32_t i = half; i < n - half; ++i) {
            int32_t acc = 0;
            for (int32_t k = 0; k <= 2 * half; ++k) acc = mac2_sat(acc, coef[k], in[i - half + k]);
            out[i] = round_hi(acc);
        }
    }
    for (int32_t i = n - half < 0 ? 0 : n - half; i < n; ++i) out[i] = in[i];
}

}  // extern "C"
