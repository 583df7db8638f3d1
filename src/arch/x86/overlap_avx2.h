// The overlap-add's usual geometry chosen at run time on x86-64
// (overlap_avx2.cpp): the SSE2 form (overlap_sse2.h) or the AVX2 form, eight
// words a step, by a GNU indirect function (math/cpu_x86.h). Included by
// dsp/overlap_portable.h where the map chooses it; both forms have
// portable::overlap_add's contract and bits.
#pragma once

#include <cstdint>

#include "arch/x86/lanes_avx2.h"
#include "arch/x86/overlap_sse2.h"

namespace aurvox::avx2 {

// ((p >> 13) + 1) >> 1 of the wrapping products of eight words and their
// window values (VPMULLD keeps the low words).
AURVOX_TARGET_AVX2 inline __m256i windowed_lanes(__m256i x, const int16_t *w) {
    const __m256i c = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(w)));
    const __m256i t = _mm256_srai_epi32(_mm256_mullo_epi32(x, c), 13);
    return _mm256_srai_epi32(_mm256_add_epi32(t, _mm256_set1_epi32(1)), 1);
}

// The second half windowed into the tail (and, with Keep, into work too).
template <bool Keep>
AURVOX_TARGET_AVX2 inline void window_tail(int32_t *second, const int16_t *w2, int32_t *tail, int32_t f) {
    int32_t i = 0;
    for (; i + 8 <= f; i += 8) {
        const __m256i v = windowed_lanes(load8(second + i), w2 + i);
        if (Keep) store8(second + i, v);
        store8(tail + i, v);
    }
    for (; i < f; ++i) {
        tail[i] = portable::windowed32(second[i], w2[i]);
        if (Keep) second[i] = tail[i];
    }
}

void overlap_add(int32_t *work, const int16_t *w, int32_t *tail, int32_t f);

}  // namespace aurvox::avx2

namespace aurvox::x86 {

// sse2::overlap_add or avx2::overlap_add, as the CPU allows.
void overlap_add(int32_t *work, const int16_t *w, int32_t *tail, int32_t f);

}  // namespace aurvox::x86
