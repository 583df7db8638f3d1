// The overlap-add's usual geometry (overlap_avx2.h): the AVX2 form, eight
// words a step with VPMULLD's wrapping products, and the indirect function
// that chooses between it and the SSE2 form.

#include "dsp/overlap_portable.h"

#if AURVOX_FORM_OVERLAP == AURVOX_FORM_X86_CHOSEN

namespace aurvox::avx2 {

AURVOX_TARGET_AVX2 void overlap_add(int32_t *work, const int16_t *w, int32_t *tail, int32_t f) {
    int32_t i = 0;
    for (; i + 8 <= f; i += 8) {
        store8(work + i, add_sat_lanes(windowed_lanes(load8(work + i), w + i), load8(tail + i)));
    }
    for (; i < f; ++i) work[i] = add_sat(portable::windowed32(work[i], w[i]), tail[i]);
    window_tail<true>(work + f, w + f, tail, f);
}

}  // namespace aurvox::avx2

AURVOX_X86_FORMS(overlap_add);

#endif
