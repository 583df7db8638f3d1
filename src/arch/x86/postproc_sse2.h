// x86-64 (SSE2) form of the output limiter's loop, eight samples a step, the
// same bits as portable::limit_samples (dsp/postproc_portable.h). The pass
// range [-below, span - below] lies inside the 16-bit range and holds 0 (as
// the limiter's own range always does), so a sample beyond 17 bits is never
// passed: a block holding one, and the tail, go to the portable loop
// (limit_samples_portable, out of line).
// Otherwise every lane takes the 32-bit line, min(s - d, x) above 0 and
// max(s + d, x) below, whose product of slope and sample is exact for
// |x| < 2^16 (so its low word, sse2::mullo_lanes, is the product), and the
// pass mask picks x where it applies; the final clamp to 16 bits is the
// signed saturating pack. Included by postproc_portable.h (and by the forms
// built on it) where SSE registers are on, after the portable step.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "arch/x86/lanes_sse2.h"

namespace aurvox::sse2 {

// The limiter's constants in SSE2 registers: its 32-bit line on four samples
// of |x| < 2^16 (x itself where x + below <= span, unsigned: compared with
// the sign bits flipped), and the test for samples beyond 17 bits.
struct LimiterLanes {
    __m128i flip, below, span_flipped, sigma, d;
    LimiterLanes(int32_t sigma_q14, int32_t offset, uint32_t below_, uint32_t span_)
        : flip(_mm_set1_epi32(static_cast<int32_t>(0x80000000u))),
          below(_mm_set1_epi32(static_cast<int32_t>(below_))),
          span_flipped(_mm_xor_si128(_mm_set1_epi32(static_cast<int32_t>(span_)), flip)),
          sigma(_mm_set1_epi32(sigma_q14)),
          d(_mm_set1_epi32(offset)) {}
    __m128i lanes(__m128i x) const {
        const __m128i moved = _mm_cmpgt_epi32(_mm_xor_si128(_mm_add_epi32(x, below), flip), span_flipped);
        const __m128i s = _mm_srai_epi32(mullo_lanes(sigma, x), 14);
        const __m128i up = _mm_sub_epi32(s, d), down = _mm_add_epi32(s, d);
        const __m128i lo = select_lanes(_mm_cmpgt_epi32(up, x), x, up);      // min(s - d, x)
        const __m128i hi = select_lanes(_mm_cmpgt_epi32(down, x), down, x);  // max(s + d, x)
        return select_lanes(moved, select_lanes(_mm_cmpgt_epi32(x, _mm_setzero_si128()), lo, hi), x);
    }
    static bool beyond_17_bits(__m128i x0, __m128i x1) {
        const __m128i top = _mm_set1_epi32(65535), bottom = _mm_set1_epi32(-65535);
        const __m128i big = _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi32(x0, top), _mm_cmplt_epi32(x0, bottom)),
                                         _mm_or_si128(_mm_cmpgt_epi32(x1, top), _mm_cmplt_epi32(x1, bottom)));
        return _mm_movemask_epi8(big) != 0;
    }
    // Eight samples x0, x1 of |x| < 2^16 through the line into out.
    void store8(int16_t *out, __m128i x0, __m128i x1) const {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_packs_epi32(lanes(x0), lanes(x1)));
    }
};

inline void limit_samples(const int32_t *in, int16_t *out, int32_t n, int32_t sigma, int32_t d, uint32_t below,
                          uint32_t span) {
    const LimiterLanes lim(sigma, d, below, span);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i x0 = load4(in + i), x1 = load4(in + i + 4);
        if (lim.beyond_17_bits(x0, x1)) {
            limit_samples_portable(in + i, out + i, 8, sigma, d, below, span);
            continue;
        }
        lim.store8(out + i, x0, x1);
    }
    limit_samples_portable(in + i, out + i, n - i, sigma, d, below, span);
}

}  // namespace aurvox::sse2
