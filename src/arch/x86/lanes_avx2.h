// Lane steps shared by the AVX2 forms of the per-frame stages (the *_avx2.cpp
// files beside this one): the saturating sum, the pack to words, and the
// loads and stores of eight words, compiled for AVX2 by their target attribute (math/cpu_x86.h).
#pragma once

#include "math/cpu_x86.h"

#if AURVOX_X86_DISPATCH

#include <immintrin.h>

#include <cstdint>

namespace aurvox::avx2 {

// sat32(a + b), as sse2::add_sat_lanes.
AURVOX_TARGET_AVX2 inline __m256i add_sat_lanes(__m256i a, __m256i b) {
    const __m256i s = _mm256_add_epi32(a, b);
    const __m256i over = _mm256_srai_epi32(_mm256_and_si256(_mm256_xor_si256(a, s), _mm256_xor_si256(b, s)), 31);
    const __m256i limit = _mm256_xor_si256(_mm256_srai_epi32(a, 31), _mm256_set1_epi32(0x7fffffff));
    return _mm256_blendv_epi8(s, limit, over);
}

// The eight lanes as words, saturated as sat16, in order: PACKSSDW of the
// register's two 128-bit halves.
AURVOX_TARGET_AVX2 inline __m128i packs_lanes(__m256i v) {
    return _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

AURVOX_TARGET_AVX2 inline __m256i load8(const int32_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}
AURVOX_TARGET_AVX2 inline void store8(int32_t *p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
}

}  // namespace aurvox::avx2

#endif
