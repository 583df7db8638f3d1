// Lane steps shared by the SSE2 forms of the per-frame stages (overlap_sse2.h,
// time_gain_sse2.h, postproc_sse2.h, freq_gain_sse2.h): the wrapping 32-bit
// product, the lane select, the saturating sum, the loads and stores of four
// words. Each is written once here for every form that needs it.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace aurvox::sse2 {

// Low 32 bits of the four lane products: SSE2 has only PMULUDQ's 64-bit
// products of the even lanes, whose low words do not depend on the operands'
// signs; the odd lanes, moved down, take a second one.
inline __m128i mullo_lanes(__m128i a, __m128i b) {
    const __m128i p02 = _mm_mul_epu32(a, b);
    const __m128i p13 = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(p02, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(p13, _MM_SHUFFLE(0, 0, 2, 0)));
}

// m ? a : b, lane by lane (m all ones or all zeros).
inline __m128i select_lanes(__m128i m, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
}

// sat32(a + b): on overflow (the sum's sign differs from both operands')
// the limit of a's sign.
inline __m128i add_sat_lanes(__m128i a, __m128i b) {
    const __m128i s = _mm_add_epi32(a, b);
    const __m128i over = _mm_srai_epi32(_mm_and_si128(_mm_xor_si128(a, s), _mm_xor_si128(b, s)), 31);
    const __m128i limit = _mm_xor_si128(_mm_srai_epi32(a, 31), _mm_set1_epi32(0x7fffffff));
    return select_lanes(over, limit, s);
}

inline __m128i load4(const int32_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
inline void store4(int32_t *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

}  // namespace aurvox::sse2
