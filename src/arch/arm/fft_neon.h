// The platform FFT's steps with NEON (fft_neon.cpp), the same bits as the
// portable steps of src/platform/fft_portable.h, which includes this header
// where the map names them (AURVOX_FORM_FFT_STEPS, src/arch/arm/map.h):
// form::<step> is then arm::<step>, an indirect function the loader binds to
// neon::<step> where the CPU has NEON and to arm::<step>_without_neon, the
// portable step compiled without NEON (fft_choice.cpp), elsewhere. The NEON
// forms call the latter for the tails they leave, so that no step compiled
// with NEON can stand in for one that runs without it.
#pragma once

#include <cstdint>

#include "arch/arm/neon.h"

#if AURVOX_ARM_NEON

// One declaration list for the NEON forms and the chosen steps.
#define AURVOX_FFT_STEP_DECLARATIONS                                                                             \
    void frame_first_stage(const int16_t *frame, int32_t *out, int n, int e);                                 \
    void stage_fwd(int32_t *x, int n, int m, const int32_t *w);                                                \
    void stage_inv(int32_t *x, int n, int m, const int32_t *w);                                                \
    void inverse_rounded(int32_t *x, int n, int sh);                                                           \
    void bit_reverse(int32_t *x, int n);                                                                       \
    void split_pairs(int32_t *pk, int32_t *pj, const int32_t *cp, const int32_t *sp, int out_shift, int tw);   \
    void fold_pairs(int32_t *zk, int32_t *zj, const int32_t *cp, const int32_t *sp, int sh, int tw, int down);

// The NEON forms. Their lane contracts (what a step takes in one go, what it
// leaves to the portable step) are in fft_neon.cpp; each takes every input
// its portable step takes.
namespace aurvox::neon {
AURVOX_FFT_STEP_DECLARATIONS
}  // namespace aurvox::neon

namespace aurvox::arm {
// The steps as the loader chose them.
AURVOX_FFT_STEP_DECLARATIONS
// The portable steps, compiled without NEON.
void frame_first_stage_without_neon(const int16_t *frame, int32_t *out, int n, int e);
void stage_fwd_without_neon(int32_t *x, int n, int m, const int32_t *w);
void stage_inv_without_neon(int32_t *x, int n, int m, const int32_t *w);
void inverse_rounded_without_neon(int32_t *x, int n, int sh);
void bit_reverse_without_neon(int32_t *x, int n);
void split_pairs_without_neon(int32_t *pk, int32_t *pj, const int32_t *cp, const int32_t *sp, int out_shift, int tw);
void fold_pairs_without_neon(int32_t *zk, int32_t *zj, const int32_t *cp, const int32_t *sp, int sh, int tw, int down);
}  // namespace aurvox::arm

#undef AURVOX_FFT_STEP_DECLARATIONS

#endif
