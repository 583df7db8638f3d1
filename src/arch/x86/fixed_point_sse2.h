// x86-64 forms of the saturating primitives of fixed_point.h (scalar: the
// x86-64 baseline, whose suffix is sse2 here as for the other baseline
// forms). The portable
// forms widen to 64 bits and clamp with two compares, which GCC turns into
// branches; here the 32-bit operation's overflow flag picks the limit with
// one conditional move. Included by fixed_point.h only; the portable forms
// stay the reference and give the same bits.
#pragma once

#include <bit>
#include <cstdint>

namespace aurvox::sse2 {

// The limit an overflowing sum or difference with first operand a clamps to:
// on overflow the exact result has a's sign (b has it too for a sum, the
// opposite one for a difference), so a >= 0 gives 2^31 - 1, a < 0 gives -2^31.
inline int32_t limit_of(int32_t a) { return (a >> 31) ^ 2147483647; }

inline int32_t add_sat(int32_t a, int32_t b) {
    int32_t r;
    return __builtin_add_overflow(a, b, &r) ? limit_of(a) : r;
}
inline int32_t sub_sat(int32_t a, int32_t b) {
    int32_t r;
    return __builtin_sub_overflow(a, b, &r) ? limit_of(a) : r;
}

// 2ab with |ab| <= 2^30: only (-32768)^2 doubles past 2^31 - 1.
inline int32_t mul2_sat(int16_t a, int16_t b) {
    const int32_t p = int32_t{a} * b;
    int32_t r;
    return __builtin_add_overflow(p, p, &r) ? 2147483647 : r;
}

inline int32_t mac2_sat(int32_t acc, int16_t a, int16_t b) { return add_sat(acc, mul2_sat(a, b)); }

// x + 2^15 overflows only upwards.
inline int16_t round_hi(int32_t x) {
    int32_t r;
    return static_cast<int16_t>((__builtin_add_overflow(x, 32768, &r) ? 2147483647 : r) >> 16);
}

inline int norm32(int32_t x) {
    const uint32_t u = static_cast<uint32_t>(x);
    return std::countl_zero(u ^ (u << 1)) & 31;
}
inline int norm32_nz(int32_t x) {
    const uint32_t u = static_cast<uint32_t>(x);
    return std::countl_zero(u ^ (u << 1));
}

// |x| as (x XOR sign) - sign, with -2^31 (the one value whose magnitude
// wraps) taken to 2^31 - 1.
inline int32_t abs_sat(int32_t x) {
    const int32_t sign = x >> 31;
    return sub_sat(x ^ sign, sign);
}

}  // namespace aurvox::sse2
