// x86-64 (SSE2) form of the time-gain ramp, four words a step, the same bits
// as portable::gain_ramp (dsp/time_gain_portable.h). The factor of sample i
// is prev + (s_i >> 5) with s_i = (i + 1) inc modulo 2^32: the lanes' running
// sums start at inc .. 4 inc and step by 4 inc, all wrapping as the scalar
// running sum does. The product keeps bits 10..41 of the signed 64-bit
// product; PMULUDQ gives the unsigned one, which exceeds it by
// 2^32 (x [g < 0] + g [x < 0]) modulo 2^64, a multiple of 2^10, so the
// correction is taken off after the shift as that sum times 2^22, modulo
// 2^32. Included by time_gain_portable.h (and by the forms built on it) where
// SSE registers are on, after the portable step.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "arch/x86/lanes_sse2.h"
#include "math/fixed_point.h"

namespace aurvox::sse2 {

// Bits 10..41 of the signed products g x.
inline __m128i gained_lanes(__m128i g, __m128i x) {
    const __m128i p02 = _mm_mul_epu32(g, x);
    const __m128i p13 = _mm_mul_epu32(_mm_srli_epi64(g, 32), _mm_srli_epi64(x, 32));
    const __m128i lo = _mm_set_epi32(0, -1, 0, -1);
    const __m128i r = _mm_or_si128(_mm_and_si128(_mm_srli_epi64(p02, 10), lo),
                                   _mm_andnot_si128(lo, _mm_slli_epi64(p13, 22)));
    const __m128i corr = _mm_add_epi32(_mm_and_si128(_mm_srai_epi32(g, 31), x), _mm_and_si128(_mm_srai_epi32(x, 31), g));
    return _mm_sub_epi32(r, _mm_slli_epi32(corr, 22));
}

// The ramp's factors four samples at a time, from sample 0 on.
struct RampLanes {
    __m128i base, stride, step;
    RampLanes(int32_t prev, int32_t inc)
        : base(_mm_set1_epi32(prev)),
          stride(_mm_set1_epi32(mul_w(inc, 4))),
          step(_mm_setr_epi32(inc, mul_w(inc, 2), mul_w(inc, 3), mul_w(inc, 4))) {}
    // The next four samples' factors.
    __m128i next() {
        const __m128i g = _mm_add_epi32(base, _mm_srai_epi32(step, 5));
        step = _mm_add_epi32(step, stride);
        return g;
    }
};

// The factor after n samples of the ramp (prev for n <= 0).
inline int32_t ramp_end(int32_t n, int32_t prev, int32_t inc) {
    return n > 0 ? portable::ramp_at(prev, inc, n - 1) : prev;
}

inline int32_t gain_ramp(int32_t *frame, int32_t n, int32_t end, int32_t prev, int32_t inc) {
    RampLanes ramp(prev, inc);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) store4(frame + i, gained_lanes(ramp.next(), load4(frame + i)));
    for (; i < n; ++i) frame[i] = portable::gained(portable::ramp_at(prev, inc, i), frame[i]);
    const int32_t gain = ramp_end(n, prev, inc);
    const __m128i g = _mm_set1_epi32(gain);
    for (i = n < 0 ? 0 : n; i + 4 <= end; i += 4) store4(frame + i, gained_lanes(g, load4(frame + i)));
    for (; i < end; ++i) frame[i] = portable::gained(gain, frame[i]);
    return gain;
}

}  // namespace aurvox::sse2
