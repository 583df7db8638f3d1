// A32 (ARMv5TE) form of the overlap-add's usual geometry: the same bits as
// portable::overlap_add (dsp/overlap_portable.h), which stays the reference.
// Included by overlap_portable.h only.
//
// Two samples a pass, with the frame words and the tail moved in pairs by
// LDM/STM (the compiler loads and stores them one at a time). Each windowed word is ((p >> 13) + 1) >> 1 of the wrapping
// 32-bit product p, as the portable form computes it.
#pragma once

#include <cstdint>

namespace aurvox::armv5e {

// Two words of the synthesis frame times the window, rounded: ((x w) >> 13 + 1) >> 1
// of the wrapping product, in r8, r9 (the frame words are loaded, not stepped past).
#define AURVOX_ARM_WINDOW_PAIR \
    "ldmia  %[x], {r4, r5}\n\t" \
    "ldrsh  r6, [%[w]], #2\n\t" \
    "ldrsh  r7, [%[w]], #2\n\t" \
    "mul    r8, r4, r6\n\t" \
    "mul    r9, r5, r7\n\t" \
    "mov    r8, r8, asr #13\n\t" \
    "add    r8, r8, #1\n\t" \
    "mov    r8, r8, asr #1\n\t" \
    "mov    r9, r9, asr #13\n\t" \
    "add    r9, r9, #1\n\t" \
    "mov    r9, r9, asr #1\n\t"

// work[0, f) = sat(windowed work + tail), then tail = work[f, 2f) = windowed
// work; f even and at least 2, w the window of 2f samples.
inline void overlap_add_halves(int32_t *work, const int16_t *w, int32_t *tail, int32_t f) {
    int32_t *const mid = work + f;
    int32_t *const end = work + 2 * f;
    int32_t *t_in = tail;
    int32_t *t_out = tail;
    asm volatile(
        "1:\n\t"
        AURVOX_ARM_WINDOW_PAIR
        "ldmia  %[ti]!, {r4, r5}\n\t"
        "qadd   r8, r8, r4\n\t"               // overlap-add with the kept tail
        "qadd   r9, r9, r5\n\t"
        "stmia  %[x]!, {r8, r9}\n\t"
        "cmp    %[x], %[mid]\n\t"
        "bne    1b\n\t"
        "2:\n\t"
        AURVOX_ARM_WINDOW_PAIR
        "stmia  %[x]!, {r8, r9}\n\t"
        "stmia  %[to]!, {r8, r9}\n\t"         // the next frame's tail
        "cmp    %[x], %[end]\n\t"
        "bne    2b\n\t"
        : [x] "+r"(work), [w] "+r"(w), [ti] "+r"(t_in), [to] "+r"(t_out)
        : [mid] "r"(mid), [end] "r"(end)
        : "r4", "r5", "r6", "r7", "r8", "r9", "cc", "memory");
}

#undef AURVOX_ARM_WINDOW_PAIR

// Pairs for an even f, the portable loops otherwise.
__attribute__((always_inline)) inline void overlap_add(int32_t *work, const int16_t *w, int32_t *tail, int32_t f) {
    if (f % 2 == 0) {
        overlap_add_halves(work, w, tail, f);
        return;
    }
    portable::overlap_add(work, w, tail, f);
}

}  // namespace aurvox::armv5e
