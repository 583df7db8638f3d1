/*
 * Fills a gain array with the product of two floored linear ramps, dividing only during setup.
 * Stepper holds a ramp as quotient and remainder and advances both by addition; Lanes runs four of
 * them side by side under SSE2. Both paths must give the same bits, so rounding and carry have to
 * stay alike in the two.
 */
#include "ramp.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace aurvox::frontend {

namespace {

// Needs b > 0. C++ division truncates toward zero, so a negative remainder takes off one more: -7
// / 4 is -1 remainder -3, hence -2.
constexpr int64_t floor_div(int64_t a, int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

// A ramp without a division per step: the quotient and the remainder of
// (j + j0) delta / den move on by those of step delta.
struct Stepper {
    int32_t q, r, dq, dr;
    Stepper(const RampSpec &s, int64_t j, int64_t step) {
        const int64_t a = (j + s.j0) * int64_t{s.delta}, qa = floor_div(a, s.den);
        q = static_cast<int32_t>(s.base + qa);
        // The floor keeps r in 0 .. den - 1 on falling ramps too: delta -3, den 160, j + j0 = 1
        // gives quotient -1 and r 157.
        r = static_cast<int32_t>(a - qa * s.den);
        const int64_t d = step * s.delta, qd = floor_div(d, s.den);
        dq = static_cast<int32_t>(qd);
        dr = static_cast<int32_t>(d - qd * s.den);
    }
};

inline int32_t product_q10(int32_t t, int32_t f) {
    return static_cast<int32_t>(static_cast<uint32_t>(t) * static_cast<uint32_t>(f)) >> 10;
}

}  // namespace

void gain_ramp_portable(int32_t *gain, size_t n, const RampSpec &t, const RampSpec &f) {
    Stepper a(t, 0, 1), b(f, 0, 1);
#pragma GCC unroll 4
    for (size_t j = 0; j < n; ++j) {
        gain[j] = product_q10(a.q, b.q);
        a.q += a.dq, a.r += a.dr;
        // r and dr are both below den, so one subtraction is enough: 157 + 157 = 314 becomes 154,
        // and the quotient -1 - 1 + 1 = -1 is the floor of -6 / 160.
        if (a.r >= t.den) a.r -= t.den, ++a.q;
        b.q += b.dq, b.r += b.dr;
        if (b.r >= f.den) b.r -= f.den, ++b.q;
    }
}

#if defined(__SSE2__)
namespace {

// Four samples a step: lane l runs the ramp at j = l, l + 4, l + 8, ...
struct Lanes {
    __m128i q, r, dq, dr, den, den_less1;
    explicit Lanes(const RampSpec &s) {
        alignas(16) int32_t qs[4], rs[4];
        for (int l = 0; l < 4; ++l) {
            const Stepper one(s, l, 4);
            qs[l] = one.q;
            rs[l] = one.r;
        }
        const Stepper four(s, 0, 4);
        q = _mm_load_si128(reinterpret_cast<const __m128i *>(qs));
        r = _mm_load_si128(reinterpret_cast<const __m128i *>(rs));
        dq = _mm_set1_epi32(four.dq);
        dr = _mm_set1_epi32(four.dr);
        den = _mm_set1_epi32(s.den);
        den_less1 = _mm_set1_epi32(s.den - 1);
    }
    void step() {
        r = _mm_add_epi32(r, dr);
        const __m128i carry = _mm_cmpgt_epi32(r, den_less1);  // all ones where r >= den
        r = _mm_sub_epi32(r, _mm_and_si128(carry, den));
        // A carrying lane holds -1, so subtracting it adds the 1.
        q = _mm_sub_epi32(_mm_add_epi32(q, dq), carry);
    }
};

// The low 32 bits of the four lane products (SSE2 has no pmulld).
inline __m128i mullo32(__m128i a, __m128i b) {
    const __m128i even = _mm_mul_epu32(a, b);
    // The multiply reads lanes 0 and 2 only, so lanes 1 and 3 are shifted down for a second one.
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

}  // namespace

void gain_ramp(int32_t *gain, size_t n, const RampSpec &t, const RampSpec &f) {
    Lanes a(t), b(f);
    size_t j = 0;
    for (; j + 4 <= n; j += 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(gain + j), _mm_srai_epi32(mullo32(a.q, b.q), 10));
        a.step();
        b.step();
    }
    alignas(16) int32_t rest[4];
    // At most three samples are left; storing through rest avoids writing past the end of gain.
    _mm_store_si128(reinterpret_cast<__m128i *>(rest), _mm_srai_epi32(mullo32(a.q, b.q), 10));
    for (size_t l = 0; j < n; ++j, ++l) gain[j] = rest[l];
}
#else
void gain_ramp(int32_t *gain, size_t n, const RampSpec &t, const RampSpec &f) { gain_ramp_portable(gain, n, t, f); }
#endif

}  // namespace aurvox::frontend
