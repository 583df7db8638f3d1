// A32 (ARMv5TE) form of the amplitude stage's bin loop for a right shift
// k = 0..31: the same bits as amplitudes<false> in features.cpp, which stays
// the reference. Included by features.cpp only.
//
// Hand-allocated because the compiler, left to itself, keeps the power sum's
// upper word, the shift, the loop end and the constant 23171 on the stack.
// The shift and the constant share one register: a register-specified shift
// reads only its low byte, and SMULBT its upper half. The bin counter and the
// power sum's carries share another: the count runs up from -n in the upper
// half (the loop ends on its carry out), the carries add into the lower half
// (at most n < 2^16 of them), so that the block needs 13 registers with its
// six scratch ones and builds with a frame pointer kept (-O0) as well. The rounding of the root to its upper half is
// a plain add: x = p / 2 < 2^30, so the root stays below 2^30.5 + its small
// error and s2 >> h + 2^15 cannot reach 2^31 (the portable form's
// saturating add never saturates there).
#pragma once

#include <cstdint>

namespace aurvox::arch {

// 1 <= n < 2^16 bins from spectrum (re, im words) into amp; the bin powers are added
// to (*sum_lo, *sum_hi). rows is kSqrtSeedRows.
inline void amplitude_bins_shr(const int32_t *spectrum, int16_t *amp, int32_t n, int32_t k, const int32_t *rows,
                               uint32_t *sum_lo, uint32_t *sum_hi) {
    uint32_t lo = *sum_lo;
    // -n in the upper half, no carries yet; n < 2^16 bins.
    uint32_t count_carries = (0u - static_cast<uint32_t>(n)) << 16;
    const uint32_t scale_shift = (23171u << 16) | static_cast<uint32_t>(k);
    const int32_t *row0 = rows;
    asm volatile(
        "sub    %[rows], %[rows], #512\n\t"   // row of interval i at rows + 16 (i - 32)
        "1:\n\t"
        "ldmia  %[s]!, {r4, r5}\n\t"          // re, im
        "qadd   r4, r4, %[half]\n\t"          // rounded upper halves, saturating
        "qadd   r5, r5, %[half]\n\t"
        "smultt r4, r4, r4\n\t"
        "smultt r5, r5, r5\n\t"
        "qadd   r4, r4, r4\n\t"               // sat(2 r^2)
        "qdadd  r4, r4, r5\n\t"               // p = sat(sat(2 r^2) + sat(2 m^2)) >= 0, Q31
        "adds   %[lo], %[lo], r4\n\t"
        "adc    %[nc], %[nc], #0\n\t"         // frame power sum: its carries
        "movs   r4, r4, asr #1\n\t"           // x = p / 2
        "beq    2f\n\t"                       // x = 0: root 0
        "eor    r5, r4, r4, lsl #1\n\t"
        "clz    r5, r5\n\t"
        "bic    r5, r5, #1\n\t"               // even normalisation shift (x > 0: below 32)
        "mov    r4, r4, lsl r5\n\t"           // xn in [2^29, 2^31)
        "mov    r6, r4, asr #24\n\t"          // interval 32..127
        "add    r6, %[rows], r6, lsl #4\n\t"
        "ldmia  r6, {r6, r7, r8}\n\t"         // s0, c, s0^2 (rounded)
        "qsub   r8, r4, r8\n\t"
        "smull  r9, r8, r7, r8\n\t"           // c (xn - s0^2)
        "movs   r9, r9, lsl #1\n\t"           // rounded Q31: 2 hi + bit 31 + bit 30 of lo
        "adc    r8, r8, r8\n\t"
        "add    r8, r8, r9, lsr #31\n\t"
        "qadd   r6, r6, r8\n\t"               // s1
        "smull  r9, r8, r6, r6\n\t"
        "movs   r9, r9, lsl #1\n\t"
        "adc    r8, r8, r8\n\t"
        "add    r8, r8, r9, lsr #31\n\t"      // s1^2 rounded
        "qsub   r8, r4, r8\n\t"
        "smull  r9, r4, r7, r8\n\t"           // c (xn - s1^2)
        "movs   r9, r9, lsl #1\n\t"
        "adc    r4, r4, r4\n\t"
        "add    r4, r4, r9, lsr #31\n\t"
        "qadd   r6, r6, r4\n\t"               // s2
        "mov    r5, r5, lsr #1\n\t"
        "mov    r4, r6, asr r5\n\t"           // root = s2 >> (shift / 2)
        "add    r4, r4, #32768\n\t"
        "mov    r4, r4, asr #16\n\t"          // its rounded upper half
        "2:\n\t"
        "smulbt r4, r4, %[ks]\n\t"            // * 23171 (1/sqrt(2), Q15)
        "mov    r4, r4, asr %[ks]\n\t"        // >> k
        "cmp    r4, %[half]\n\t"
        "subge  r4, %[half], #1\n\t"          // at most 32767 (the value is >= 0)
        "strh   r4, [%[a]], #2\n\t"
        "adds   %[nc], %[nc], #0x10000\n\t"   // carry out after the last bin
        "bcc    1b\n\t"
        : [s] "+r"(spectrum), [a] "+r"(amp), [nc] "+r"(count_carries), [lo] "+r"(lo), [rows] "+r"(row0)
        : [ks] "r"(scale_shift), [half] "r"(32768)
        : "r4", "r5", "r6", "r7", "r8", "r9", "cc", "memory");
    *sum_lo = lo;
    *sum_hi += count_carries;  // the count is back at 0: the carries alone
}

}  // namespace aurvox::arch

