// A32 (ARMv5TE) form of the frequency gain's bin step: the same bits as
// apply_q10_bin in freq_gain.cpp, which stays the reference. Included by
// freq_gain.cpp only.
//
// The compiler turns the two range tests into a branch each and keeps the
// loads and stores apart; here both products are tested with one compare
// each (r >> 22 equals the upper word exactly when the product lies in
// -2^41 .. 2^41 - 1) and stored together, conditionally. A bin with a
// product outside that range is left as it is and the caller saturates it.
#pragma once

#include <cstdint>

namespace aurvox::arch {

// bin[0], bin[1] = (bin * factor) >> 10 when neither product is out of
// range; returns whether they were stored.
inline bool apply_q10_bin(int32_t *bin, int32_t factor) {
    const int32_t x0 = bin[0], x1 = bin[1];
    int32_t r0, h0, r1, h1;
    asm("smull  %[r0], %[h0], %[x0], %[f]\n\t"
        "smull  %[r1], %[h1], %[x1], %[f]\n\t"
        "mov    %[r0], %[r0], lsr #10\n\t"
        "orr    %[r0], %[r0], %[h0], lsl #22\n\t"      // bits 10..41 of the first product
        "mov    %[r1], %[r1], lsr #10\n\t"
        "orr    %[r1], %[r1], %[h1], lsl #22\n\t"
        : [r0] "=&r"(r0), [h0] "=&r"(h0), [r1] "=&r"(r1), [h1] "=&r"(h1)
        : [x0] "r"(x0), [x1] "r"(x1), [f] "r"(factor));
    // The test stays outside the block (a branch out of a block hides its
    // length from the compiler, which then misplaces its constant pools).
    if (__builtin_expect(h0 != (r0 >> 22) || h1 != (r1 >> 22), 0)) return false;
    bin[0] = r0;
    bin[1] = r1;
    return true;
}

}  // namespace aurvox::arch
