// x86-64 (SSE2) form of the overlap-add's usual geometry, four words a step,
// the same bits as portable::overlap_add (dsp/overlap_portable.h), which does
// nothing differently: the window's 32 x 16 product keeps its low 32 bits,
// taken from PMULUDQ's 64-bit lanes (sse2::mullo_lanes). The tails of the
// halves take portable::windowed32. Included by overlap_portable.h (and by
// the forms built on it) where SSE registers are on, after the portable step.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "arch/x86/lanes_sse2.h"
#include "math/fixed_point.h"

namespace aurvox::sse2 {

// Four Q14 window values, sign-extended to 32-bit lanes.
inline __m128i window4(const int16_t *w) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(w));
    return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
}

// ((p >> 13) + 1) >> 1 of the wrapping product p of word and window.
inline __m128i windowed_lanes(__m128i x, __m128i w) {
    const __m128i t = _mm_srai_epi32(mullo_lanes(x, w), 13);
    return _mm_srai_epi32(_mm_add_epi32(t, _mm_set1_epi32(1)), 1);
}

// The second half windowed into the tail (and, with Keep, into work too).
template <bool Keep>
inline void window_tail(int32_t *second, const int16_t *w2, int32_t *tail, int32_t f) {
    int32_t i = 0;
    for (; i + 4 <= f; i += 4) {
        const __m128i v = windowed_lanes(load4(second + i), window4(w2 + i));
        if (Keep) store4(second + i, v);
        store4(tail + i, v);
    }
    for (; i < f; ++i) {
        tail[i] = portable::windowed32(second[i], w2[i]);
        if (Keep) second[i] = tail[i];
    }
}

inline void overlap_add(int32_t *work, const int16_t *w, int32_t *tail, int32_t f) {
    int32_t i = 0;
    for (; i + 4 <= f; i += 4) {
        store4(work + i, add_sat_lanes(windowed_lanes(load4(work + i), window4(w + i)), load4(tail + i)));
    }
    for (; i < f; ++i) work[i] = add_sat(portable::windowed32(work[i], w[i]), tail[i]);
    window_tail<true>(work + f, w + f, tail, f);
}

}  // namespace aurvox::sse2
