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
    asm goto(
        "ldr    r4, [%[b]]\n\t"
        "ldr    r5, [%[b], #4]\n\t"
        "smull  r6, r7, r4, %[f]\n\t"
        "smull  r4, ip, r5, %[f]\n\t"
        "mov    r6, r6, lsr #10\n\t"
        "orr    r6, r6, r7, lsl #22\n\t"      // bits 10..41 of the first product
        "mov    r4, r4, lsr #10\n\t"
        "orr    r4, r4, ip, lsl #22\n\t"
        "cmp    r7, r6, asr #22\n\t"
        "cmpeq  ip, r4, asr #22\n\t"
        "bne    %l[out_of_range]\n\t"
        "str    r6, [%[b]]\n\t"
        "str    r4, [%[b], #4]\n\t"
        :
        : [b] "r"(bin), [f] "r"(factor)
        : "r4", "r5", "r6", "r7", "ip", "cc", "memory"
        : out_of_range);
    return true;
out_of_range:
    return false;
}

}  // namespace aurvox::arch
