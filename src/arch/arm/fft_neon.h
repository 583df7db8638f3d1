// NEON forms of the FFT's stages of M = 2 and 4, its twiddled butterflies and the split and fold of
// real signals' spectra (fft_neon.cpp), the same bits as bfly4_tw_run,
// bfly4_tw_run_round, split_pairs and fold_pairs of src/platform/fft_kernels.h. The
// loader binds the arch::*_chosen names of src/platform/fft.cpp to them
// where the CPU has NEON (src/arch/arm/neon.h).
#pragma once

#include <cstdint>

#include "arch/arm/neon.h"

#if AURVOX_ARM_NEON

namespace aurvox::arch {

// The twiddled butterflies k = 1 .. m - 1 of every block of one radix-4
// stage of n complex values in place at x (blocks of 8m words; m = 8 .. 128,
// a power of two), w at the stage's twiddle row of k = 1 (six words a k).
void tw_runs_fwd_neon(int32_t *x, int n, int m, const int32_t *w);
void tw_runs_inv_neon(int32_t *x, int n, int m, const int32_t *w);

// The inverse's first in-place stage (bfly4_plain_stage1<true>) and the
// radix-2 stage (radix2_halve) from x to end.
void plain_stage1_inv_neon(int32_t *x, const int32_t *end);
void radix2_halve_neon(int32_t *x, const int32_t *end);

// swap_pairs of src/platform/fft_kernels.h: the bit reversal's exchanges of
// complex values at word offsets (w[0], w[1]), (w[2], w[3]) .. up to end, an
// even number of pairs, at least two, no value in two of them (as in a bit
// reversal). AArch64 only: on ARMv7-A the ARMv5E form does better.
#if defined(__aarch64__)
void swap_pairs_neon(int32_t *x, const uint16_t *w, const uint16_t *end);
#endif

// The whole radix-4 stage of M = 4 (its plain and twiddled butterflies) on n
// complex values in place at x (n a multiple of 16), w at the stage's twiddle
// row of k = 1 (rows k = 1 .. 3).
void stage4_fwd_neon(int32_t *x, int n, const int32_t *w);
void stage4_inv_neon(int32_t *x, int n, const int32_t *w);

// The whole radix-4 stage of M = 2 on n complex values in place at x (n a
// multiple of 16), w at the stage's twiddle row of k = 1.
void stage2_fwd_neon(int32_t *x, int n, const int32_t *w);
void stage2_inv_neon(int32_t *x, int n, const int32_t *w);

// The inverse's twiddled butterflies k = 1 .. m - 1 of the one block at
// p0 - 2 (p0 at slot 0 of k = 1), every output word then (v + 8) >> sh
// (wrapping add, floor shift, 4 <= sh <= 31).
void tw_run_round_neon(int32_t *p0, int m, const int32_t *w, int sh);

// split_pairs<tw> of src/platform/fft_kernels.h (tw = 1 or 2): the pairs of
// bins k, n/2 - k of the split of a real signal's half-size spectrum.
void split_pairs_neon(int32_t *pk, int32_t *pj, const int32_t *cp, const int32_t *sp, int out_shift, int tw);

// fold_pairs<tw, down != 0>: the pairs of the fold back before the inverse.
void fold_pairs_neon(int32_t *zk, int32_t *zj, const int32_t *cp, const int32_t *sp, int sh, int tw, int down);

}  // namespace aurvox::arch

#endif
