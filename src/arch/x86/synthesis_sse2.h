// x86-64 (SSE2) form of the 16-bit output's synthesis in one pass, the same
// bits as portable::synthesis16_pass (dsp/synthesis_portable.h): per sample
// of the first half, the windowed word plus the tail (saturated), times the
// ramp's factor, through the limiter, eight samples a step with the stages'
// own SSE2 lane steps (overlap_sse2.h, time_gain_sse2.h, postproc_sse2.h);
// then the second half windowed into the tail (work keeps its words there).
// A block with a sample beyond 17 bits goes through the portable limiter
// from a small buffer; the tail of the half (f not a multiple of eight)
// sample by sample. Included by synthesis_portable.h where SSE registers are
// on, after the stages' portable steps and their SSE2 forms.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "arch/x86/lanes_sse2.h"
#include "arch/x86/overlap_sse2.h"
#include "arch/x86/postproc_sse2.h"
#include "arch/x86/time_gain_sse2.h"

namespace aurvox::sse2 {

inline constexpr bool synthesis16_fused = true;

// The first half's sample i before the limiter, scalar.
inline int32_t synthesis16_word(const int32_t *work, const int16_t *w, const int32_t *tail, int32_t i, int32_t prev,
                                int32_t inc) {
    return portable::gained(portable::ramp_at(prev, inc, i), add_sat(portable::windowed32(work[i], w[i]), tail[i]));
}

inline int32_t synthesis16_pass(int32_t *work, const int16_t *w, int32_t *tail, int32_t f, int32_t prev, int32_t inc,
                                int32_t sigma, int32_t d, uint32_t below, uint32_t span, int16_t *out) {
    const LimiterLanes lim(sigma, d, below, span);
    RampLanes ramp(prev, inc);
    int32_t i = 0;
    for (; i + 8 <= f; i += 8) {
        __m128i v[2];
        for (int k = 0; k < 2; ++k) {
            const int32_t j = i + 4 * k;
            const __m128i x = add_sat_lanes(windowed_lanes(load4(work + j), window4(w + j)), load4(tail + j));
            v[k] = gained_lanes(ramp.next(), x);
        }
        if (LimiterLanes::beyond_17_bits(v[0], v[1])) {
            int32_t block[8];
            store4(block, v[0]);
            store4(block + 4, v[1]);
            limit_samples_portable(block, out + i, 8, sigma, d, below, span);
            continue;
        }
        lim.store8(out + i, v[0], v[1]);
    }
    for (; i < f; ++i) {
        const int32_t v = synthesis16_word(work, w, tail, i, prev, inc);
        limit_samples_portable(&v, out + i, 1, sigma, d, below, span);
    }
    window_tail<false>(work + f, w + f, tail, f);
    return ramp_end(f, prev, inc);
}

}  // namespace aurvox::sse2
