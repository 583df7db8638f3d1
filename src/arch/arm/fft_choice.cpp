// The choice between the FFT's NEON steps and its portable ones on ARMv7-A
// and AArch64 (src/arch/arm/fft_neon.h): the portable steps compiled here,
// without NEON, and one indirect function a step, which the loader binds
// once from the CPU's capabilities (src/arch/arm/neon.h).

#include "platform/fft_portable.h"

#if AURVOX_FORM_FFT_STEPS == AURVOX_FORM_ARM_CHOSEN

namespace aurvox::arm {

void frame_first_stage_without_neon(const int16_t *frame, int32_t *out, int n, int e) { portable::frame_first_stage(frame, out, n, e); }
AURVOX_NEON_IFUNC(frame_first_stage, frame_first_stage_without_neon, neon::frame_first_stage);

void stage_fwd_without_neon(int32_t *x, int n, int m, const int32_t *w) { portable::stage_fwd(x, n, m, w); }
AURVOX_NEON_IFUNC(stage_fwd, stage_fwd_without_neon, neon::stage_fwd);

void stage_inv_without_neon(int32_t *x, int n, int m, const int32_t *w) { portable::stage_inv(x, n, m, w); }
AURVOX_NEON_IFUNC(stage_inv, stage_inv_without_neon, neon::stage_inv);

void inverse_rounded_without_neon(int32_t *x, int n, int sh) { portable::inverse_rounded(x, n, sh); }
AURVOX_NEON_IFUNC(inverse_rounded, inverse_rounded_without_neon, neon::inverse_rounded);

void bit_reverse_without_neon(int32_t *x, int n) { portable::bit_reverse(x, n); }
AURVOX_NEON_IFUNC(bit_reverse, bit_reverse_without_neon, neon::bit_reverse);

void split_pairs_without_neon(int32_t *pk, int32_t *pj, const int32_t *cp, const int32_t *sp, int out_shift, int tw) {
    portable::split_pairs(pk, pj, cp, sp, out_shift, tw);
}
AURVOX_NEON_IFUNC(split_pairs, split_pairs_without_neon, neon::split_pairs);

void fold_pairs_without_neon(int32_t *zk, int32_t *zj, const int32_t *cp, const int32_t *sp, int sh, int tw, int down) {
    portable::fold_pairs(zk, zj, cp, sp, sh, tw, down);
}
AURVOX_NEON_IFUNC(fold_pairs, fold_pairs_without_neon, neon::fold_pairs);

}  // namespace aurvox::arm

#endif
