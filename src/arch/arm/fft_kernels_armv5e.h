// ARM (A32, ARMv5TE) forms of the FFT's inner kernels: the same bits as the
// portable ones.
#pragma once

namespace aurvox::fft {

// The steps the kernels share, as assembler text over register names (string
// literals, e.g. "r4"); each kernel's block is one asm statement built from
// them, so that a step is written once whatever registers it runs on.
//
// (x, y) becomes (x + y, x - y) in place, the difference as the sum minus
// twice y (all modulo 2^32, as the portable forms' wrapping sums).
#define AURVOX_ARMV5E_SUM_DIFF(x, y) \
    "add   " x ", " x ", " y "\n\t" \
    "sub   " y ", " x ", " y ", lsl #1\n\t"
// Four registers through the same shifter operand in place ("asr #2", ...).
#define AURVOX_ARMV5E_SHIFT4(op, a, b, c, d) \
    "mov   " a ", " a ", " op "\n\t" \
    "mov   " b ", " b ", " op "\n\t" \
    "mov   " c ", " c ", " op "\n\t" \
    "mov   " d ", " d ", " op "\n\t"
// A rotation by a twiddle (c, s) as two smull + smlal pairs into (lo, hi):
// h = hi(x c + y s), then c = hi(y c - x s), the floor of each rotated value
// / 4 (the Q30 twiddle). x is negated on the way. ARMv5 wants smull's two
// destinations to differ from each other and from its first operand; the
// second product writes its high word over the cos register, which is only
// the second (unrestricted) operand there.
#define AURVOX_ARMV5E_ROTATE(lo, x, y, h, c, s) \
    "smull " lo ", " h ", " x ", " c "\n\t" \
    "smlal " lo ", " h ", " y ", " s "\n\t" \
    "rsb   " x ", " x ", #0\n\t" \
    "smull " lo ", " c ", " y ", " c "\n\t" \
    "smlal " lo ", " c ", " x ", " s "\n\t"

// The head of the twiddled stage loops: the first twiddle pair, the loop
// label, the rotations of slots 2, 3 and 1 and the load of slot 0. Each
// slot is loaded into (r4, r5) = (re, im); the inverse rotates by (c + j s)
// with (x, y) = (r5, r4), the forward by (c - j s) with (x, y) = (r4, r5),
// which gives the same steps with the real and imaginary parts exchanged.
// The rotated slots 2 and 3 are combined by c13 into s13 and d13, left in
// (r6, r9) and (r7, lr), the rotated slot 1 in (r10, %[t]), as (re, im) for
// the inverse and (im, re) for the forward; a0 in (r4, r5).
#define AURVOX_ARMV5E_TW_ROTATIONS(x, y, c13) \
    "ldmia %[w]!, {r6, r7}\n\t"              /* c1, s1 of k = 1 */ \
    "1:\n\t" \
    "ldm   %[p2], {r4, r5}\n\t"              /* a1 (slot 2) */ \
    AURVOX_ARMV5E_ROTATE("r8", x, y, "r9", "r6", "r7") \
    "ldr   r4, [%[p2], #%c[off]]\n\t"        /* a3 (slot 3) */ \
    "ldr   r5, [%[p2], #%c[off]+4]\n\t" \
    "ldmia %[w]!, {r7, r10}\n\t"             /* c3, s3 */ \
    AURVOX_ARMV5E_ROTATE("r8", x, y, "lr", "r7", "r10") \
    c13 \
    "ldr   r4, [%[p0], #%c[off]]\n\t"        /* a2 (slot 1) */ \
    "ldr   r5, [%[p0], #%c[off]+4]\n\t" \
    "ldmia %[w]!, {r10, ip}\n\t"             /* c2, s2 */ \
    AURVOX_ARMV5E_ROTATE("r8", x, y, "%[t]", "r10", "ip") \
    "ldm   %[p0], {r4, r5}\n\t"              /* a0 */
// The inverse's s13 and d13: (r6, r9) and (r7, lr).
#define AURVOX_ARMV5E_INVERSE_ROTATIONS \
    AURVOX_ARMV5E_TW_ROTATIONS("r5", "r4", AURVOX_ARMV5E_SUM_DIFF("r6", "r7") AURVOX_ARMV5E_SUM_DIFF("r9", "lr"))
// After the rotations: a0 (as the shifter operands a0r, a0i) joins the
// rotated slot 1 (t2r, t2i) into s02 in (r8, r4) and d02 in (d02r, d02i);
// then y0 = s02 + s13 goes to (r5, r6) and y2 = s02 - s13 to (r8, r9), with
// s13's real part in s13r and y02i the two steps of the imaginary parts, in
// the order their registers allow. The directions differ only in which
// register holds which part.
#define AURVOX_ARMV5E_TW_JOIN(a0r, a0i, t2r, t2i, d02r, d02i, s13r, y02i) \
    "add   r8, " t2r ", " a0r "\n\t"         /* s02r */ \
    "rsb   " d02r ", " t2r ", " a0r "\n\t"   /* d02r */ \
    "add   r4, " t2i ", " a0i "\n\t"         /* s02i */ \
    "rsb   " d02i ", " t2i ", " a0i "\n\t"   /* d02i */ \
    "add   r5, r8, " s13r "\n\t"            /* y0r */ \
    "sub   r8, r8, " s13r "\n\t"            /* y2r */ \
    y02i
#define AURVOX_ARMV5E_INVERSE_JOIN(a0r, a0i) \
    AURVOX_ARMV5E_TW_JOIN(a0r, a0i, "r10", "%[t]", "r10", "ip", "r6", \
                          "add   r6, r4, r9\n\t" "sub   r9, r4, r9\n\t")
// y1 = d02 -+ j d13 to (y1r, r6), y3 = d02 +- j d13 to (r8, r9): op_a is the
// operation of y1r and y3i ("sub" inverse, "add" forward), op_b the other.
#define AURVOX_ARMV5E_TW_Y13(y1r, op_a, op_b, d02r, d02i, d13r, d13i) \
    op_a "   " y1r ", " d02r ", " d13i "\n\t" \
    op_b "   r6, " d02i ", " d13r "\n\t" \
    op_b "   r8, " d02r ", " d13i "\n\t" \
    op_a "   r9, " d02i ", " d13r "\n\t"
#define AURVOX_ARMV5E_INVERSE_Y13(y1r) AURVOX_ARMV5E_TW_Y13(y1r, "sub", "add", "r10", "ip", "r7", "lr")
// The stores of the twiddled loops: y0 and y2 to slots 0 and 2 (stepping
// their pointers), then y1 in (y1r, r6) and y3 in (r8, r9) to slots 1 and 3,
// the next row's c1, s1, and the loop's end on the row whose first cosine is
// 0.
#define AURVOX_ARMV5E_TW_STORE_Y02 \
    "stmia %[p0]!, {r5, r6}\n\t" \
    "stmia %[p2]!, {r8, r9}\n\t"
#define AURVOX_ARMV5E_TW_STORE_Y13_NEXT(y1r) \
    "str   " y1r ", [%[p0], #%c[off]-8]\n\t" \
    "str   r6, [%[p0], #%c[off]-4]\n\t" \
    "str   r8, [%[p2], #%c[off]-8]\n\t" \
    "str   r9, [%[p2], #%c[off]-4]\n\t" \
    "ldmia %[w]!, {r6, r7}\n\t"              /* next row: c1, s1 */ \
    "cmp   r6, #0\n\t" \
    "bne   1b"
#define AURVOX_ARMV5E_TW_OPERANDS(spare_constraint) \
    : [p0] "+&r"(p0), [p2] "+&r"(p2), [w] "+&r"(w), [t] spare_constraint(spare) \
    : [off] "n"(8 * M) \
    : "r4", "r5", "r6", "r7", "r8", "r9", "r10", "ip", "lr", "cc", "memory"
// One direction's loop: the rotations, the join, the stores.
#define AURVOX_ARMV5E_BFLY4_TW(rotations, join, y13) \
    asm volatile(rotations join AURVOX_ARMV5E_TW_STORE_Y02 y13 AURVOX_ARMV5E_TW_STORE_Y13_NEXT("r4") \
                 AURVOX_ARMV5E_TW_OPERANDS("=&r"))

// The twiddled butterflies of one block, bfly4_tw_run_portable, as one loop
// rather than a call per butterfly (which pays address sums for every slot,
// five twiddle loads and a loop kept by the compiler).
// Hand-allocated because the compiler, left to itself, starts all twelve
// long multiplies at once and spills twiddles and partial sums to the stack.
// Slots 0 and 2 have pointers that the stores step on (stmia !), slots 1 and
// 3 are reached by immediate offsets from them; a twiddle row is three ldm
// with writeback, in the order the rotations use it, and the loop ends at the
// stage's row whose first cosine is 0 (row M, past the rows the stage uses),
// so no end pointer is kept. The order keeps the live values inside r4-r10,
// ip, lr and one spare register:
// a1 and a3 are rotated and combined into s13, d13, then a2 is rotated, a0
// joins, and the outputs are stored.
template <bool Inverse, int M>
inline void bfly4_tw_run(int32_t *p0, const int32_t *w) {
    static_assert(M >= 2 && M <= 128, "a stage of 2 .. 128 sub-transform points");
    int32_t *p2 = p0 + 4 * M;
    int32_t spare;
    if (Inverse) {
        // rotation x (c + j s): im = hi(xi c + xr s) first, then re = hi(xr c - xi s).
        AURVOX_ARMV5E_BFLY4_TW(AURVOX_ARMV5E_INVERSE_ROTATIONS,
                               AURVOX_ARMV5E_INVERSE_JOIN("r4, asr #2", "r5, asr #2"),
                               AURVOX_ARMV5E_INVERSE_Y13("r4"));
    } else {
        // rotation x (c - j s): re = hi(xr c + xi s) first, then im = hi(xi c - xr s);
        // s13 in (r9, r6), d13 in (lr, r7), the rotated slot 1 in (t, r10).
        AURVOX_ARMV5E_BFLY4_TW(
            AURVOX_ARMV5E_TW_ROTATIONS("r4", "r5", AURVOX_ARMV5E_SUM_DIFF("r9", "lr") AURVOX_ARMV5E_SUM_DIFF("r6", "r7")),
            AURVOX_ARMV5E_TW_JOIN("r4, asr #2", "r5, asr #2", "%[t]", "r10", "ip", "r10", "r9",
                                  "sub   r9, r4, r6\n\t" "add   r6, r4, r6\n\t"),
            AURVOX_ARMV5E_TW_Y13("r4", "add", "sub", "ip", "r10", "lr", "r7"));
    }
}

// The inverse loop fused with the rounding shift, bfly4_tw_run_round_portable:
// the rounding rides in the butterfly's registers instead of a second pass
// that loads and stores the eight words again. The 8 joins a0 / 4, which every output holds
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
        AURVOX_ARMV5E_INVERSE_ROTATIONS
        "mov   r4, r4, asr #2\n\t"
        "add   r4, r4, #8\n\t"                // a0r / 4 + 8
        "mov   r5, r5, asr #2\n\t"
        "add   r5, r5, #8\n\t"
        AURVOX_ARMV5E_INVERSE_JOIN("r4", "r5")
        "ldr   r4, [sp]\n\t"
        AURVOX_ARMV5E_SHIFT4("asr r4", "r5", "r6", "r8", "r9")
        AURVOX_ARMV5E_TW_STORE_Y02
        AURVOX_ARMV5E_INVERSE_Y13("r5")
        AURVOX_ARMV5E_SHIFT4("asr r4", "r5", "r6", "r8", "r9")
        AURVOX_ARMV5E_TW_STORE_Y13_NEXT("r5") "\n\t"
        "add   sp, sp, #8"
        AURVOX_ARMV5E_TW_OPERANDS("+&r"));
}

// The untwiddled butterfly, bfly4_plain_portable, allocated by hand for the
// same reason as the twiddled loop. a1 and a3 give s13 and d13 first, then a0
// and a2 (loaded into ip, lr once the slot addresses are no longer needed).
// y1 and y3 take d02 and j d13 with the signs of the direction: op_a is the
// operation of y1r and y3i ("sub" inverse, "add" forward), op_b the other.
#define AURVOX_ARMV5E_BFLY4_PLAIN(op_a, op_b) \
    asm volatile( \
        "add   ip, %[p], %[o], lsl #1\n\t"   /* ip = a1 */ \
        "ldm   ip, {r4, r5}\n\t" \
        "add   lr, ip, %[o]\n\t"             /* lr = a3 */ \
        "ldm   lr, {r6, r7}\n\t" \
        "add   r8, r4, r6\n\t"               /* s13r */ \
        "sub   r4, r4, r6\n\t"               /* d13r */ \
        "add   r9, r5, r7\n\t"               /* s13i */ \
        "sub   r5, r5, r7\n\t"               /* d13i */ \
        "ldm   %[p], {r6, r7}\n\t"           /* a0 */ \
        "add   r10, %[p], %[o]\n\t"          /* r10 = a2 */ \
        "ldm   r10, {ip, lr}\n\t" \
        AURVOX_ARMV5E_SUM_DIFF("r6", "ip")   /* s02r, d02r */ \
        AURVOX_ARMV5E_SUM_DIFF("r7", "lr")   /* s02i, d02i */ \
        AURVOX_ARMV5E_SUM_DIFF("r6", "r8")   /* 4 y0, 4 y2 = s02 +- s13 */ \
        AURVOX_ARMV5E_SUM_DIFF("r7", "r9") \
        AURVOX_ARMV5E_SHIFT4("asr #2", "r6", "r7", "r8", "r9") \
        "stm   %[p], {r6, r7}\n\t" \
        "add   r6, %[p], %[o], lsl #1\n\t" \
        "stm   r6, {r8, r9}\n\t" \
        op_a "   r6, ip, r5\n\t"             /* 4 y1 = d02 -+ j d13 */ \
        op_b "   r7, lr, r4\n\t" \
        op_b "   r8, ip, r5\n\t"             /* 4 y3 = d02 +- j d13 */ \
        op_a "   r9, lr, r4\n\t" \
        AURVOX_ARMV5E_SHIFT4("asr #2", "r6", "r7", "r8", "r9") \
        "stm   r10, {r6, r7}\n\t" \
        "add   r10, r10, %[o], lsl #1\n\t" \
        "stm   r10, {r8, r9}" \
        : \
        : [p] "r"(p0), [o] "r"(off_bytes) \
        : "r4", "r5", "r6", "r7", "r8", "r9", "r10", "ip", "lr", "memory")
template <bool Inverse>
inline void bfly4_plain(int32_t *p0, int off) {
    const int off_bytes = 4 * off;
    if (Inverse) {
        AURVOX_ARMV5E_BFLY4_PLAIN("sub", "add");
    } else {
        AURVOX_ARMV5E_BFLY4_PLAIN("add", "sub");
    }
}

// The in-place passes over eight words a load (the first stage, the radix-2
// stage): the loop label, the load of x[0..7] into r4-r10, ip and the four
// pairs (r4, r6), (r5, r7), (r8, r10), (r9, ip) turned into their sums and
// differences.
#define AURVOX_ARMV5E_LOAD8_SUM_DIFF4 \
    "1:\n\t" \
    "ldm   %[x], {r4, r5, r6, r7, r8, r9, r10, ip}\n\t" \
    AURVOX_ARMV5E_SUM_DIFF("r4", "r6") AURVOX_ARMV5E_SUM_DIFF("r5", "r7") \
    AURVOX_ARMV5E_SUM_DIFF("r8", "r10") AURVOX_ARMV5E_SUM_DIFF("r9", "ip")

// The first in-place stage, bfly4_plain_stage1_portable: one butterfly's
// eight words in one load and one store, instead of a call per butterfly and
// its eight separate loads and stores. Each pair of registers becomes its sum and
// difference in place (the difference as the sum minus twice the second);
// the last pairs leave y_0 .. y_3 in the order of the store. At least one
// butterfly must be due. op_a and op_b are the signs of the direction, as in
// bfly4_plain.
#define AURVOX_ARMV5E_BFLY4_PLAIN_STAGE1(op_a, op_b) \
    asm volatile( \
        AURVOX_ARMV5E_LOAD8_SUM_DIFF4        /* a0, a2, a1, a3: s02, d02, s13, d13 */ \
        AURVOX_ARMV5E_SUM_DIFF("r4", "r8")   /* 4 y0r, 4 y2r */ \
        AURVOX_ARMV5E_SUM_DIFF("r5", "r9")   /* 4 y0i, 4 y2i */ \
        op_a "   r6, r6, ip\n\t"             /* 4 y1r = d02r -+ d13i */ \
        op_b "   ip, r6, ip, lsl #1\n\t"     /* 4 y3r = d02r +- d13i */ \
        op_b "   r7, r7, r10\n\t"            /* 4 y1i = d02i +- d13r */ \
        op_a "   lr, r7, r10, lsl #1\n\t"    /* 4 y3i = d02i -+ d13r */ \
        AURVOX_ARMV5E_SHIFT4("asr #2", "r4", "r5", "r6", "r7") \
        AURVOX_ARMV5E_SHIFT4("asr #2", "r8", "r9", "ip", "lr") \
        "stmia %[x]!, {r4, r5, r6, r7, r8, r9, ip, lr}\n\t" \
        "cmp   %[x], %[end]\n\t" \
        "blo   1b" \
        : [x] "+&r"(x) \
        : [end] "r"(end) \
        : "r4", "r5", "r6", "r7", "r8", "r9", "r10", "ip", "lr", "cc", "memory")
template <bool Inverse>
inline void bfly4_plain_stage1(int32_t *x, const int32_t *end) {
    if (Inverse) {
        AURVOX_ARMV5E_BFLY4_PLAIN_STAGE1("sub", "add");
    } else {
        AURVOX_ARMV5E_BFLY4_PLAIN_STAGE1("add", "sub");
    }
}

// The in-place radix-2 stage, radix2_halve_portable: two pairs a load, the
// halving in the shifter operands of the sums.
inline void radix2_halve(int32_t *x, const int32_t *end) {
    asm volatile(
        AURVOX_ARMV5E_LOAD8_SUM_DIFF4
        AURVOX_ARMV5E_SHIFT4("asr #1", "r4", "r5", "r6", "r7")
        AURVOX_ARMV5E_SHIFT4("asr #1", "r8", "r9", "r10", "ip")
        "stmia %[x]!, {r4, r5, r6, r7, r8, r9, r10, ip}\n\t"
        "cmp   %[x], %[end]\n\t"
        "blo   1b"
        : [x] "+&r"(x)
        : [end] "r"(end)
        : "r4", "r5", "r6", "r7", "r8", "r9", "r10", "ip", "cc", "memory");
}

// The exchanges of the bit reversal, swap_pairs_portable: two a loop pass,
// the count kept in a register (the compiler's loop reloads it after every
// exchange, as the stores may alias it).
#define AURVOX_ARMV5E_SWAP_PAIR \
    "ldrh  r4, [%[w]], #2\n\t" \
    "ldrh  r5, [%[w]], #2\n\t" \
    "add   r4, %[x], r4, lsl #2\n\t" \
    "add   r5, %[x], r5, lsl #2\n\t" \
    "ldm   r4, {r6, r7}\n\t" \
    "ldm   r5, {r8, r9}\n\t" \
    "stm   r4, {r8, r9}\n\t" \
    "stm   r5, {r6, r7}\n\t"
inline void swap_pairs(int32_t *x, const uint16_t *w, const uint16_t *end) {
    asm volatile(
        "1:\n\t"
        AURVOX_ARMV5E_SWAP_PAIR
        AURVOX_ARMV5E_SWAP_PAIR
        "cmp   %[w], %[end]\n\t"
        "blo   1b"
        : [w] "+&r"(w)
        : [x] "r"(x), [end] "r"(end)
        : "r4", "r5", "r6", "r7", "r8", "r9", "cc", "memory");
}

// The pair loops of the split and the fold (Z[k] with Z[j], j falling from
// the top), r4-r10, ip only, so that a build with a frame pointer still has
// registers for their operands; at least one pair must be due (k < j on
// entry). The head loads both bins into (r4, r5), (r6, r7); pre works on
// them in place; then the sum of the two bins' real parts in r8, the
// difference in r4, the imaginary parts' difference in r6 and sum in r5, and
// the twiddle (c, s) in (r7, r9), stepping by Tw entries up and down.
#define AURVOX_ARMV5E_PAIR_HEAD(pre) \
    "1:\n\t" \
    "ldm   %[k], {r4, r5}\n\t"               /* Z[k] */ \
    "ldm   %[j], {r6, r7}\n\t"               /* Z[j] */ \
    pre \
    "add   r8, r4, r6\n\t" \
    "sub   r4, r4, r6\n\t" \
    "sub   r6, r5, r7\n\t" \
    "add   r5, r5, r7\n\t"
#define AURVOX_ARMV5E_PAIR_TWIDDLE \
    "ldr   r7, [%[cp]], %[step]\n\t"         /* c */ \
    "ldr   r9, [%[sp]], %[nstep]\n\t"        /* s */
// ... and the tail: Z[k] stored from (kr, ki), Z[j] from (jr, r9), the
// pointers stepped towards each other, the loop until they meet.
#define AURVOX_ARMV5E_PAIR_TAIL(kr, ki, jr) \
    "stmia %[k]!, {" kr ", " ki "}\n\t" \
    "stmia %[j], {" jr ", r9}\n\t" \
    "sub   %[j], %[j], #8\n\t" \
    "cmp   %[k], %[j]\n\t" \
    "blo   1b"
#define AURVOX_ARMV5E_PAIR_OPERANDS(k_ptr, j_ptr, ...) \
    : [k] "+&r"(k_ptr), [j] "+&r"(j_ptr), [cp] "+&r"(cp), [sp] "+&r"(sp) \
    : __VA_ARGS__, [step] "n"(4 * Tw), [nstep] "n"(-4 * Tw) \
    : "r4", "r5", "r6", "r7", "r8", "r9", "r10", "ip", "cc", "memory"

// The fold loop, fold_pairs_portable. P's factor 2^3 (2^(sh + 3) up)
// goes into the shifter operands of the four sums (p_shift, after p_setup),
// Q's 2^(sh + 5) is one shift up (q_shift); down, the bins are first shifted
// down by sh (pre).
#define AURVOX_ARMV5E_FOLD_PAIRS(pre, q_shift, p_setup, p_shift, shift) \
    asm volatile( \
        AURVOX_ARMV5E_PAIR_HEAD(pre)         /* Pr, Qr, Pi, Qi */ \
        "mov   r4, r4, " q_shift "\n\t" \
        "mov   r5, r5, " q_shift "\n\t" \
        AURVOX_ARMV5E_PAIR_TWIDDLE \
        AURVOX_ARMV5E_ROTATE("ip", "r5", "r4", "r10", "r7", "r9") /* -Ur, Ui */ \
        p_setup \
        "rsb   r4, r10, r8, " p_shift "\n\t" /* Z[k] = (Pr + Ur, Pi + Ui) */ \
        "add   r5, r7, r6, " p_shift "\n\t" \
        "add   r8, r10, r8, " p_shift "\n\t" /* Z[j] = (Pr - Ur, Ui - Pi) */ \
        "sub   r9, r7, r6, " p_shift "\n\t" \
        AURVOX_ARMV5E_PAIR_TAIL("r4", "r5", "r8") \
        AURVOX_ARMV5E_PAIR_OPERANDS(zk, zj, [sh] "r"(shift)))
template <int Tw, bool Down>
inline void fold_pairs(int32_t *zk, int32_t *zj, const int32_t *cp, const int32_t *sp, int sh) {
    const int sh5 = Down ? sh : sh + 5;  // the up shift with Q's 2^5 (shifts by the low byte: sh + 5 < 256)
    if (Down) {
        AURVOX_ARMV5E_FOLD_PAIRS(AURVOX_ARMV5E_SHIFT4("asr %[sh]", "r4", "r5", "r6", "r7"), "lsl #5", "", "lsl #3", sh);
    } else {
        AURVOX_ARMV5E_FOLD_PAIRS("", "lsl %[sh]", "sub   ip, %[sh], #2\n\t", "lsl ip", sh5);
    }
}

// The split loop, split_pairs_portable (ar, br, ai, bi from the head). scale
// turns the four words 4 X into the outputs.
#define AURVOX_ARMV5E_SPLIT_PAIRS(scale, ...) \
    asm volatile( \
        AURVOX_ARMV5E_PAIR_HEAD("")          /* ar, br, ai, bi */ \
        AURVOX_ARMV5E_PAIR_TWIDDLE \
        AURVOX_ARMV5E_ROTATE("ip", "r4", "r5", "r10", "r7", "r9") /* ti / 4, tr / 4 */ \
        "add   r8, r8, #32\n\t"              /* ar + half */ \
        "add   r4, r8, r7, lsl #2\n\t"       /* 4 X[k] re */ \
        "sub   r5, r8, r7, lsl #2\n\t"       /* 4 X[j] re */ \
        "add   r7, r6, #32\n\t" \
        "sub   r7, r7, r10, lsl #2\n\t"      /* 4 X[k] im = ai + half - ti */ \
        "rsb   r9, r6, #32\n\t" \
        "sub   r9, r9, r10, lsl #2\n\t"      /* 4 X[j] im = half - ai - ti */ \
        scale \
        AURVOX_ARMV5E_PAIR_TAIL("r4", "r7", "r5") \
        AURVOX_ARMV5E_PAIR_OPERANDS(pk, pj, __VA_ARGS__))
template <int Tw>
inline void split_pairs_shifted(int32_t *pk, int32_t *pj, const int32_t *cp, const int32_t *sp, int out_shift) {
    AURVOX_ARMV5E_SPLIT_PAIRS(AURVOX_ARMV5E_SHIFT4("asr #6", "r4", "r7", "r5", "r9")
                              AURVOX_ARMV5E_SHIFT4("lsl %[sh]", "r4", "r7", "r5", "r9"),
                              [sh] "r"(out_shift));
}

// With out_shift = U + 6 > 6 (the forward wrapper's 8 and 9), (v >> 6) <<
// out_shift is (v << U) with the low out_shift bits cleared: one AND with
// the mask -2^out_shift and a shifted operand per word.
template <int Tw, int U>
inline void split_pairs_masked(int32_t *pk, int32_t *pj, const int32_t *cp, const int32_t *sp, int32_t mask) {
    AURVOX_ARMV5E_SPLIT_PAIRS("and   r4, %[m], r4, lsl #%c[u]\n\t"  // (4 X >> 6) << (u + 6)
                              "and   r7, %[m], r7, lsl #%c[u]\n\t"
                              "and   r5, %[m], r5, lsl #%c[u]\n\t"
                              "and   r9, %[m], r9, lsl #%c[u]\n\t",
                              [m] "r"(mask), [u] "n"(U));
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
// and first_radix2_frame_portable, where the compiler would widen and scale
// each sample in a separate step. Halfword loads at an address stepped
// by the immediate Q4 (H4); each pair (a, b) becomes (a 2^e + b 2^e, a 2^e -
// b 2^e) in its own two registers (b shifted first, a by the shifter
// operand, the difference as the sum minus twice b: all modulo 2^32, as the
// portable form's shift of the sums), and the registers are chosen so that
// the last such pairs leave y_0 .. y_3 in the order of two stores. The
// offsets end with one whose bit 15 is set, so no end pointer is kept.
#define AURVOX_ARMV5E_FRAME_HEAD \
    "ldrh  lr, [%[t]], #2\n\t" \
    "1:\n\t" \
    "add   lr, %[f], lr\n\t"
// One complex sample at lr into (re, im); step moves lr on to the next.
#define AURVOX_ARMV5E_FRAME_SAMPLE(re, im, step) \
    "ldrsh " re ", [lr]\n\t" \
    "ldrsh " im ", [lr, #2]\n\t" \
    step
#define AURVOX_ARMV5E_FRAME_STEP "add   lr, lr, #%c[q]\n\t"
#define AURVOX_ARMV5E_SCALED_SUM_DIFF(a, b) \
    "mov   " b ", " b ", lsl %[e]\n\t" \
    "add   " a ", " b ", " a ", lsl %[e]\n\t" \
    "sub   " b ", " a ", " b ", lsl #1\n\t"
#define AURVOX_ARMV5E_FRAME_TAIL \
    "ldrh  lr, [%[t]], #2\n\t" \
    "tst   lr, #0x8000\n\t" \
    "beq   1b"
template <int Q4>
inline void first_radix4_frame(const int16_t *frame, const uint16_t *offs, int32_t *out, int e) {
    asm volatile(
        AURVOX_ARMV5E_FRAME_HEAD
        AURVOX_ARMV5E_FRAME_SAMPLE("r4", "r5", AURVOX_ARMV5E_FRAME_STEP)   // z0
        AURVOX_ARMV5E_FRAME_SAMPLE("r8", "r9", AURVOX_ARMV5E_FRAME_STEP)   // z1
        AURVOX_ARMV5E_FRAME_SAMPLE("r6", "ip", AURVOX_ARMV5E_FRAME_STEP)   // z2
        AURVOX_ARMV5E_FRAME_SAMPLE("r7", "r10", "")                        // z3
        AURVOX_ARMV5E_SCALED_SUM_DIFF("r4", "r6")      // s02r, d02r
        AURVOX_ARMV5E_SCALED_SUM_DIFF("r5", "ip")      // s02i, d02i
        AURVOX_ARMV5E_SCALED_SUM_DIFF("r8", "r7")      // s13r, d13r
        AURVOX_ARMV5E_SCALED_SUM_DIFF("r9", "r10")     // s13i, d13i
        AURVOX_ARMV5E_SUM_DIFF("r4", "r8")             // y0r, y2r
        AURVOX_ARMV5E_SUM_DIFF("r5", "r9")             // y0i, y2i
        AURVOX_ARMV5E_SUM_DIFF("r6", "r10")            // y1r = d02r + d13i, y3r = d02r - d13i
        AURVOX_ARMV5E_SUM_DIFF("ip", "r7")             // y3i = d02i + d13r, y1i = d02i - d13r
        "stmia %[o]!, {r4, r5, r6, r7}\n\t"
        "stmia %[o]!, {r8, r9, r10, ip}\n\t"
        AURVOX_ARMV5E_FRAME_TAIL
        : [t] "+&r"(offs), [o] "+&r"(out)
        : [f] "r"(frame), [e] "r"(e), [q] "n"(Q4)
        : "r4", "r5", "r6", "r7", "r8", "r9", "r10", "ip", "lr", "cc", "memory");
}

template <int H4>
inline void first_radix2_frame(const int16_t *frame, const uint16_t *offs, int32_t *out, int e) {
    asm volatile(
        AURVOX_ARMV5E_FRAME_HEAD
        AURVOX_ARMV5E_FRAME_SAMPLE("r4", "r5", AURVOX_ARMV5E_FRAME_STEP)   // z0
        AURVOX_ARMV5E_FRAME_SAMPLE("r6", "r7", "")                         // z1
        AURVOX_ARMV5E_SCALED_SUM_DIFF("r4", "r6")
        AURVOX_ARMV5E_SCALED_SUM_DIFF("r5", "r7")
        "stmia %[o]!, {r4, r5, r6, r7}\n\t"
        AURVOX_ARMV5E_FRAME_TAIL
        : [t] "+&r"(offs), [o] "+&r"(out)
        : [f] "r"(frame), [e] "r"(e), [q] "n"(H4)
        : "r4", "r5", "r6", "r7", "lr", "cc", "memory");
}

// The scans for the block scaling: an OR over x[0 .. end) eight words a
// load, step(r) ORing what one register gives into %[acc] (x word-aligned,
// a whole number of loads due). The variadic part is the clobbers beyond
// r4-r10, ip.
#define AURVOX_ARMV5E_OR_SCAN(step, ...) \
    asm volatile( \
        "1:\n\t" \
        "ldm   %[p]!, {r4, r5, r6, r7, r8, r9, r10, ip}\n\t" \
        step("r4") step("r5") step("r6") step("r7") \
        step("r8") step("r9") step("r10") step("ip") \
        "cmp   %[p], %[end]\n\t" \
        "blo   1b" \
        : [p] "+&r"(x), [acc] "+&r"(acc) \
        : [end] "r"(end) \
        : "r4", "r5", "r6", "r7", "r8", "r9", "r10", "ip", __VA_ARGS__)

// The 16-bit peak scan, peak_norm16_portable: sixteen samples a load, each
// a 16 x 16 square and an OR, with no absolute value or compare. |x| in [2^k, 2^(k+1)) squares into [2^2k, 2^(2k+2)), so the
// top set bit of the OR of the squares is 2k or 2k + 1 for the largest k,
// and norm32 of the largest |x| is 30 - k (-32768 squares to 2^30). A frame
// that is not word-aligned takes the portable form.
#define AURVOX_ARMV5E_SQUARES_OR(r) \
    "smulbb lr, " r ", " r "\n\t" \
    "orr    %[acc], %[acc], lr\n\t" \
    "smultt lr, " r ", " r "\n\t" \
    "orr    %[acc], %[acc], lr\n\t"
inline int peak_norm16(const int16_t *x, int n) {
    if (reinterpret_cast<uintptr_t>(x) & 3) return peak_norm16_portable(x, n);
    const int16_t *const end = x + n;
    uint32_t acc = 0;  // the OR of the squares
    AURVOX_ARMV5E_OR_SCAN(AURVOX_ARMV5E_SQUARES_OR, "lr", "cc", "memory");
    if (acc == 0) return 0;
    return 30 - ((31 - __builtin_clz(acc)) >> 1);  // clz: ARMv5
}

// The 32-bit magnitude scan, or_magnitudes32_portable: each magnitude as a
// compare, a conditional negation and the OR.
#define AURVOX_ARMV5E_MAGNITUDE_OR(r) \
    "cmp   " r ", #0\n\t" \
    "rsblt " r ", " r ", #0\n\t" \
    "orr   %[acc], %[acc], " r "\n\t"
inline uint32_t or_magnitudes32(const int32_t *x, int n) {
    const int32_t *const end = x + n;
    uint32_t acc = 0;
    AURVOX_ARMV5E_OR_SCAN(AURVOX_ARMV5E_MAGNITUDE_OR, "cc", "memory");
    return acc;
}

#undef AURVOX_ARMV5E_BFLY4_PLAIN
#undef AURVOX_ARMV5E_BFLY4_PLAIN_STAGE1
#undef AURVOX_ARMV5E_BFLY4_TW
#undef AURVOX_ARMV5E_FOLD_PAIRS
#undef AURVOX_ARMV5E_FRAME_HEAD
#undef AURVOX_ARMV5E_FRAME_SAMPLE
#undef AURVOX_ARMV5E_FRAME_STEP
#undef AURVOX_ARMV5E_FRAME_TAIL
#undef AURVOX_ARMV5E_INVERSE_JOIN
#undef AURVOX_ARMV5E_INVERSE_ROTATIONS
#undef AURVOX_ARMV5E_INVERSE_Y13
#undef AURVOX_ARMV5E_LOAD8_SUM_DIFF4
#undef AURVOX_ARMV5E_MAGNITUDE_OR
#undef AURVOX_ARMV5E_OR_SCAN
#undef AURVOX_ARMV5E_PAIR_HEAD
#undef AURVOX_ARMV5E_PAIR_OPERANDS
#undef AURVOX_ARMV5E_PAIR_TAIL
#undef AURVOX_ARMV5E_PAIR_TWIDDLE
#undef AURVOX_ARMV5E_ROTATE
#undef AURVOX_ARMV5E_SCALED_SUM_DIFF
#undef AURVOX_ARMV5E_SHIFT4
#undef AURVOX_ARMV5E_SPLIT_PAIRS
#undef AURVOX_ARMV5E_SQUARES_OR
#undef AURVOX_ARMV5E_SUM_DIFF
#undef AURVOX_ARMV5E_SWAP_PAIR
#undef AURVOX_ARMV5E_TW_JOIN
#undef AURVOX_ARMV5E_TW_OPERANDS
#undef AURVOX_ARMV5E_TW_ROTATIONS
#undef AURVOX_ARMV5E_TW_STORE_Y02
#undef AURVOX_ARMV5E_TW_STORE_Y13_NEXT
#undef AURVOX_ARMV5E_TW_Y13

}  // namespace aurvox::fft
