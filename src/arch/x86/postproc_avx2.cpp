// The output limiter's loop (postproc_avx2.h): the AVX2 form, sixteen samples
// a step, and the indirect function that chooses between it and the SSE2
// form.

#include "dsp/postproc_portable.h"

#if AURVOX_FORM_LIMITER == AURVOX_FORM_X86_CHOSEN

namespace aurvox::avx2 {

AURVOX_TARGET_AVX2 void limit_samples(const int32_t *in, int16_t *out, int32_t n, int32_t sigma, int32_t d,
                                      uint32_t below, uint32_t span) {
    const LimiterLanes lim(sigma, d, below, span);
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i x0 = load8(in + i), x1 = load8(in + i + 8);
        if (LimiterLanes::beyond_17_bits(x0, x1)) {
            limit_samples_portable(in + i, out + i, 16, sigma, d, below, span);
            continue;
        }
        lim.store16(out + i, x0, x1);
    }
    limit_samples_portable(in + i, out + i, n - i, sigma, d, below, span);
}

}  // namespace aurvox::avx2

AURVOX_X86_FORMS(limit_samples);

#endif
