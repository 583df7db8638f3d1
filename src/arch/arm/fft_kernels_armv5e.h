// ARM (A32, ARMv5TE) forms of the FFT's inner kernels: the same bits as the
// portable ones.
#pragma once

namespace aurvox::fft {

// The head of the inverse stage loops, with and without the final rounding:
// the first twiddle pair, the loop label, the rotations of slots 2, 3 and 1
// and the load of slot 0. It leaves s13/d13 in (r6, r9) / (r7, lr), the
// rotated slot 1 in (r10, t) and a0 in (r4, r5).
#define AURVOX_ARM_INVERSE_ROTATIONS \
    "ldmia %[w]!, {r6, r7}\n\t"              /* c1, s1 of k = 1 */ \
    "1:\n\t" \
    "ldm   %[p2], {r4, r5}\n\t"              /* a1 (slot 2) */ \
    "smull r8, r9, r5, r6\n\t" \
    "smlal r8, r9, r4, r7\n\t"               /* r9 = t1i */ \
    "rsb   r5, r5, #0\n\t" \
    "smull r8, r6, r4, r6\n\t" \
    "smlal r8, r6, r5, r7\n\t"               /* r6 = t1r */ \
    "ldr   r4, [%[p2], #%c[off]]\n\t"        /* a3 (slot 3) */ \
    "ldr   r5, [%[p2], #%c[off]+4]\n\t" \
    "ldmia %[w]!, {r7, r10}\n\t"             /* c3, s3 */ \
    "smull r8, lr, r5, r7\n\t" \
    "smlal r8, lr, r4, r10\n\t"              /* lr = t3i */ \
    "rsb   r5, r5, #0\n\t" \
    "smull r8, r7, r4, r7\n\t" \
    "smlal r8, r7, r5, r10\n\t"              /* r7 = t3r */ \
    "add   r6, r6, r7\n\t"                   /* s13r */ \
    "sub   r7, r6, r7, lsl #1\n\t"           /* d13r */ \
    "add   r9, r9, lr\n\t"                   /* s13i */ \
    "sub   lr, r9, lr, lsl #1\n\t"           /* d13i */ \
    "ldr   r4, [%[p0], #%c[off]]\n\t"        /* a2 (slot 1) */ \
    "ldr   r5, [%[p0], #%c[off]+4]\n\t" \
    "ldmia %[w]!, {r10, ip}\n\t"             /* c2, s2 */ \
    "smull r8, %[t], r5, r10\n\t" \
    "smlal r8, %[t], r4, ip\n\t"             /* t = t2i */ \
    "rsb   r5, r5, #0\n\t" \
    "smull r8, r10, r4, r10\n\t" \
    "smlal r8, r10, r5, ip\n\t"              /* r10 = t2r */ \
    "ldm   %[p0], {r4, r5}\n\t"              /* a0 */

// The twiddled butterflies of one block, bfly4_tw_run_portable: 48
// instructions a butterfly where a call per butterfly took 58 (address sums
// for every slot, five twiddle loads, a loop kept by the compiler).
// Hand-allocated because the compiler, left to itself, starts all twelve
// long multiplies at once and spills twiddles and partial sums to the stack.
// Slots 0 and 2 have pointers that the stores step on (stmia !), slots 1 and
// 3 are reached by immediate offsets from them; a twiddle row is three ldm
// with writeback, in the order the rotations use it, and the loop ends at the
// stage's row whose first cosine is 0 (row M, past the rows the stage uses),
// so no end pointer is kept. The order keeps the live values inside r4-r10,
// ip, lr and one spare register:
// a1 and a3 are rotated and combined into s13, d13, then a2 is rotated, a0
// joins, and the outputs are stored. Each rotation is smull + smlal into (lo
// = r8, hi): the high word is the floor of the rotated value / 4. ARMv5
// wants smull's two destinations to differ from each other and from its
// first operand; the second product of each rotation writes its high word
// over the cos register, which is only the second (unrestricted) operand
// there.
template <bool Inverse, int M>
inline void bfly4_tw_run(int32_t *p0, const int32_t *w) {
    static_assert(M >= 2 && M <= 128, "a stage of 2 .. 128 sub-transform points");
    int32_t *p2 = p0 + 4 * M;
    int32_t spare;
    if (Inverse) {
        // rotation x (c + j s): im = hi(xi c + xr s) first, then re = hi(xr c - xi s).
        asm volatile(
            AURVOX_ARM_INVERSE_ROTATIONS
            "add   r8, r10, r4, asr #2\n\t"       // s02r
            "rsb   r10, r10, r4, asr #2\n\t"      // d02r
            "add   r4, %[t], r5, asr #2\n\t"      // s02i
            "rsb   ip, %[t], r5, asr #2\n\t"      // d02i
            "add   r5, r8, r6\n\t"                // y0 = s02 + s13 in (r5, r6)
            "sub   r8, r8, r6\n\t"                // y2 = s02 - s13 in (r8, r9)
            "add   r6, r4, r9\n\t"
            "sub   r9, r4, r9\n\t"
            "stmia %[p0]!, {r5, r6}\n\t"
            "stmia %[p2]!, {r8, r9}\n\t"
            "sub   r4, r10, lr\n\t"               // y1 = d02 + j d13 in (r4, r6)
            "add   r6, ip, r7\n\t"
            "add   r8, r10, lr\n\t"               // y3 = d02 - j d13 in (r8, r9)
            "sub   r9, ip, r7\n\t"
            "str   r4, [%[p0], #%c[off]-8]\n\t"
            "str   r6, [%[p0], #%c[off]-4]\n\t"
            "str   r8, [%[p2], #%c[off]-8]\n\t"
            "str   r9, [%[p2], #%c[off]-4]\n\t"
            "ldmia %[w]!, {r6, r7}\n\t"          // next row: c1, s1
            "cmp   r6, #0\n\t"
            "bne   1b"
            : [p0] "+&r"(p0), [p2] "+&r"(p2), [w] "+&r"(w), [t] "=&r"(spare)
            : [off] "n"(8 * M)
            : "r4", "r5", "r6", "r7", "r8", "r9", "r10", "ip", "lr", "cc", "memory");
    } else {
        // rotation x (c - j s): re = hi(xr c + xi s) first, then im = hi(xi c - xr s).
        asm volatile(
            "ldmia %[w]!, {r6, r7}\n\t"          // c1, s1 of k = 1
            "1:\n\t"
            "ldm   %[p2], {r4, r5}\n\t"           // a1 (slot 2)
            "smull r8, r9, r4, r6\n\t"
            "smlal r8, r9, r5, r7\n\t"            // r9 = t1r
            "rsb   r4, r4, #0\n\t"
            "smull r8, r6, r5, r6\n\t"
            "smlal r8, r6, r4, r7\n\t"            // r6 = t1i
            "ldr   r4, [%[p2], #%c[off]]\n\t"     // a3 (slot 3)
            "ldr   r5, [%[p2], #%c[off]+4]\n\t"
            "ldmia %[w]!, {r7, r10}\n\t"         // c3, s3
            "smull r8, lr, r4, r7\n\t"
            "smlal r8, lr, r5, r10\n\t"           // lr = t3r
            "rsb   r4, r4, #0\n\t"
            "smull r8, r7, r5, r7\n\t"
            "smlal r8, r7, r4, r10\n\t"           // r7 = t3i
            "add   r9, r9, lr\n\t"                // s13r
            "sub   lr, r9, lr, lsl #1\n\t"        // d13r
            "add   r6, r6, r7\n\t"                // s13i
            "sub   r7, r6, r7, lsl #1\n\t"        // d13i
            "ldr   r4, [%[p0], #%c[off]]\n\t"     // a2 (slot 1)
            "ldr   r5, [%[p0], #%c[off]+4]\n\t"
            "ldmia %[w]!, {r10, ip}\n\t"          // c2, s2
            "smull r8, %[t], r4, r10\n\t"
            "smlal r8, %[t], r5, ip\n\t"          // t = t2r
            "rsb   r4, r4, #0\n\t"
            "smull r8, r10, r5, r10\n\t"
            "smlal r8, r10, r4, ip\n\t"           // r10 = t2i
            "ldm   %[p0], {r4, r5}\n\t"           // a0
            "add   r8, %[t], r4, asr #2\n\t"      // s02r
            "rsb   ip, %[t], r4, asr #2\n\t"      // d02r
            "add   r4, r10, r5, asr #2\n\t"       // s02i
            "rsb   r10, r10, r5, asr #2\n\t"      // d02i
            "add   r5, r8, r9\n\t"                // y0 = s02 + s13 in (r5, r6)
            "sub   r8, r8, r9\n\t"                // y2 = s02 - s13 in (r8, r9)
            "sub   r9, r4, r6\n\t"
            "add   r6, r4, r6\n\t"
            "stmia %[p0]!, {r5, r6}\n\t"
            "stmia %[p2]!, {r8, r9}\n\t"
            "add   r4, ip, r7\n\t"                // y1 = d02 - j d13 in (r4, r6)
            "sub   r6, r10, lr\n\t"
            "sub   r8, ip, r7\n\t"                // y3 = d02 + j d13 in (r8, r9)
            "add   r9, r10, lr\n\t"
            "str   r4, [%[p0], #%c[off]-8]\n\t"
            "str   r6, [%[p0], #%c[off]-4]\n\t"
            "str   r8, [%[p2], #%c[off]-8]\n\t"
            "str   r9, [%[p2], #%c[off]-4]\n\t"
            "ldmia %[w]!, {r6, r7}\n\t"          // next row: c1, s1
            "cmp   r6, #0\n\t"
            "bne   1b"
            : [p0] "+&r"(p0), [p2] "+&r"(p2), [w] "+&r"(w), [t] "=&r"(spare)
            : [off] "n"(8 * M)
            : "r4", "r5", "r6", "r7", "r8", "r9", "r10", "ip", "lr", "cc", "memory");
    }
}

// The inverse loop fused with the rounding shift, bfly4_tw_run_round_portable:
// 61 instructions a butterfly against 48 plus the 25 that the rounding loop
// spends on its eight words. The 8 joins a0 / 4, which every output holds
// once with a plus sign (the sums wrap, so where it is added does not
// matter); the shift count is read from the stack once the first outputs
// have freed a register (the block pushes it itself: a memory operand can
// cost a register for its address at -O0, and the block uses 13 already).
template <int M>
inline void bfly4_tw_run_round(int32_t *p0, const int32_t *w, int sh) {
    static_assert(M >= 2 && M <= 128, "a stage of 2 .. 128 sub-transform points");
    int32_t *p2 = p0 + 4 * M;
    int32_t spare = sh;
    asm volatile(
        "str   %[t], [sp, #-8]!\n\t"          // the shift, below the stack (8-byte aligned)
        AURVOX_ARM_INVERSE_ROTATIONS
        "mov   r4, r4, asr #2\n\t"
        "add   r4, r4, #8\n\t"                // a0r / 4 + 8
        "mov   r5, r5, asr #2\n\t"
        "add   r5, r5, #8\n\t"
        "add   r8, r10, r4\n\t"               // s02r
        "rsb   r10, r10, r4\n\t"              // d02r
        "add   r4, %[t], r5\n\t"              // s02i
        "rsb   ip, %[t], r5\n\t"              // d02i
        "add   r5, r8, r6\n\t"                // y0 = s02 + s13 in (r5, r6)
        "sub   r8, r8, r6\n\t"                // y2 = s02 - s13 in (r8, r9)
        "add   r6, r4, r9\n\t"
        "sub   r9, r4, r9\n\t"
        "ldr   r4, [sp]\n\t"
        "mov   r5, r5, asr r4\n\t"
        "mov   r6, r6, asr r4\n\t"
        "mov   r8, r8, asr r4\n\t"
        "mov   r9, r9, asr r4\n\t"
        "stmia %[p0]!, {r5, r6}\n\t"
        "stmia %[p2]!, {r8, r9}\n\t"
        "sub   r5, r10, lr\n\t"               // y1 = d02 + j d13 in (r5, r6)
        "add   r6, ip, r7\n\t"
        "add   r8, r10, lr\n\t"               // y3 = d02 - j d13 in (r8, r9)
        "sub   r9, ip, r7\n\t"
        "mov   r5, r5, asr r4\n\t"
        "mov   r6, r6, asr r4\n\t"
        "mov   r8, r8, asr r4\n\t"
        "mov   r9, r9, asr r4\n\t"
        "str   r5, [%[p0], #%c[off]-8]\n\t"
        "str   r6, [%[p0], #%c[off]-4]\n\t"
        "str   r8, [%[p2], #%c[off]-8]\n\t"
        "str   r9, [%[p2], #%c[off]-4]\n\t"
        "ldmia %[w]!, {r6, r7}\n\t"          // next row: c1, s1
        "cmp   r6, #0\n\t"
        "bne   1b\n\t"
        "add   sp, sp, #8"
        : [p0] "+&r"(p0), [p2] "+&r"(p2), [w] "+&r"(w), [t] "+&r"(spare)
        : [off] "n"(8 * M)
        : "r4", "r5", "r6", "r7", "r8", "r9", "r10", "ip", "lr", "cc", "memory");
}

// The untwiddled butterfly, bfly4_plain_portable: 39 instructions where the
// compiler's code takes about 55. a1 and a3 give s13 and d13 first, then a0
// and a2 (loaded into ip, lr once the slot addresses are no longer needed).
template <bool Inverse>
inline void bfly4_plain(int32_t *p0, int off) {
    const int off_bytes = 4 * off;
    if (Inverse) {
        asm volatile(
        "add   ip, %[p], %[o], lsl #1\n\t"  // ip = a1
        "ldm   ip, {r4, r5}\n\t"
        "add   lr, ip, %[o]\n\t"            // lr = a3
        "ldm   lr, {r6, r7}\n\t"
        "add   r8, r4, r6\n\t"              // s13r
        "sub   r4, r4, r6\n\t"              // d13r
        "add   r9, r5, r7\n\t"              // s13i
        "sub   r5, r5, r7\n\t"              // d13i
        "ldm   %[p], {r6, r7}\n\t"          // a0
        "add   r10, %[p], %[o]\n\t"         // r10 = a2
        "ldm   r10, {ip, lr}\n\t"
        "add   r6, r6, ip\n\t"              // s02r
        "sub   ip, r6, ip, lsl #1\n\t"      // d02r
        "add   r7, r7, lr\n\t"              // s02i
        "sub   lr, r7, lr, lsl #1\n\t"      // d02i
        "add   r6, r6, r8\n\t"              // 4 y0 = s02 + s13
        "sub   r8, r6, r8, lsl #1\n\t"      // 4 y2 = s02 - s13
        "add   r7, r7, r9\n\t"
        "sub   r9, r7, r9, lsl #1\n\t"
        "mov   r6, r6, asr #2\n\t"
        "mov   r7, r7, asr #2\n\t"
        "mov   r8, r8, asr #2\n\t"
        "mov   r9, r9, asr #2\n\t"
        "stm   %[p], {r6, r7}\n\t"
        "add   r6, %[p], %[o], lsl #1\n\t"
        "stm   r6, {r8, r9}\n\t"
        "sub   r6, ip, r5\n\t"              // 4 y1 = d02 + j d13
        "add   r7, lr, r4\n\t"
        "add   r8, ip, r5\n\t"              // 4 y3 = d02 - j d13
        "sub   r9, lr, r4\n\t"
        "mov   r6, r6, asr #2\n\t"
        "mov   r7, r7, asr #2\n\t"
        "mov   r8, r8, asr #2\n\t"
        "mov   r9, r9, asr #2\n\t"
        "stm   r10, {r6, r7}\n\t"
        "add   r10, r10, %[o], lsl #1\n\t"
        "stm   r10, {r8, r9}"
        :
        : [p] "r"(p0), [o] "r"(off_bytes)
        : "r4", "r5", "r6", "r7", "r8", "r9", "r10", "ip", "lr", "memory");
    } else {
        asm volatile(
        "add   ip, %[p], %[o], lsl #1\n\t"  // ip = a1
        "ldm   ip, {r4, r5}\n\t"
        "add   lr, ip, %[o]\n\t"            // lr = a3
        "ldm   lr, {r6, r7}\n\t"
        "add   r8, r4, r6\n\t"              // s13r
        "sub   r4, r4, r6\n\t"              // d13r
        "add   r9, r5, r7\n\t"              // s13i
        "sub   r5, r5, r7\n\t"              // d13i
        "ldm   %[p], {r6, r7}\n\t"          // a0
        "add   r10, %[p], %[o]\n\t"         // r10 = a2
        "ldm   r10, {ip, lr}\n\t"
        "add   r6, r6, ip\n\t"              // s02r
        "sub   ip, r6, ip, lsl #1\n\t"      // d02r
        "add   r7, r7, lr\n\t"              // s02i
        "sub   lr, r7, lr, lsl #1\n\t"      // d02i
        "add   r6, r6, r8\n\t"              // 4 y0 = s02 + s13
        "sub   r8, r6, r8, lsl #1\n\t"      // 4 y2 = s02 - s13
        "add   r7, r7, r9\n\t"
        "sub   r9, r7, r9, lsl #1\n\t"
        "mov   r6, r6, asr #2\n\t"
        "mov   r7, r7, asr #2\n\t"
        "mov   r8, r8, asr #2\n\t"
        "mov   r9, r9, asr #2\n\t"
        "stm   %[p], {r6, r7}\n\t"
        "add   r6, %[p], %[o], lsl #1\n\t"
        "stm   r6, {r8, r9}\n\t"
        "add   r6, ip, r5\n\t"              // 4 y1 = d02 - j d13
        "sub   r7, lr, r4\n\t"
        "sub   r8, ip, r5\n\t"              // 4 y3 = d02 + j d13
        "add   r9, lr, r4\n\t"
        "mov   r6, r6, asr #2\n\t"
        "mov   r7, r7, asr #2\n\t"
        "mov   r8, r8, asr #2\n\t"
        "mov   r9, r9, asr #2\n\t"
        "stm   r10, {r6, r7}\n\t"
        "add   r10, r10, %[o], lsl #1\n\t"
        "stm   r10, {r8, r9}"
        :
        : [p] "r"(p0), [o] "r"(off_bytes)
        : "r4", "r5", "r6", "r7", "r8", "r9", "r10", "ip", "lr", "memory");
    }
}

// The first in-place stage, bfly4_plain_stage1_portable: one butterfly's
// eight words in one load and one store, 28 instructions where a call per
// butterfly took about 40. Each pair of registers becomes its sum and
// difference in place (the difference as the sum minus twice the second);
// the last pairs leave y_0 .. y_3 in the order of the store. At least one
// butterfly must be due.
template <bool Inverse>
inline void bfly4_plain_stage1(int32_t *x, const int32_t *end) {
    if (Inverse) {
        asm volatile(
            "1:\n\t"
            "ldm   %[x], {r4, r5, r6, r7, r8, r9, r10, ip}\n\t"  // a0, a2, a1, a3
            "add   r4, r4, r6\n\t"                // s02r
            "sub   r6, r4, r6, lsl #1\n\t"        // d02r
            "add   r5, r5, r7\n\t"                // s02i
            "sub   r7, r5, r7, lsl #1\n\t"        // d02i
            "add   r8, r8, r10\n\t"               // s13r
            "sub   r10, r8, r10, lsl #1\n\t"      // d13r
            "add   r9, r9, ip\n\t"                // s13i
            "sub   ip, r9, ip, lsl #1\n\t"        // d13i
            "add   r4, r4, r8\n\t"                // 4 y0r
            "sub   r8, r4, r8, lsl #1\n\t"        // 4 y2r
            "add   r5, r5, r9\n\t"                // 4 y0i
            "sub   r9, r5, r9, lsl #1\n\t"        // 4 y2i
            "sub   r6, r6, ip\n\t"                // 4 y1r = d02r - d13i
            "add   ip, r6, ip, lsl #1\n\t"        // 4 y3r = d02r + d13i
            "add   r7, r7, r10\n\t"               // 4 y1i = d02i + d13r
            "sub   lr, r7, r10, lsl #1\n\t"       // 4 y3i = d02i - d13r
            "mov   r4, r4, asr #2\n\t"
            "mov   r5, r5, asr #2\n\t"
            "mov   r6, r6, asr #2\n\t"
            "mov   r7, r7, asr #2\n\t"
            "mov   r8, r8, asr #2\n\t"
            "mov   r9, r9, asr #2\n\t"
            "mov   ip, ip, asr #2\n\t"
            "mov   lr, lr, asr #2\n\t"
            "stmia %[x]!, {r4, r5, r6, r7, r8, r9, ip, lr}\n\t"
            "cmp   %[x], %[end]\n\t"
            "blo   1b"
            : [x] "+&r"(x)
            : [end] "r"(end)
            : "r4", "r5", "r6", "r7", "r8", "r9", "r10", "ip", "lr", "cc", "memory");
    } else {
        asm volatile(
            "1:\n\t"
            "ldm   %[x], {r4, r5, r6, r7, r8, r9, r10, ip}\n\t"  // a0, a2, a1, a3
            "add   r4, r4, r6\n\t"                // s02r
            "sub   r6, r4, r6, lsl #1\n\t"        // d02r
            "add   r5, r5, r7\n\t"                // s02i
            "sub   r7, r5, r7, lsl #1\n\t"        // d02i
            "add   r8, r8, r10\n\t"               // s13r
            "sub   r10, r8, r10, lsl #1\n\t"      // d13r
            "add   r9, r9, ip\n\t"                // s13i
            "sub   ip, r9, ip, lsl #1\n\t"        // d13i
            "add   r4, r4, r8\n\t"                // 4 y0r
            "sub   r8, r4, r8, lsl #1\n\t"        // 4 y2r
            "add   r5, r5, r9\n\t"                // 4 y0i
            "sub   r9, r5, r9, lsl #1\n\t"        // 4 y2i
            "add   r6, r6, ip\n\t"                // 4 y1r = d02r + d13i
            "sub   ip, r6, ip, lsl #1\n\t"        // 4 y3r = d02r - d13i
            "sub   r7, r7, r10\n\t"               // 4 y1i = d02i - d13r
            "add   lr, r7, r10, lsl #1\n\t"       // 4 y3i = d02i + d13r
            "mov   r4, r4, asr #2\n\t"
            "mov   r5, r5, asr #2\n\t"
            "mov   r6, r6, asr #2\n\t"
            "mov   r7, r7, asr #2\n\t"
            "mov   r8, r8, asr #2\n\t"
            "mov   r9, r9, asr #2\n\t"
            "mov   ip, ip, asr #2\n\t"
            "mov   lr, lr, asr #2\n\t"
            "stmia %[x]!, {r4, r5, r6, r7, r8, r9, ip, lr}\n\t"
            "cmp   %[x], %[end]\n\t"
            "blo   1b"
            : [x] "+&r"(x)
            : [end] "r"(end)
            : "r4", "r5", "r6", "r7", "r8", "r9", "r10", "ip", "lr", "cc", "memory");
    }
}

// The in-place radix-2 stage, radix2_halve_portable: two pairs a load, 10
// instructions a pair where the compiler's code takes 19.
inline void radix2_halve(int32_t *x, const int32_t *end) {
    asm volatile(
        "1:\n\t"
        "ldm   %[x], {r4, r5, r6, r7, r8, r9, r10, ip}\n\t"
        "add   r4, r4, r6\n\t"
        "sub   r6, r4, r6, lsl #1\n\t"
        "add   r5, r5, r7\n\t"
        "sub   r7, r5, r7, lsl #1\n\t"
        "add   r8, r8, r10\n\t"
        "sub   r10, r8, r10, lsl #1\n\t"
        "add   r9, r9, ip\n\t"
        "sub   ip, r9, ip, lsl #1\n\t"
        "mov   r4, r4, asr #1\n\t"
        "mov   r5, r5, asr #1\n\t"
        "mov   r6, r6, asr #1\n\t"
        "mov   r7, r7, asr #1\n\t"
        "mov   r8, r8, asr #1\n\t"
        "mov   r9, r9, asr #1\n\t"
        "mov   r10, r10, asr #1\n\t"
        "mov   ip, ip, asr #1\n\t"
        "stmia %[x]!, {r4, r5, r6, r7, r8, r9, r10, ip}\n\t"
        "cmp   %[x], %[end]\n\t"
        "blo   1b"
        : [x] "+&r"(x)
        : [end] "r"(end)
        : "r4", "r5", "r6", "r7", "r8", "r9", "r10", "ip", "cc", "memory");
}

// The exchanges of the bit reversal, swap_pairs_portable: two a loop pass,
// 9 instructions an exchange where the compiler's loop takes 13 (it reloads
// the count after every exchange).
inline void swap_pairs(int32_t *x, const uint16_t *w, const uint16_t *end) {
    asm volatile(
        "1:\n\t"
        "ldrh  r4, [%[w]], #2\n\t"
        "ldrh  r5, [%[w]], #2\n\t"
        "add   r4, %[x], r4, lsl #2\n\t"
        "add   r5, %[x], r5, lsl #2\n\t"
        "ldm   r4, {r6, r7}\n\t"
        "ldm   r5, {r8, r9}\n\t"
        "stm   r4, {r8, r9}\n\t"
        "stm   r5, {r6, r7}\n\t"
        "ldrh  r4, [%[w]], #2\n\t"
        "ldrh  r5, [%[w]], #2\n\t"
        "add   r4, %[x], r4, lsl #2\n\t"
        "add   r5, %[x], r5, lsl #2\n\t"
        "ldm   r4, {r6, r7}\n\t"
        "ldm   r5, {r8, r9}\n\t"
        "stm   r4, {r8, r9}\n\t"
        "stm   r5, {r6, r7}\n\t"
        "cmp   %[w], %[end]\n\t"
        "blo   1b"
        : [w] "+&r"(w)
        : [x] "r"(x), [end] "r"(end)
        : "r4", "r5", "r6", "r7", "r8", "r9", "cc", "memory");
}

// The fold loop, fold_pairs_portable: 28 instructions a pair of bins down,
// 24 up, where the compiler's code takes 40; r4-r10, ip only. P's factor
// 2^3 (2^(sh + 3) up) goes into the shifter operands of the four sums, Q's
// 2^(sh + 5) is one shift up. At least one pair
// must be due (zk < zj on entry).
template <int Tw, bool Down>
inline void fold_pairs(int32_t *zk, int32_t *zj, const int32_t *cp, const int32_t *sp, int sh) {
    const int sh5 = Down ? sh : sh + 5;  // the up shift with Q's 2^5 (shifts by the low byte: sh + 5 < 256)
    if (Down) {
        asm volatile(
        "1:\n\t"
        "ldm   %[zk], {r4, r5}\n\t"          // X[k]
        "ldm   %[zj], {r6, r7}\n\t"          // X[j]
        "mov   r4, r4, asr %[sh]\n\t"
        "mov   r5, r5, asr %[sh]\n\t"
        "mov   r6, r6, asr %[sh]\n\t"
        "mov   r7, r7, asr %[sh]\n\t"
        "add   r8, r4, r6\n\t"               // Pr
        "sub   r4, r4, r6\n\t"               // Qr
        "sub   r6, r5, r7\n\t"               // Pi
        "add   r5, r5, r7\n\t"               // Qi
        "mov   r4, r4, lsl #5\n\t"
        "mov   r5, r5, lsl #5\n\t"
        "ldr   r7, [%[cp]], %[step]\n\t"     // c
        "ldr   r9, [%[sp]], %[nstep]\n\t"    // s
        "smull ip, r10, r5, r7\n\t"          // -Ur = hi(Qi c + Qr s)
        "smlal ip, r10, r4, r9\n\t"
        "rsb   r5, r5, #0\n\t"
        "smull ip, r7, r4, r7\n\t"           // Ui = hi(Qr c - Qi s)
        "smlal ip, r7, r5, r9\n\t"
        "rsb   r4, r10, r8, lsl #3\n\t"      // Z[k] = (Pr + Ur, Pi + Ui), P * 8 by the shifter
        "add   r5, r7, r6, lsl #3\n\t"
        "add   r8, r10, r8, lsl #3\n\t"      // Z[j] = (Pr - Ur, Ui - Pi)
        "sub   r9, r7, r6, lsl #3\n\t"
        "stmia %[zk]!, {r4, r5}\n\t"
        "stmia %[zj], {r8, r9}\n\t"
        "sub   %[zj], %[zj], #8\n\t"
        "cmp   %[zk], %[zj]\n\t"
        "blo   1b"
        : [zk] "+&r"(zk), [zj] "+&r"(zj), [cp] "+&r"(cp), [sp] "+&r"(sp)
        : [sh] "r"(sh), [step] "n"(4 * Tw), [nstep] "n"(-4 * Tw)
        : "r4", "r5", "r6", "r7", "r8", "r9", "r10", "ip", "cc", "memory");
    } else {
        asm volatile(
        "1:\n\t"
        "ldm   %[zk], {r4, r5}\n\t"          // X[k]
        "ldm   %[zj], {r6, r7}\n\t"          // X[j]
        "add   r8, r4, r6\n\t"               // Pr
        "sub   r4, r4, r6\n\t"               // Qr
        "sub   r6, r5, r7\n\t"               // Pi
        "add   r5, r5, r7\n\t"               // Qi
        "mov   r4, r4, lsl %[sh]\n\t"          // Q * 2^(sh + 5)
        "mov   r5, r5, lsl %[sh]\n\t"
        "ldr   r7, [%[cp]], %[step]\n\t"     // c
        "ldr   r9, [%[sp]], %[nstep]\n\t"    // s
        "smull ip, r10, r5, r7\n\t"          // -Ur = hi(Qi c + Qr s)
        "smlal ip, r10, r4, r9\n\t"
        "rsb   r5, r5, #0\n\t"
        "smull ip, r7, r4, r7\n\t"           // Ui = hi(Qr c - Qi s)
        "smlal ip, r7, r5, r9\n\t"
        "sub   ip, %[sh], #2\n\t"             // P * 2^(sh + 3) by the shifter
        "rsb   r4, r10, r8, lsl ip\n\t"      // Z[k] = (Pr + Ur, Pi + Ui)
        "add   r5, r7, r6, lsl ip\n\t"
        "add   r8, r10, r8, lsl ip\n\t"      // Z[j] = (Pr - Ur, Ui - Pi)
        "sub   r9, r7, r6, lsl ip\n\t"
        "stmia %[zk]!, {r4, r5}\n\t"
        "stmia %[zj], {r8, r9}\n\t"
        "sub   %[zj], %[zj], #8\n\t"
        "cmp   %[zk], %[zj]\n\t"
        "blo   1b"
        : [zk] "+&r"(zk), [zj] "+&r"(zj), [cp] "+&r"(cp), [sp] "+&r"(sp)
        : [sh] "r"(sh5), [step] "n"(4 * Tw), [nstep] "n"(-4 * Tw)
        : "r4", "r5", "r6", "r7", "r8", "r9", "r10", "ip", "cc", "memory");
    }
}

// The split loop, split_pairs_portable: about 33 instructions a pair of bins
// where the compiler's code takes 50. r4-r10, ip only, so that a build with a
// frame pointer still has registers for the five operands. At least one
// pair must be due (pk < pj on entry).
template <int Tw>
inline void split_pairs_shifted(int32_t *pk, int32_t *pj, const int32_t *cp, const int32_t *sp, int out_shift) {
    asm volatile(
        "1:\n\t"
        "ldm   %[pk], {r4, r5}\n\t"          // Z[k]
        "ldm   %[pj], {r6, r7}\n\t"          // Z[j]
        "add   r8, r4, r6\n\t"               // ar
        "sub   r4, r4, r6\n\t"               // br
        "sub   r6, r5, r7\n\t"               // ai
        "add   r5, r5, r7\n\t"               // bi
        "ldr   r7, [%[cp]], %[step]\n\t"     // c
        "ldr   r9, [%[sp]], %[nstep]\n\t"    // s
        "smull ip, r10, r4, r7\n\t"          // ti / 4 = hi(br c + bi s)
        "smlal ip, r10, r5, r9\n\t"
        "rsb   r4, r4, #0\n\t"
        "smull ip, r7, r5, r7\n\t"           // tr / 4 = hi(bi c - br s)
        "smlal ip, r7, r4, r9\n\t"
        "add   r8, r8, #32\n\t"              // ar + half
        "add   r4, r8, r7, lsl #2\n\t"       // 4 X[k] re
        "sub   r5, r8, r7, lsl #2\n\t"       // 4 X[j] re
        "add   r7, r6, #32\n\t"
        "sub   r7, r7, r10, lsl #2\n\t"      // 4 X[k] im = ai + half - ti
        "rsb   r9, r6, #32\n\t"
        "sub   r9, r9, r10, lsl #2\n\t"      // 4 X[j] im = half - ai - ti
        "mov   r4, r4, asr #6\n\t"
        "mov   r7, r7, asr #6\n\t"
        "mov   r5, r5, asr #6\n\t"
        "mov   r9, r9, asr #6\n\t"
        "mov   r4, r4, lsl %[sh]\n\t"
        "mov   r7, r7, lsl %[sh]\n\t"
        "mov   r5, r5, lsl %[sh]\n\t"
        "mov   r9, r9, lsl %[sh]\n\t"
        "stmia %[pk]!, {r4, r7}\n\t"
        "stmia %[pj], {r5, r9}\n\t"
        "sub   %[pj], %[pj], #8\n\t"
        "cmp   %[pk], %[pj]\n\t"
        "blo   1b"
        : [pk] "+&r"(pk), [pj] "+&r"(pj), [cp] "+&r"(cp), [sp] "+&r"(sp)
        : [sh] "r"(out_shift), [step] "n"(4 * Tw), [nstep] "n"(-4 * Tw)
        : "r4", "r5", "r6", "r7", "r8", "r9", "r10", "ip", "cc", "memory");
}

// With out_shift = U + 6 > 6 (the forward wrapper's 8 and 9), (v >> 6) <<
// out_shift is (v << U) with the low out_shift bits cleared: one AND with
// the mask -2^out_shift and a shifted operand per word, 29 instructions a
// pair.
template <int Tw, int U>
inline void split_pairs_masked(int32_t *pk, int32_t *pj, const int32_t *cp, const int32_t *sp, int32_t mask) {
    asm volatile(
        "1:\n\t"
        "ldm   %[pk], {r4, r5}\n\t"          // Z[k]
        "ldm   %[pj], {r6, r7}\n\t"          // Z[j]
        "add   r8, r4, r6\n\t"               // ar
        "sub   r4, r4, r6\n\t"               // br
        "sub   r6, r5, r7\n\t"               // ai
        "add   r5, r5, r7\n\t"               // bi
        "ldr   r7, [%[cp]], %[step]\n\t"     // c
        "ldr   r9, [%[sp]], %[nstep]\n\t"    // s
        "smull ip, r10, r4, r7\n\t"          // ti / 4 = hi(br c + bi s)
        "smlal ip, r10, r5, r9\n\t"
        "rsb   r4, r4, #0\n\t"
        "smull ip, r7, r5, r7\n\t"           // tr / 4 = hi(bi c - br s)
        "smlal ip, r7, r4, r9\n\t"
        "add   r8, r8, #32\n\t"              // ar + half
        "add   r4, r8, r7, lsl #2\n\t"       // 4 X[k] re
        "sub   r5, r8, r7, lsl #2\n\t"       // 4 X[j] re
        "add   r7, r6, #32\n\t"
        "sub   r7, r7, r10, lsl #2\n\t"      // 4 X[k] im = ai + half - ti
        "rsb   r9, r6, #32\n\t"
        "sub   r9, r9, r10, lsl #2\n\t"      // 4 X[j] im = half - ai - ti
        "and   r4, %[m], r4, lsl #%c[u]\n\t"  // (4 X >> 6) << (u + 6)
        "and   r7, %[m], r7, lsl #%c[u]\n\t"
        "and   r5, %[m], r5, lsl #%c[u]\n\t"
        "and   r9, %[m], r9, lsl #%c[u]\n\t"
        "stmia %[pk]!, {r4, r7}\n\t"
        "stmia %[pj], {r5, r9}\n\t"
        "sub   %[pj], %[pj], #8\n\t"
        "cmp   %[pk], %[pj]\n\t"
        "blo   1b"
        : [pk] "+&r"(pk), [pj] "+&r"(pj), [cp] "+&r"(cp), [sp] "+&r"(sp)
        : [m] "r"(mask), [u] "n"(U), [step] "n"(4 * Tw), [nstep] "n"(-4 * Tw)
        : "r4", "r5", "r6", "r7", "r8", "r9", "r10", "ip", "cc", "memory");
}

template <int Tw>
inline void split_pairs(int32_t *pk, int32_t *pj, const int32_t *cp, const int32_t *sp, int out_shift) {
    if (out_shift == 8) {
        split_pairs_masked<Tw, 2>(pk, pj, cp, sp, -256);
    } else if (out_shift == 9) {
        split_pairs_masked<Tw, 3>(pk, pj, cp, sp, -512);
    } else {
        split_pairs_shifted<Tw>(pk, pj, cp, sp, out_shift);
    }
}

// The forward transform's first stage from the frame, first_radix4_frame_portable
// and first_radix2_frame_portable: 37 and 16 instructions a butterfly where
// the compiler's code takes 58 and 25. Halfword loads at an address stepped
// by the immediate Q4 (H4); each pair (a, b) becomes (a 2^e + b 2^e, a 2^e -
// b 2^e) in its own two registers (b shifted first, a by the shifter
// operand, the difference as the sum minus twice b: all modulo 2^32, as the
// portable form's shift of the sums), and the registers are chosen so that
// the last such pairs leave y_0 .. y_3 in the order of two stores. The
// offsets end with one whose bit 15 is set, so no end pointer is kept.
template <int Q4>
inline void first_radix4_frame(const int16_t *frame, const uint16_t *offs, int32_t *out, int e) {
    asm volatile(
        "ldrh  lr, [%[t]], #2\n\t"
        "1:\n\t"
        "add   lr, %[f], lr\n\t"
        "ldrsh r4, [lr]\n\t"                       // z0
        "ldrsh r5, [lr, #2]\n\t"
        "add   lr, lr, #%c[q]\n\t"
        "ldrsh r8, [lr]\n\t"                       // z1
        "ldrsh r9, [lr, #2]\n\t"
        "add   lr, lr, #%c[q]\n\t"
        "ldrsh r6, [lr]\n\t"                       // z2
        "ldrsh ip, [lr, #2]\n\t"
        "add   lr, lr, #%c[q]\n\t"
        "ldrsh r7, [lr]\n\t"                       // z3
        "ldrsh r10, [lr, #2]\n\t"
        "mov   r6, r6, lsl %[e]\n\t"
        "add   r4, r6, r4, lsl %[e]\n\t"           // s02r
        "sub   r6, r4, r6, lsl #1\n\t"             // d02r
        "mov   ip, ip, lsl %[e]\n\t"
        "add   r5, ip, r5, lsl %[e]\n\t"           // s02i
        "sub   ip, r5, ip, lsl #1\n\t"             // d02i
        "mov   r7, r7, lsl %[e]\n\t"
        "add   r8, r7, r8, lsl %[e]\n\t"           // s13r
        "sub   r7, r8, r7, lsl #1\n\t"             // d13r
        "mov   r10, r10, lsl %[e]\n\t"
        "add   r9, r10, r9, lsl %[e]\n\t"          // s13i
        "sub   r10, r9, r10, lsl #1\n\t"           // d13i
        "add   r4, r4, r8\n\t"                     // y0r
        "sub   r8, r4, r8, lsl #1\n\t"             // y2r
        "add   r5, r5, r9\n\t"                     // y0i
        "sub   r9, r5, r9, lsl #1\n\t"             // y2i
        "add   r6, r6, r10\n\t"                    // y1r = d02r + d13i
        "sub   r10, r6, r10, lsl #1\n\t"           // y3r = d02r - d13i
        "add   ip, ip, r7\n\t"                     // y3i = d02i + d13r
        "sub   r7, ip, r7, lsl #1\n\t"             // y1i = d02i - d13r
        "stmia %[o]!, {r4, r5, r6, r7}\n\t"
        "stmia %[o]!, {r8, r9, r10, ip}\n\t"
        "ldrh  lr, [%[t]], #2\n\t"
        "tst   lr, #0x8000\n\t"
        "beq   1b"
        : [t] "+&r"(offs), [o] "+&r"(out)
        : [f] "r"(frame), [e] "r"(e), [q] "n"(Q4)
        : "r4", "r5", "r6", "r7", "r8", "r9", "r10", "ip", "lr", "cc", "memory");
}

template <int H4>
inline void first_radix2_frame(const int16_t *frame, const uint16_t *offs, int32_t *out, int e) {
    asm volatile(
        "ldrh  lr, [%[t]], #2\n\t"
        "1:\n\t"
        "add   lr, %[f], lr\n\t"
        "ldrsh r4, [lr]\n\t"                       // z0
        "ldrsh r5, [lr, #2]\n\t"
        "add   lr, lr, #%c[h]\n\t"
        "ldrsh r6, [lr]\n\t"                       // z1
        "ldrsh r7, [lr, #2]\n\t"
        "mov   r6, r6, lsl %[e]\n\t"
        "add   r4, r6, r4, lsl %[e]\n\t"
        "sub   r6, r4, r6, lsl #1\n\t"
        "mov   r7, r7, lsl %[e]\n\t"
        "add   r5, r7, r5, lsl %[e]\n\t"
        "sub   r7, r5, r7, lsl #1\n\t"
        "stmia %[o]!, {r4, r5, r6, r7}\n\t"
        "ldrh  lr, [%[t]], #2\n\t"
        "tst   lr, #0x8000\n\t"
        "beq   1b"
        : [t] "+&r"(offs), [o] "+&r"(out)
        : [f] "r"(frame), [e] "r"(e), [h] "n"(H4)
        : "r4", "r5", "r6", "r7", "lr", "cc", "memory");
}

// The 16-bit peak scan, peak_norm16_portable: sixteen samples a load, two
// instructions a sample (a 16 x 16 square, an OR) where the compiler's code
// takes five. |x| in [2^k, 2^(k+1)) squares into [2^2k, 2^(2k+2)), so the
// top set bit of the OR of the squares is 2k or 2k + 1 for the largest k,
// and norm32 of the largest |x| is 30 - k (-32768 squares to 2^30). A frame
// that is not word-aligned takes the portable form.
inline int peak_norm16(const int16_t *x, int n) {
    if (reinterpret_cast<uintptr_t>(x) & 3) return peak_norm16_portable(x, n);
    const int16_t *const end = x + n;
    uint32_t sq = 0;
    asm volatile(
        "1:\n\t"
        "ldm    %[p]!, {r4, r5, r6, r7, r8, r9, r10, ip}\n\t"
        "smulbb lr, r4, r4\n\t"
        "orr    %[sq], %[sq], lr\n\t"
        "smultt lr, r4, r4\n\t"
        "orr    %[sq], %[sq], lr\n\t"
        "smulbb lr, r5, r5\n\t"
        "orr    %[sq], %[sq], lr\n\t"
        "smultt lr, r5, r5\n\t"
        "orr    %[sq], %[sq], lr\n\t"
        "smulbb lr, r6, r6\n\t"
        "orr    %[sq], %[sq], lr\n\t"
        "smultt lr, r6, r6\n\t"
        "orr    %[sq], %[sq], lr\n\t"
        "smulbb lr, r7, r7\n\t"
        "orr    %[sq], %[sq], lr\n\t"
        "smultt lr, r7, r7\n\t"
        "orr    %[sq], %[sq], lr\n\t"
        "smulbb lr, r8, r8\n\t"
        "orr    %[sq], %[sq], lr\n\t"
        "smultt lr, r8, r8\n\t"
        "orr    %[sq], %[sq], lr\n\t"
        "smulbb lr, r9, r9\n\t"
        "orr    %[sq], %[sq], lr\n\t"
        "smultt lr, r9, r9\n\t"
        "orr    %[sq], %[sq], lr\n\t"
        "smulbb lr, r10, r10\n\t"
        "orr    %[sq], %[sq], lr\n\t"
        "smultt lr, r10, r10\n\t"
        "orr    %[sq], %[sq], lr\n\t"
        "smulbb lr, ip, ip\n\t"
        "orr    %[sq], %[sq], lr\n\t"
        "smultt lr, ip, ip\n\t"
        "orr    %[sq], %[sq], lr\n\t"
        "cmp    %[p], %[end]\n\t"
        "blo    1b"
        : [p] "+&r"(x), [sq] "+&r"(sq)
        : [end] "r"(end)
        : "r4", "r5", "r6", "r7", "r8", "r9", "r10", "ip", "lr", "cc", "memory");
    if (sq == 0) return 0;
    return 30 - ((31 - __builtin_clz(sq)) >> 1);  // clz: ARMv5
}

// The 32-bit magnitude scan, or_magnitudes32_portable: eight words a load,
// each magnitude in three instructions (a compare, a conditional negation,
// the OR) where the compiler's code takes five.
inline uint32_t or_magnitudes32(const int32_t *x, int n) {
    const int32_t *const end = x + n;
    uint32_t acc = 0;
    asm volatile(
        "1:\n\t"
        "ldm   %[p]!, {r4, r5, r6, r7, r8, r9, r10, ip}\n\t"
        "cmp   r4, #0\n\t"
        "rsblt r4, r4, #0\n\t"
        "orr   %[acc], %[acc], r4\n\t"
        "cmp   r5, #0\n\t"
        "rsblt r5, r5, #0\n\t"
        "orr   %[acc], %[acc], r5\n\t"
        "cmp   r6, #0\n\t"
        "rsblt r6, r6, #0\n\t"
        "orr   %[acc], %[acc], r6\n\t"
        "cmp   r7, #0\n\t"
        "rsblt r7, r7, #0\n\t"
        "orr   %[acc], %[acc], r7\n\t"
        "cmp   r8, #0\n\t"
        "rsblt r8, r8, #0\n\t"
        "orr   %[acc], %[acc], r8\n\t"
        "cmp   r9, #0\n\t"
        "rsblt r9, r9, #0\n\t"
        "orr   %[acc], %[acc], r9\n\t"
        "cmp   r10, #0\n\t"
        "rsblt r10, r10, #0\n\t"
        "orr   %[acc], %[acc], r10\n\t"
        "cmp   ip, #0\n\t"
        "rsblt ip, ip, #0\n\t"
        "orr   %[acc], %[acc], ip\n\t"
        "cmp   %[p], %[end]\n\t"
        "blo   1b"
        : [p] "+&r"(x), [acc] "+&r"(acc)
        : [end] "r"(end)
        : "r4", "r5", "r6", "r7", "r8", "r9", "r10", "ip", "cc", "memory");
    return acc;
}

#undef AURVOX_ARM_INVERSE_ROTATIONS

}  // namespace aurvox::fft
