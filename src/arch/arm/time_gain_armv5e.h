// A32 (ARMv5TE) form of the time-domain gain ramp: the same bits as
// portable::gain_ramp (dsp/time_gain_portable.h), which stays the reference.
// Included by time_gain_portable.h only.
//
// Two samples a pass, the frame words loaded and stored in pairs (LDM/STM). The
// factor of sample i is prev + (step >> 5) with step the wrapping running
// sum of inc, and each word becomes the low 32 bits of (factor * word) >> 10.
#pragma once

#include <cstdint>

namespace aurvox::armv5e {

// frame[0, n) along the ramp, n even and at least 2; returns the last factor.
inline int32_t gain_ramp_pairs(int32_t *frame, int32_t n, int32_t prev, int32_t inc) {
    int32_t *const end = frame + n;
    int32_t step = 0, g0, g1;
    asm volatile(
        "1:\n\t"
        "ldmia  %[x], {r4, r5}\n\t"
        "add    %[step], %[step], %[inc]\n\t"
        "add    %[g0], %[prev], %[step], asr #5\n\t"
        "add    %[step], %[step], %[inc]\n\t"
        "add    %[g1], %[prev], %[step], asr #5\n\t"
        "smull  r6, r7, %[g0], r4\n\t"
        "smull  r8, r9, %[g1], r5\n\t"
        "mov    r6, r6, lsr #10\n\t"
        "orr    r6, r6, r7, lsl #22\n\t"
        "mov    r8, r8, lsr #10\n\t"
        "orr    r8, r8, r9, lsl #22\n\t"
        "stmia  %[x]!, {r6, r8}\n\t"
        "cmp    %[x], %[end]\n\t"
        "bne    1b\n\t"
        : [x] "+r"(frame), [step] "+r"(step), [g0] "=&r"(g0), [g1] "=&r"(g1)
        : [prev] "r"(prev), [inc] "r"(inc), [end] "r"(end)
        : "r4", "r5", "r6", "r7", "r8", "r9", "cc", "memory");
    return g1;
}

// Pairs for an even n, the portable loop otherwise; then the hold.
inline int32_t gain_ramp(int32_t *frame, int32_t n, int32_t end, int32_t prev, int32_t inc) {
    if (n < 2 || n % 2 != 0) return portable::gain_ramp(frame, n, end, prev, inc);
    const int32_t gain = gain_ramp_pairs(frame, n, prev, inc);
    portable::gain_hold(frame, n, end, gain);
    return gain;
}

}  // namespace aurvox::armv5e
