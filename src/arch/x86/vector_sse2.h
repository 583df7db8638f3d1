// x86-64 (SSE2) forms of two vector loops: the same bits as portable::sum16
// and portable::smooth3_symmetric (math/vector_portable.h), which stay the
// reference and take the tails. Included by vector_portable.h only, where
// SSE registers are on (not under -mgeneral-regs-only, the build gate
// against floating point).
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace aurvox::sse2 {

// Wrapping sum of p[0, 8 floor(n / 8)): PMADDWD by ones adds neighbouring
// words exactly, and 32-bit lane sums wrap as the plain sum does (modular
// sums do not depend on the order). *done is the count summed.
inline int32_t sum16_blocks(const int16_t *p, int32_t n, int32_t *done) {
    const __m128i ones = _mm_set1_epi16(1);
    __m128i acc = _mm_setzero_si128();
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i)), ones));
    }
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1)));
    *done = i;
    return _mm_cvtsi128_si32(acc);
}

// The three-tap smoothing with symmetric taps c0, c1, c0 (non-negative,
// 2 c0 + c1 <= 32767) for outputs 1 .. i - 1, eight a pass while the pass's
// right neighbours exist; returns i (1 when nothing was done). Each lane
// forms the exact sum c0 x0 + c1 x1 + c0 x2 with two PMADDWD (|sum| below
// 2^30, as in the portable loop), then (sum + 2^14) >> 15.
inline int32_t smooth3_symmetric_blocks(const int16_t *in, int16_t *out, int32_t n, int16_t c0, int16_t c1) {
    const __m128i side = _mm_set1_epi16(c0);
    const __m128i centre = _mm_set1_epi32(c1);  // (c1, 0) word pairs
    const __m128i half = _mm_set1_epi32(16384);
    const __m128i zero = _mm_setzero_si128();
    int32_t i = 1;
    for (; i + 9 <= n; i += 8) {
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i - 1));
        const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i + 1));
        const __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(l, r), side),
                                         _mm_madd_epi16(_mm_unpacklo_epi16(m, zero), centre));
        const __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(l, r), side),
                                         _mm_madd_epi16(_mm_unpackhi_epi16(m, zero), centre));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i),
                         _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lo, half), 15),
                                         _mm_srai_epi32(_mm_add_epi32(hi, half), 15)));
    }
    return i;
}

inline int32_t sum16(const int16_t *p, int32_t n) {
    int32_t done = 0;
    const int32_t sum = sum16_blocks(p, n, &done);
    return add_w(sum, portable::sum16(p + done, n - done));
}

inline void smooth3_symmetric(const int16_t *in, int16_t *out, int32_t n, int16_t c0, int16_t c1, int32_t from = 1) {
    if (from == 1) from = smooth3_symmetric_blocks(in, out, n, c0, c1);  // outputs 1 .. from - 1
    portable::smooth3_symmetric(in, out, n, c0, c1, from);
}

}  // namespace aurvox::sse2
