// ARM (A32, ARMv4 and later) form of the twiddle rotation: the same bits as
// rotate_portable. Written out because the compiler, left to itself, starts
// all twelve long multiplies of a butterfly at once and spills the twiddles
// and partial sums to the stack; one block per rotation keeps a butterfly
// inside the register file. smull/smlal leave the 64-bit sum in (lo, hi);
// hi is the result. The outputs are early-clobbered because smull's
// destinations must differ from its first operand on ARMv5; so is the
// negated input, which is written while the other inputs are still to be
// read (equal inputs may otherwise share its register).
#pragma once

namespace aurvox::fft {

template <bool Inverse>
inline Rotated rotate(int32_t xr, int32_t xi, int32_t c, int32_t s) {
    int32_t lo, re, im;
    if (Inverse) {
        // re = hi(xr c - xi s), im = hi(xi c + xr s)
        asm("smull %[lo], %[im], %[xi], %[c]\n\t"
            "smlal %[lo], %[im], %[xr], %[s]\n\t"
            "rsb   %[xi], %[xi], #0\n\t"
            "smull %[lo], %[re], %[xr], %[c]\n\t"
            "smlal %[lo], %[re], %[xi], %[s]"
            : [lo] "=&r"(lo), [re] "=&r"(re), [im] "=&r"(im), [xi] "+&r"(xi)
            : [xr] "r"(xr), [c] "r"(c), [s] "r"(s));
    } else {
        // re = hi(xr c + xi s), im = hi(xi c - xr s)
        asm("smull %[lo], %[re], %[xr], %[c]\n\t"
            "smlal %[lo], %[re], %[xi], %[s]\n\t"
            "rsb   %[xr], %[xr], #0\n\t"
            "smull %[lo], %[im], %[xi], %[c]\n\t"
            "smlal %[lo], %[im], %[xr], %[s]"
            : [lo] "=&r"(lo), [re] "=&r"(re), [im] "=&r"(im), [xr] "+&r"(xr)
            : [xi] "r"(xi), [c] "r"(c), [s] "r"(s));
    }
    return {re, im};
}

}  // namespace aurvox::fft
