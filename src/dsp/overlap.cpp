// Overlap-add synthesis: synthesis window, then, for 16-bit output, the 50 %
// overlap with the tail kept from the previous 16-bit-output frame.

#include "aurvox_agc_dsp.h"
#include "dsp/stages_internal.h"
#include "math/fixed_point.h"

#include "dsp/overlap_portable.h"

#include "arch/arm/overlap_neon.h"

using namespace aurvox;

#if AURVOX_ARM_NEON
// On ARMv7-A and AArch64 the loader binds the usual geometry's overlap-add to
// the NEON form (src/arch/arm/overlap_neon.cpp) or to this build's own
// (form::overlap_add).
namespace aurvox::arch {
void overlap_add_base(int32_t *work, const int16_t *w, int32_t *tail, int32_t f) { form::overlap_add(work, w, tail, f); }
void overlap_add_chosen(int32_t *, const int16_t *, int32_t *, int32_t);
AURVOX_NEON_IFUNC(overlap_add_chosen, overlap_add_base, overlap_add_neon);
}  // namespace aurvox::arch
#endif

extern "C" {

// p / 16384 rounded half up, with p the low 32 bits of the product (a product
// outside the 32-bit range wraps, as the 32-bit multiply does).
void AGC_AddWindow_in32(int32_t *data, const int16_t *window, int32_t n) {
    // (t >> 1) + (t & 1) is (t + 1) >> 1; t = p >> 13 is far from the limits.
    for (int32_t i = 0; i < n; ++i) data[i] = ((mul_w(data[i], window[i]) >> 13) + 1) >> 1;
}

void AGC_FrameOverlap(int32_t *work, AGC_State *st, int32_t outSel) {
    const int32_t h = st->sHistLen, f = st->sFrameLen;
    if (outSel == 0 && h == f && h > 0 && st->sAnaLen == f + h) {
        // The usual geometry in one pass: window and overlap-add the first
        // half, window the second half and keep it as the next tail.
        const int16_t *w = window_for(*st);
        int32_t *tail = st->aiOlaTail;
#if AURVOX_ARM_NEON
        arch::overlap_add_chosen(work, w, tail, f);
#else
        form::overlap_add(work, w, tail, f);
#endif
        return;
    }
    AGC_AddWindow_in32(work, window_for(*st), st->sAnaLen);
    if (outSel != 0) return;  // 32-bit output: the windowed frame alone, tail untouched
    if (h <= 0) return;
    for (int32_t i = 0; i < h; ++i) work[i] = add_sat(work[i], st->aiOlaTail[i]);
    for (int32_t i = 0; i < h; ++i) st->aiOlaTail[i] = work[f + i];
}

}  // extern "C"
