// ARMv5TE (DSP extension) forms of the saturating primitives of
// fixed_point.h: one instruction each where the portable form takes a 64-bit
// sum and two compares. Included by fixed_point.h only; the portable forms
// stay the reference and give the same bits.
#pragma once

#include <arm_acle.h>
#include <bit>
#include <cstdint>

namespace aurvox::armv5e {

inline int32_t add_sat(int32_t a, int32_t b) { return __qadd(a, b); }
inline int32_t sub_sat(int32_t a, int32_t b) { return __qsub(a, b); }

// MUL then QADD of the product with itself (the only product that doubles
// past 2^31 - 1 is (-32768)^2).
inline int32_t mul2_sat(int16_t a, int16_t b) { return __qdbl(int32_t{a} * b); }

// QDADD does sat(acc + sat(2p)) in one instruction; the compiler does not
// form it from the intrinsics, so it is written out.
inline int32_t mac2_sat(int32_t acc, int16_t a, int16_t b) {
    int32_t r;
    asm("qdadd %0, %1, %2" : "=r"(r) : "r"(acc), "r"(int32_t{a} * b));
    return r;
}

inline int16_t round_hi(int32_t x) { return static_cast<int16_t>(__qadd(x, 32768) >> 16); }

// CLZ of 0 is 32 on ARM, so the count needs no test for 0 (the compiler
// keeps one for the portable std::countl_zero form).
inline int norm32(int32_t x) {
    const uint32_t u = static_cast<uint32_t>(x);
    if (__builtin_constant_p(u)) return std::countl_zero(u ^ (u << 1)) & 31;  // folded
    uint32_t n;
    asm("clz %0, %1" : "=r"(n) : "r"(u ^ (u << 1)));
    return static_cast<int>(n & 31);
}

// For x != 0: the count is below 32 and needs no mask.
inline int norm32_nz(int32_t x) {
    const uint32_t u = static_cast<uint32_t>(x);
    if (__builtin_constant_p(u)) return std::countl_zero(u ^ (u << 1));  // folded
    uint32_t n;
    asm("clz %0, %1" : "=r"(n) : "r"(u ^ (u << 1)));
    return static_cast<int>(n);
}

// |x| as (x XOR sign) - sign, saturated: -2^31 gives 2^31 - 1, without a branch.
inline int32_t abs_sat(int32_t x) {
    const int32_t sign = x >> 31;
    return __qsub(x ^ sign, sign);
}

}  // namespace aurvox::armv5e
