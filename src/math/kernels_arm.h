// ARM (A32) forms of kernel steps of kernels_internal.h, for the forms the
// compiler does not find: the same bits as the portable ones, which stay the
// reference (the tests compare the two). Included by kernels_internal.h only.
#pragma once

#include <cstdint>

namespace aurvox::arch {

// Rounded Q31 product (p + 2^30) >> 31 of p = hi 2^32 + lo, for a and b that
// are not both -2^31. The rounded value is 2 hi + bit 31 of lo + bit 30 of
// lo: the shift of lo by one puts bit 31 into the carry (added by ADC with
// the doubling of hi) and bit 30 on top, where the last ADD takes it. Three
// instructions after the SMULL, where the portable form takes four.
inline int32_t mpy32_r_unsat(int32_t a, int32_t b) {
    const int64_t p = int64_t{a} * b;
    const auto lo = static_cast<uint32_t>(p);
    const auto hi = static_cast<uint32_t>(static_cast<uint64_t>(p) >> 32);
    uint32_t r, t;
    asm("movs %[t], %[lo], lsl #1\n\t"
        "adc  %[r], %[hi], %[hi]\n\t"
        "add  %[r], %[r], %[t], lsr #31"
        : [r] "=&r"(r), [t] "=&r"(t)
        : [lo] "r"(lo), [hi] "r"(hi)
        : "cc");
    return static_cast<int32_t>(r);
}

}  // namespace aurvox::arch
