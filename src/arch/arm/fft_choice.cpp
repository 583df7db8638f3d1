// The choice between the FFT's NEON steps and its portable ones on ARMv7-A
// and AArch64 (src/arch/arm/fft_neon.h): the portable steps compiled here,
// without NEON, and one indirect function a step, which the loader binds
// once from the CPU's capabilities (src/arch/arm/neon.h).

#include "platform/fft_portable.h"

#if AURVOX_FORM_FFT_STEPS == AURVOX_FORM_NEON_CHOSEN

namespace aurvox::arm {

namespace without_neon {
void frame_first_stage(const int16_t *frame, int32_t *out, int n, int e) { portable::frame_first_stage(frame, out, n, e); }
void stage_fwd(int32_t *x, int n, int m, const int32_t *w) { portable::stage_fwd(x, n, m, w); }
void stage_inv(int32_t *x, int n, int m, const int32_t *w) { portable::stage_inv(x, n, m, w); }
void inverse_rounded(int32_t *x, int n, int sh) { portable::inverse_rounded(x, n, sh); }
void bit_reverse(int32_t *x, int n) { portable::bit_reverse(x, n); }
void split_pairs(int32_t *pk, int32_t *pj, const int32_t *cp, const int32_t *sp, int out_shift, int tw) {
    portable::split_pairs(pk, pj, cp, sp, out_shift, tw);
}
void fold_pairs(int32_t *zk, int32_t *zj, const int32_t *cp, const int32_t *sp, int sh, int tw, int down) {
    portable::fold_pairs(zk, zj, cp, sp, sh, tw, down);
}
}  // namespace without_neon

AURVOX_NEON_IFUNC(frame_first_stage, without_neon::frame_first_stage, neon::frame_first_stage);
AURVOX_NEON_IFUNC(stage_fwd, without_neon::stage_fwd, neon::stage_fwd);
AURVOX_NEON_IFUNC(stage_inv, without_neon::stage_inv, neon::stage_inv);
AURVOX_NEON_IFUNC(inverse_rounded, without_neon::inverse_rounded, neon::inverse_rounded);
AURVOX_NEON_IFUNC(bit_reverse, without_neon::bit_reverse, neon::bit_reverse);
AURVOX_NEON_IFUNC(split_pairs, without_neon::split_pairs, neon::split_pairs);
AURVOX_NEON_IFUNC(fold_pairs, without_neon::fold_pairs, neon::fold_pairs);

}  // namespace aurvox::arm

#endif
