// The engine's one home for fixed-point arithmetic.
//
// Every stage calls these; no stage writes its own clamp or shift. Signed
// overflow is undefined behaviour even in C++20, so every operation that is
// meant to wrap ("plain" 32-bit arithmetic) goes through uint32_t. Right
// shifts of negative values are arithmetic (flooring) in C++20; asr() adds the
// engine's rule for shift counts of 32 and more.
#pragma once

#include <bit>
#include <cstdint>

namespace aurvox {

inline constexpr int32_t kMax32 = 2147483647;
inline constexpr int32_t kMin32 = -2147483647 - 1;

// Clamp to [-2^31, 2^31 - 1].
constexpr int32_t sat32(int64_t v) {
    return v > kMax32 ? kMax32 : (v < kMin32 ? kMin32 : static_cast<int32_t>(v));
}

// Clamp to [-32768, 32767].
constexpr int16_t sat16(int64_t v) {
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
    const uint32_t u = static_cast<uint32_t>(x);
    return std::countl_zero(u ^ (u << 1)) & 31;
}

// Saturating left shift for n >= 0: x * 2^n, or the 32-bit limit of x's sign.
constexpr int32_t shl_sat(int32_t x, int n) {
    if (x == 0) return 0;
    if (n <= norm32(x)) return shl_w(x, n);
    return x > 0 ? kMax32 : kMin32;
}

// Rounded Q15 product: (sat32(2ab) + 2^15) >> 16, saturated.
// mult_r(-32768, -32768) = 32767.
constexpr int16_t mult_r(int16_t a, int16_t b) {
    const int32_t p = sat32(2 * (int64_t{a} * b));
    return static_cast<int16_t>(sat32(int64_t{p} + 32768) >> 16);
}

// 16 x 16 product of the low halves, as the 32-bit multiply-halfword does.
constexpr int32_t mul16(int32_t a, int32_t b) {
    return int32_t{static_cast<int16_t>(a)} * int32_t{static_cast<int16_t>(b)};
}

// Magnitude with saturation: |-2^31| counts as 2^31 - 1.
constexpr int32_t abs_sat(int32_t x) { return x == kMin32 ? kMax32 : (x < 0 ? -x : x); }

// x / 2 rounded half up, from a value already shifted to one extra bit.
constexpr int32_t round_half_bit(int32_t t) { return (t >> 1) + (t & 1); }

}  // namespace aurvox
