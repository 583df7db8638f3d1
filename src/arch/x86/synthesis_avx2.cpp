// The 16-bit output's synthesis in one pass (synthesis_avx2.h): the AVX2
// form, sixteen samples a step, and the indirect function that chooses
// between it and the SSE2 form.

#include "dsp/synthesis_portable.h"

#if AURVOX_FORM_SYNTHESIS == AURVOX_FORM_X86_CHOSEN

namespace aurvox::avx2 {

// Reads work and w over 2 f entries: the first half is added to the old tail for f output samples,
// the second becomes the new tail.
AURVOX_TARGET_AVX2 int32_t synthesis16_pass(int32_t *work, const int16_t *w, int32_t *tail, int32_t f, int32_t prev,
                                            int32_t inc, int32_t sigma, int32_t d, uint32_t below, uint32_t span,
                                            int16_t *out) {
    const LimiterLanes lim(sigma, d, below, span);
    RampLanes ramp(prev, inc);
    int32_t i = 0;
    for (; i + 16 <= f; i += 16) {
        const __m256i x0 = add_sat_lanes(windowed_lanes(load8(work + i), w + i), load8(tail + i));
        // Each next() moves the ramp on by eight samples, so the two calls must stay in sample
        // order.
        const __m256i v0 = gained_lanes(ramp.next(), x0);
        const __m256i x1 = add_sat_lanes(windowed_lanes(load8(work + i + 8), w + i + 8), load8(tail + i + 8));
        const __m256i v1 = gained_lanes(ramp.next(), x1);
        if (LimiterLanes::beyond_17_bits(v0, v1)) {
            int32_t block[16];
            store8(block, v0);
            store8(block + 8, v1);
            limit_samples_portable(block, out + i, 16, sigma, d, below, span);
            // Both next() calls have already run, so skipping the store keeps the ramp in step
            // with i.
            continue;
        }
        lim.store16(out + i, v0, v1);
    }
    // With f = 20 this does samples 16 to 19, each factor computed from i rather than from the
    // lanes.
    for (; i < f; ++i) {
        const int32_t v = sse2::synthesis16_word(work, w, tail, i, prev, inc);
        limit_samples_portable(&v, out + i, 1, sigma, d, below, span);
    }
    // Must follow both loops, which still read the old tail.
    window_tail<false>(work + f, w + f, tail, f);
    return sse2::ramp_end(f, prev, inc);
}

}  // namespace aurvox::avx2

AURVOX_X86_FORMS(synthesis16_pass);

#endif
