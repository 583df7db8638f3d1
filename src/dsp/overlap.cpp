// Overlap-add synthesis: synthesis window, then, for 16-bit output, the 50 %
// overlap with the tail kept from the previous 16-bit-output frame.

#include "aurvox_agc_dsp.h"
#include "dsp/stages_internal.h"
#include "math/fixed_point.h"

using namespace aurvox;

extern "C" {

// p / 16384 rounded half up, with p the low 32 bits of the product (a product
// outside the 32-bit range wraps, as the 32-bit multiply does).
void AGC_AddWindow_in32(int32_t *data, const int16_t *window, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        const int32_t t = mul_w(data[i], window[i]) >> 13;
        data[i] = round_half_bit(t);
    }
}

void AGC_FrameOverlap(int32_t *work, AGC_State *st, int32_t outSel) {
    AGC_AddWindow_in32(work, window_for(*st), st->sAnaLen);
    if (outSel != 0) return;  // 32-bit output: the windowed frame alone, tail untouched
    const int32_t h = st->sHistLen;
    if (h <= 0) return;
    for (int32_t i = 0; i < h; ++i) work[i] = sat32(int64_t{work[i]} + st->aiOlaTail[i]);
    for (int32_t i = 0; i < h; ++i) st->aiOlaTail[i] = work[st->sFrameLen + i];
}

}  // extern "C"
