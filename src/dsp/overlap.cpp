// Overlap-add synthesis: synthesis window, then, for 16-bit output, the 50 %
// overlap with the tail kept from the previous 16-bit-output frame.

#include "aurvox_agc_dsp.h"
#include "dsp/stages_internal.h"
#include "math/fixed_point.h"

#include "dsp/overlap_portable.h"


using namespace aurvox;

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
        form::overlap_add(work, w, tail, f);
        return;
    }
    AGC_AddWindow_in32(work, window_for(*st), st->sAnaLen);
    if (outSel != 0) return;  // 32-bit output: the windowed frame alone, tail untouched
    if (h <= 0) return;
    for (int32_t i = 0; i < h; ++i) work[i] = add_sat(work[i], st->aiOlaTail[i]);
    for (int32_t i = 0; i < h; ++i) st->aiOlaTail[i] = work[f + i];
}

}  // extern "C"
