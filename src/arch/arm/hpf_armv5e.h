// A32 (ARMv5TE) form of the high-pass filter's sample loop: the same bits as
// portable::hpf_run (dsp/hpf_portable.h), which stays the reference. Included
// by hpf_portable.h only.
//
// The compiler keeps the pass counter and a coefficient on the stack and
// moves the memories between registers. Here b0 and b1 share a register
// (SMULBB and SMLABT read its halves), the pass ends on the output pointer
// against an end kept on the stack (pushed by the block itself: a memory
// operand can cost a register for its address at -O0, and the block uses
// 13 already), and the memories change roles in place: each sample's b2 x2 term
// is taken before the new sample is loaded over x2, and each output value is
// written over the y2 it no longer needs. The rounding of the doubled value
// to 16 bits adds 2^15 with ADDS and takes 2^31 - 1 on overflow (MVNVS), as
// the saturating add does.
#pragma once

#include <cstdint>

namespace aurvox::armv5e {

// pairs >= 1 passes of two samples from in to out.
inline void hpf_pairs(const int16_t *in, int16_t *out, uint32_t pairs, int32_t b0, int32_t b1, int32_t b2,
                      int32_t a1, int32_t a2, HpfMemories *m) {
    const uint32_t b01 = (static_cast<uint32_t>(b1) << 16) | (static_cast<uint32_t>(b0) & 0xffffu);
    const int16_t *const end = out + 2 * pairs;
    int32_t x1 = m->x1, x2 = m->x2, y1 = m->y1, y2 = m->y2;
    int32_t lo, hi;
    auto t = reinterpret_cast<uintptr_t>(end);
    asm volatile(
        "str    %[t], [sp, #-8]!\n\t"          // the end, below the stack (8-byte aligned)
        "1:\n\t"
        // first sample: x2 and y2 are taken over by xa and ya
        "mul    %[t], %[x2], %[b2]\n\t"
        "ldrsh  %[x2], [%[in]], #2\n\t"
        "smlabb %[t], %[x2], %[b01], %[t]\n\t"
        "smlabt %[t], %[x1], %[b01], %[t]\n\t"    // b . x, wrapping
        "mov    %[lo], #2048\n\t"
        "mov    %[hi], #0\n\t"
        "smlal  %[lo], %[hi], %[a1], %[y1]\n\t"
        "smlal  %[lo], %[hi], %[a2], %[y2]\n\t"   // a . y + 2^11
        "mov    %[lo], %[lo], lsr #12\n\t"
        "orr    %[lo], %[lo], %[hi], lsl #20\n\t"
        "add    %[y2], %[lo], %[t], lsl #4\n\t"   // ya
        "qadd   %[t], %[y2], %[y2]\n\t"
        "adds   %[t], %[t], #32768\n\t"
        "mvnvs  %[t], #0x80000000\n\t"
        "mov    %[t], %[t], asr #16\n\t"
        "strh   %[t], [%[out]], #2\n\t"
        // second sample: x1 and y1 are taken over by xb and yb
        "mul    %[t], %[x1], %[b2]\n\t"
        "ldrsh  %[x1], [%[in]], #2\n\t"
        "smlabb %[t], %[x1], %[b01], %[t]\n\t"
        "smlabt %[t], %[x2], %[b01], %[t]\n\t"
        "mov    %[lo], #2048\n\t"
        "mov    %[hi], #0\n\t"
        "smlal  %[lo], %[hi], %[a1], %[y2]\n\t"
        "smlal  %[lo], %[hi], %[a2], %[y1]\n\t"
        "mov    %[lo], %[lo], lsr #12\n\t"
        "orr    %[lo], %[lo], %[hi], lsl #20\n\t"
        "add    %[y1], %[lo], %[t], lsl #4\n\t"   // yb
        "qadd   %[t], %[y1], %[y1]\n\t"
        "adds   %[t], %[t], #32768\n\t"
        "mvnvs  %[t], #0x80000000\n\t"
        "mov    %[t], %[t], asr #16\n\t"
        "strh   %[t], [%[out]], #2\n\t"
        "ldr    %[t], [sp]\n\t"
        "cmp    %[out], %[t]\n\t"
        "bne    1b\n\t"
        "add    sp, sp, #8\n\t"
        : [in] "+r"(in), [out] "+r"(out), [x1] "+r"(x1), [x2] "+r"(x2), [y1] "+r"(y1), [y2] "+r"(y2),
          [lo] "=&r"(lo), [hi] "=&r"(hi), [t] "+&r"(t)
        : [b01] "r"(b01), [b2] "r"(b2), [a1] "r"(a1), [a2] "r"(a2)
        : "cc", "memory");
    // After a pass x1 holds the pass's second sample and x2 its first; y1
    // and y2 likewise: the memories' usual roles.
    m->x1 = x1;
    m->x2 = x2;
    m->y1 = y1;
    m->y2 = y2;
}

// The pairs, then the odd sample by the portable loop.
inline void hpf_run(const int16_t *in, int16_t *out, uint32_t count, int32_t b0, int32_t b1, int32_t b2, int32_t a1,
                    int32_t a2, HpfMemories *m) {
    uint32_t i = 0;
    if (count >= 2) {
        hpf_pairs(in, out, count / 2, b0, b1, b2, a1, a2, m);
        i = count & ~1u;
    }
    portable::hpf_samples(in, out, i, count, b0, b1, b2, a1, a2, m);
}

}  // namespace aurvox::armv5e
