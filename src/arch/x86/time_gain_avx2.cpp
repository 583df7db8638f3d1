// The time-gain ramp (time_gain_avx2.h): the AVX2 form, eight words a step,
// and the indirect function that chooses between it and the SSE2 form.

#include "dsp/time_gain_portable.h"

#if AURVOX_FORM_TIME_GAIN == AURVOX_FORM_X86_CHOSEN

namespace aurvox::avx2 {

AURVOX_TARGET_AVX2 int32_t gain_ramp(int32_t *frame, int32_t n, int32_t end, int32_t prev, int32_t inc) {
    RampLanes ramp(prev, inc);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) store8(frame + i, gained_lanes(ramp.next(), load8(frame + i)));
    for (; i < n; ++i) frame[i] = portable::gained(portable::ramp_at(prev, inc, i), frame[i]);
    const int32_t gain = sse2::ramp_end(n, prev, inc);
    const __m256i g = _mm256_set1_epi32(gain);
    for (i = n < 0 ? 0 : n; i + 8 <= end; i += 8) store8(frame + i, gained_lanes(g, load8(frame + i)));
    for (; i < end; ++i) frame[i] = portable::gained(gain, frame[i]);
    return gain;
}

}  // namespace aurvox::avx2

AURVOX_X86_FORMS(gain_ramp);

#endif
