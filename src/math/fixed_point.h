// The engine's one home for fixed-point arithmetic.
//
// Every stage calls these; no stage writes its own clamp or shift. Signed
// overflow is undefined behaviour even in C++20, so every operation that is
// meant to wrap ("plain" 32-bit arithmetic) goes through uint32_t. Right
// shifts of negative values are arithmetic (flooring) in C++20; asr() adds the
// engine's rule for shift counts of 32 and more.
//
// The saturating adds, the doubled 16 x 16 products and the normalisation
// count have a portable form (namespace portable, the reference) and, where
// the target has them as single instructions, an architecture form behind
// the same name, chosen at build time by the architecture's map
// (src/arch/arm/map.h, src/arch/x86/map.h): src/arch/arm/fixed_point_armv5e.h
// for the ARM DSP extension, src/arch/x86/fixed_point_sse2.h for x86-64. Both give the same bits for every argument;
// the tests compare them. In a constant expression the portable form is
// always taken.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

#include "arch/map.h"

#include AURVOX_FORM_HEADER(fixed_point, AURVOX_FORM_ARITHMETIC)
#if AURVOX_FORM_ARITHMETIC != AURVOX_FORM_PORTABLE
namespace aurvox {
namespace arith = AURVOX_FORM_NAMESPACE(AURVOX_FORM_ARITHMETIC);
}
#define AURVOX_ARCH_ARITHMETIC 1
#else
#define AURVOX_ARCH_ARITHMETIC 0
#endif

// Inside a function of this header: take the architecture form outside
// constant evaluation.
#if AURVOX_ARCH_ARITHMETIC
#define AURVOX_ARCH_FORM(call) \
    if (!std::is_constant_evaluated()) return arith::call
#else
#define AURVOX_ARCH_FORM(call)
#endif


namespace aurvox {

inline constexpr int32_t kMax32 = 2147483647;
inline constexpr int32_t kMin32 = -2147483647 - 1;

// Clamp to [-2^31, 2^31 - 1].
constexpr int32_t sat32(int64_t v) {
    return v > kMax32 ? kMax32 : (v < kMin32 ? kMin32 : static_cast<int32_t>(v));
}

// Clamp to [-32768, 32767]; the 32-bit form keeps 32-bit compares.
constexpr int16_t sat16(int64_t v) {
    return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}
constexpr int16_t sat16(int32_t v) {
    return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

// Wrapping conversions: keep the low bits, read them as signed (modular in C++20).
constexpr int16_t wrap16(int64_t v) { return static_cast<int16_t>(v); }
constexpr int32_t wrap32(int64_t v) { return static_cast<int32_t>(v); }

// Plain 32-bit arithmetic: results wrap modulo 2^32.
constexpr int32_t add_w(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t sub_w(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
constexpr int32_t mul_w(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
constexpr int32_t neg_w(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }

// Arithmetic right shift by n >= 0; a shift by 32 or more gives 0 or -1.
constexpr int32_t asr(int32_t x, int n) { return n >= 32 ? (x < 0 ? -1 : 0) : (x >> n); }
constexpr int64_t asr64(int64_t x, int n) { return n >= 64 ? (x < 0 ? -1 : 0) : (x >> n); }

// Left shift that keeps the low 32 bits (n in 0..31).
constexpr int32_t shl_w(int32_t x, int n) {
    return static_cast<int32_t>(static_cast<uint32_t>(x) << n);
}

// Left shifts that bring x into [2^30, 2^31) or [-2^31, -2^30).
// norm32(0) = 0, norm32(-1) = 31.
constexpr int norm32(int32_t x) {
    AURVOX_ARCH_FORM(norm32(x));
    const uint32_t u = static_cast<uint32_t>(x);
    return std::countl_zero(u ^ (u << 1)) & 31;
}

// norm32 for x != 0, where u ^ (u << 1) is never 0 and its leading-zero
// count is already below 32 (the same value, without the mask).
constexpr int norm32_nz(int32_t x) {
    AURVOX_ARCH_FORM(norm32_nz(x));
    const uint32_t u = static_cast<uint32_t>(x);
    return std::countl_zero(u ^ (u << 1));
}

// Saturating left shift for n >= 0: x * 2^n, or the 32-bit limit of x's sign.
constexpr int32_t shl_sat(int32_t x, int n) {
    if (x == 0) return 0;
    if (n <= norm32(x)) return shl_w(x, n);
    return x > 0 ? kMax32 : kMin32;
}


// 16 x 16 product of the low halves, as the 32-bit multiply-halfword does.
constexpr int32_t mul16(int32_t a, int32_t b) {
    return int32_t{static_cast<int16_t>(a)} * int32_t{static_cast<int16_t>(b)};
}

// Magnitude with saturation: |-2^31| counts as 2^31 - 1.
constexpr int32_t abs_sat(int32_t x) {
    AURVOX_ARCH_FORM(abs_sat(x));
    return x == kMin32 ? kMax32 : (x < 0 ? -x : x);
}

// x / 2 rounded half up, from a value already shifted to one extra bit.
constexpr int32_t round_half_bit(int32_t t) { return (t >> 1) + (t & 1); }

// Smaller and larger of two values.
constexpr int32_t min32(int32_t a, int32_t b) { return a < b ? a : b; }
constexpr int32_t max32(int32_t a, int32_t b) { return a > b ? a : b; }

// ---- saturating adds and products --------------------------------------------

namespace portable {

// sat32(a + b) and sat32(a - b): exact sum or difference, clamped to 32 bits.
constexpr int32_t add_sat(int32_t a, int32_t b) { return sat32(int64_t{a} + b); }
constexpr int32_t sub_sat(int32_t a, int32_t b) { return sat32(int64_t{a} - b); }

// Doubled 16 x 16 product, Q15 x Q15 -> Q31: sat32(2ab). Only
// (-32768) * (-32768) saturates, to 2^31 - 1.
constexpr int32_t mul2_sat(int16_t a, int16_t b) { return sat32(2 * (int64_t{a} * b)); }

// Accumulate a doubled product: sat32(acc + sat32(2ab)), saturating twice,
// in this order (a sum that overflows and comes back still clamps).
constexpr int32_t mac2_sat(int32_t acc, int16_t a, int16_t b) { return add_sat(acc, mul2_sat(a, b)); }

// Rounded upper half: sat32(x + 2^15) >> 16, Q31 -> Q15 rounded half up;
// values from 2^31 - 2^15 upwards give 32767 instead of wrapping to -32768.
constexpr int16_t round_hi(int32_t x) { return static_cast<int16_t>(add_sat(x, 32768) >> 16); }

}  // namespace portable

constexpr int32_t add_sat(int32_t a, int32_t b) {
    AURVOX_ARCH_FORM(add_sat(a, b));
    return portable::add_sat(a, b);
}
constexpr int32_t sub_sat(int32_t a, int32_t b) {
    AURVOX_ARCH_FORM(sub_sat(a, b));
    return portable::sub_sat(a, b);
}
constexpr int32_t mul2_sat(int16_t a, int16_t b) {
    AURVOX_ARCH_FORM(mul2_sat(a, b));
    return portable::mul2_sat(a, b);
}
constexpr int32_t mac2_sat(int32_t acc, int16_t a, int16_t b) {
    AURVOX_ARCH_FORM(mac2_sat(acc, a, b));
    return portable::mac2_sat(acc, a, b);
}
constexpr int16_t round_hi(int32_t x) {
    AURVOX_ARCH_FORM(round_hi(x));
    return portable::round_hi(x);
}

// Rounded Q15 product: (sat32(2ab) + 2^15) >> 16, saturated.
// mult_r(-32768, -32768) = 32767.
constexpr int16_t mult_r(int16_t a, int16_t b) { return round_hi(mul2_sat(a, b)); }

// ---- Q constants -------------------------------------------------------------

namespace qconst {
// Not constexpr: reaching it in a constant evaluation stops the build.
void text_is_not_a_decimal_that_fits(const char *);

consteval int32_t parse(const char *text, int q, bool round) {
    if (q < 0 || q > 31) text_is_not_a_decimal_that_fits(text);
    const char *c = text;
    const bool neg = *c == '-';
    if (neg) ++c;
    uint64_t mant = 0, scale = 1;
    bool point = false, digits = false;
    for (; *c != '\0'; ++c) {
        if (*c == '.' && !point) {
            point = true;
            continue;
        }
        if (*c < '0' || *c > '9' || mant >= 100000000u || scale >= 100000000000000000u) text_is_not_a_decimal_that_fits(text);
        mant = mant * 10 + static_cast<uint64_t>(*c - '0');
        if (point) scale *= 10;
        digits = true;
    }
    if (!digits) text_is_not_a_decimal_that_fits(text);
    // |v| 2^(q+1) = mant 2^(q+1) / scale, with mant < 10^9: fits 63 bits.
    const int64_t num = (neg ? -1 : 1) * static_cast<int64_t>(mant << (q + 1)) + (round ? static_cast<int64_t>(scale) : 0);
    const auto den = static_cast<int64_t>(2 * scale);
    const int64_t v = num >= 0 ? num / den : -((-num + den - 1) / den);  // floor(num / den)
    if (v > kMax32 || v < kMin32) text_is_not_a_decimal_that_fits(text);
    return static_cast<int32_t>(v);
}
}  // namespace qconst

// The Qn integer of a decimal constant written as text, at compile time:
// q_round<15>("0.7") = floor(0.7 * 2^15 + 1/2) = 22938 (half up), and
// q_floor<15>("0.96") = floor(0.96 * 2^15) = 31457. Text that is not a plain
// decimal (at most 9 digits), or whose value does not fit 32 bits, fails the build.
template <int Q>
consteval int32_t q_round(const char *text) { return qconst::parse(text, Q, true); }
template <int Q>
consteval int32_t q_floor(const char *text) { return qconst::parse(text, Q, false); }

}  // namespace aurvox

#undef AURVOX_ARCH_FORM
