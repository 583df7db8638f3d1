// A32 (ARMv5TE) form of the band analysis' per-band smoothing factor: the
// same bits as band_alpha in stages_internal.h, which stays the reference.
// Included by vad_noise.cpp only.
#pragma once

#include <cstdint>

namespace aurvox::arch {

// The usual case of band_alpha (stages_internal.h) in two blocks: the two
// doubled squares, the positive division with q = 15 (its steps as in
// divide_pos_steps: table seed, two Newton steps, the product, the downward
// scaling (p >> 32) >> (kn - kd + 14)) and the rounded product with scale.
// For 0 <= scale < 32000 (the caller's test) and 0 <= q < 33536 the product
// q scale + 2^14 stays below 2^31 and the result below 32768, so neither the
// 64-bit form nor the clamp is needed. Returns false (the general form is
// needed) when num <= 0, den <= 0 (den wrapped) or q >= 33536. tab_minus_512 is the
// address of Aurvox_AGC_tab_invQ30 less 512 bytes: the normalised divisor's
// bits 23..30 (128..255) index it directly.
inline bool band_alpha_usual(int32_t a, int32_t b, int32_t scale, uintptr_t tab_minus_512, int32_t *alpha) {
    int32_t k, t, y, lo, hi;
    // a and b are taken over by den and num once the difference is formed.
    asm("sub    %[t], %[a], %[b]\n\t"
        "smulbb %[b], %[b], %[b]\n\t"
        "qadd   %[b], %[b], %[b]\n\t"            // num = sat(2 b^2)
        "smulbb %[a], %[t], %[t]\n\t"            // (a - b) wrapped to 16 bits, squared
        "qadd   %[a], %[a], %[a]\n\t"
        "add    %[a], %[a], %[b]\n\t"            // den = sat(2 d^2) + num, wrapping
        : [t] "=&r"(t), [a] "+r"(a), [b] "+r"(b));
    // The tests stay outside the blocks (a branch out of a block hides its
    // length from the compiler, which then misplaces its constant pools).
    if (__builtin_expect(b <= 0 || a <= 0, 0)) return false;
    asm("eor    %[k], %[a], %[a], lsl #1\n\t"
        "clz    %[k], %[k]\n\t"
        "mov    %[a], %[a], lsl %[k]\n\t"        // dn
        "eor    %[t], %[b], %[b], lsl #1\n\t"
        "clz    %[t], %[t]\n\t"
        "mov    %[b], %[b], lsl %[t]\n\t"        // nn
        "sub    %[k], %[t], %[k]\n\t"
        "add    %[k], %[k], #14\n\t"             // kn - kd + 14 = -s - 1 (den >= num: kn >= kd)
        "mov    %[y], %[a], lsr #23\n\t"
        "ldr    %[y], [%[tab], %[y], lsl #2]\n\t"  // seed
        "smull  %[lo], %[hi], %[a], %[y]\n\t"
        "mov    %[lo], %[lo], lsr #23\n\t"
        "orr    %[lo], %[lo], %[hi], lsl #9\n\t"
        "smull  %[hi], %[t], %[lo], %[y]\n\t"
        "mov    %[t], %[t], asr #6\n\t"
        "qsub   %[y], %[y], %[t]\n\t"
        "smull  %[lo], %[hi], %[a], %[y]\n\t"
        "mov    %[lo], %[lo], lsr #24\n\t"
        "orr    %[lo], %[lo], %[hi], lsl #8\n\t"
        "smull  %[hi], %[t], %[lo], %[y]\n\t"
        "mov    %[t], %[t], asr #5\n\t"
        "qsub   %[y], %[y], %[t]\n\t"            // Q31 reciprocal
        "smull  %[lo], %[hi], %[b], %[y]\n\t"
        "mov    %[t], %[hi], asr %[k]\n\t"       // q, Q15
        : [k] "=&r"(k), [t] "=&r"(t), [y] "=&r"(y), [lo] "=&r"(lo), [hi] "=&r"(hi), [a] "+r"(a), [b] "+r"(b)
        : [tab] "r"(tab_minus_512));
    if (__builtin_expect(static_cast<uint32_t>(t) >= 33536u, 0)) return false;
    *alpha = (t * scale + 16384) >> 15;  // below 2^31: no wrap
    return true;
}

// The noise-to-band ratio wrap16(divide_q_pos(n, d, 10)) for 1 <= n < d <=
// 32767, in one block: the steps of divide_pos_steps with q = 10. With
// d > n the counts give kd <= kn, so the scaling is always downwards, by
// kn - kd + 20 (the upper word shifted by kn - kd + 19), and the result is
// at most 1025: its 16-bit wrap changes nothing. No test, no branch.
inline int32_t ratio_q10_below(int32_t n, int32_t d, uintptr_t tab_minus_512) {
    int32_t k, t, y, lo, hi;
    asm("eor    %[k], %[d], %[d], lsl #1\n\t"
        "clz    %[k], %[k]\n\t"
        "mov    %[d], %[d], lsl %[k]\n\t"        // dn
        "eor    %[t], %[n], %[n], lsl #1\n\t"
        "clz    %[t], %[t]\n\t"
        "mov    %[n], %[n], lsl %[t]\n\t"        // nn
        "sub    %[k], %[t], %[k]\n\t"
        "add    %[k], %[k], #19\n\t"             // kn - kd + 19
        "mov    %[y], %[d], lsr #23\n\t"
        "ldr    %[y], [%[tab], %[y], lsl #2]\n\t"  // seed
        "smull  %[lo], %[hi], %[d], %[y]\n\t"
        "mov    %[lo], %[lo], lsr #23\n\t"
        "orr    %[lo], %[lo], %[hi], lsl #9\n\t"
        "smull  %[hi], %[t], %[lo], %[y]\n\t"
        "mov    %[t], %[t], asr #6\n\t"
        "qsub   %[y], %[y], %[t]\n\t"
        "smull  %[lo], %[hi], %[d], %[y]\n\t"
        "mov    %[lo], %[lo], lsr #24\n\t"
        "orr    %[lo], %[lo], %[hi], lsl #8\n\t"
        "smull  %[hi], %[t], %[lo], %[y]\n\t"
        "mov    %[t], %[t], asr #5\n\t"
        "qsub   %[y], %[y], %[t]\n\t"            // Q31 reciprocal
        "smull  %[lo], %[hi], %[n], %[y]\n\t"
        "mov    %[t], %[hi], asr %[k]\n\t"       // ratio, Q10
        : [k] "=&r"(k), [t] "=&r"(t), [y] "=&r"(y), [lo] "=&r"(lo), [hi] "=&r"(hi), [n] "+r"(n), [d] "+r"(d)
        : [tab] "r"(tab_minus_512));
    return t;
}

}  // namespace aurvox::arch
