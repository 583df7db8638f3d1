// ARM (A32) forms of kernel steps of kernels_internal.h, for the forms the
// compiler does not find: the same bits as the portable ones, which stay the
// reference (the tests compare the two). Included by kernels_internal.h only.
#pragma once

#include <cstdint>

namespace aurvox::armv5e {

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

// The steps of a positive division shared by the blocks that divide (here
// and in vad_noise_armv5e.h), written once as assembler text over named
// operands. Both operands normalised: the divisor %[d] by its count in %[k]
// (dn in [2^30, 2^31)), %[n] by its count in %[t]. For positive values the
// counts are below 31, so the CLZ needs no mask.
#define AURVOX_ARMV5E_NORMALISE_PAIR \
    "eor    %[k], %[d], %[d], lsl #1\n\t" \
    "clz    %[k], %[k]\n\t" \
    "mov    %[d], %[d], lsl %[k]\n\t" \
    "eor    %[t], %[n], %[n], lsl #1\n\t" \
    "clz    %[t], %[t]\n\t" \
    "mov    %[n], %[n], lsl %[t]\n\t"

// The Q31 reciprocal of dn in %[d] from its table seed in %[y]: two Newton
// steps y -= (err y) >> 38 with err the low word of (dn y) >> 23, then
// >> 37 with err of (dn y) >> 24, as reciprocal_q31 takes them (%[lo],
// %[hi], %[t] are scratch).
#define AURVOX_ARMV5E_NEWTON_RECIPROCAL \
    "smull  %[lo], %[hi], %[d], %[y]\n\t" \
    "mov    %[lo], %[lo], lsr #23\n\t" \
    "orr    %[lo], %[lo], %[hi], lsl #9\n\t" \
    "smull  %[hi], %[t], %[lo], %[y]\n\t" \
    "mov    %[t], %[t], asr #6\n\t" \
    "qsub   %[y], %[y], %[t]\n\t" \
    "smull  %[lo], %[hi], %[d], %[y]\n\t" \
    "mov    %[lo], %[lo], lsr #24\n\t" \
    "orr    %[lo], %[lo], %[hi], lsl #8\n\t" \
    "smull  %[hi], %[t], %[lo], %[y]\n\t" \
    "mov    %[t], %[t], asr #5\n\t" \
    "qsub   %[y], %[y], %[t]\n\t"

// The steps of divide_q_pos for num > 0, den > 0 and a quotient format q in
// 0..31 (the same bits; tab is Aurvox_AGC_tab_invQ30). The scaling count
// s = q - 30 + kd - kn lies in -60..61. For s < 0 the result is
// (p >> 32) >> (-s - 1), a register-specified shift by 0..59 (ARM shifts by
// 32 and more give 0 for the positive product, as asr() does); otherwise
// *s_out >= 0 and the caller scales p >> 31, returned in *p31.
template <int Q>
inline int32_t divide_pos_steps(int32_t num, int32_t den, const int32_t *tab, int32_t *s_out, int32_t *p31) {
    static_assert(Q >= 0 && Q <= 31);
    int32_t s, y, lo, hi, t;
    asm(AURVOX_ARMV5E_NORMALISE_PAIR
        "sub    %[k], %[k], %[t]\n\t"
        "add    %[k], %[k], %[qs]\n\t"             // s = q - 30 + kd - kn
        "mov    %[y], %[d], lsr #23\n\t"
        "and    %[y], %[y], #127\n\t"
        "ldr    %[y], [%[tab], %[y], lsl #2]\n\t"  // seed, Q31
        AURVOX_ARMV5E_NEWTON_RECIPROCAL
        "smull  %[lo], %[hi], %[n], %[y]\n\t"      // nn y, below 2^62
        "mvn    %[t], %[k]\n\t"                    // -s - 1
        "mov    %[t], %[hi], asr %[t]\n\t"         // the result when s < 0
        : [k] "=&r"(s), [y] "=&r"(y), [lo] "=&r"(lo), [hi] "=&r"(hi), [t] "=&r"(t), [n] "+r"(num), [d] "+r"(den)
        : [tab] "r"(tab), [qs] "n"(Q - 30)
        : "cc");
    *s_out = s;
    *p31 = static_cast<int32_t>((static_cast<uint32_t>(hi) << 1) | (static_cast<uint32_t>(lo) >> 31));
    return t;
}

}  // namespace aurvox::armv5e
