// x86-64 (SSE2, the baseline of every x86-64 CPU) forms of the FFT kernels
// that need only 32-bit wrapping sums and shifts: the first in-place stage
// and the peak scans. Each gives the same words as its
// portable form in fft_kernels.h, which stays the reference (the tests
// compare them). Not taken where SSE registers are off (-mgeneral-regs-only,
// the build gate against floating point, compiles the portable forms).
// Included by fft_kernels.h only, after the portable forms, as the x86 map
// chooses.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace aurvox::fft {

namespace x86 {

// (x XOR sign) - sign in each 32-bit lane: |x| as unsigned, -2^31 staying 2^31.
inline __m128i magnitude_epi32(__m128i v) {
    const __m128i sign = _mm_srai_epi32(v, 31);
    return _mm_sub_epi32(_mm_xor_si128(v, sign), sign);
}

// The four lanes ORed together.
inline uint32_t or_lanes(__m128i v) {
    v = _mm_or_si128(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_or_si128(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

}  // namespace x86

// Each 16-bit lane's magnitude (x XOR sign) - sign is that of the portable
// 32-bit form's low half, -32768 giving 0x8000; the upper halves are 0 there,
// so the OR of the lanes zero-extended is the same word.
inline int peak_norm16(const int16_t *x, int n) {
    __m128i a = _mm_setzero_si128(), b = _mm_setzero_si128();
    for (int i = 0; i < n; i += 16) {
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i *>(x + i));
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(x + i + 8));
        const __m128i su = _mm_srai_epi16(u, 15), sv = _mm_srai_epi16(v, 15);
        a = _mm_or_si128(a, _mm_sub_epi16(_mm_xor_si128(u, su), su));
        b = _mm_or_si128(b, _mm_sub_epi16(_mm_xor_si128(v, sv), sv));
    }
    const __m128i m = _mm_or_si128(a, b);
    const __m128i w = _mm_or_si128(_mm_unpacklo_epi16(m, _mm_setzero_si128()), _mm_unpackhi_epi16(m, _mm_setzero_si128()));
    return norm32(static_cast<int32_t>(x86::or_lanes(w)));
}

inline uint32_t or_magnitudes32(const int32_t *x, int n) {
    __m128i a = _mm_setzero_si128(), b = _mm_setzero_si128();
    for (int i = 0; i < n; i += 8) {
        a = _mm_or_si128(a, x86::magnitude_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(x + i))));
        b = _mm_or_si128(b, x86::magnitude_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(x + i + 4))));
    }
    return x86::or_lanes(_mm_or_si128(a, b));
}

// One butterfly in two vectors: A = (p0 + p1, p0 - p1) = (s02, d02) and
// B = (s13, d13) as (re, im, re, im); C = (s13, j d13) with j d13 = (d13i,
// -d13r) forward, (-d13i, d13r) inverse; then (p0, p1) = (A + C) / 4 and
// (p2, p3) = (A - C) / 4, each a floor shift of the wrapped sum. Negation
// as (v XOR m) - m with m all ones in the negated lanes wraps like sub_wrap.
template <bool Inverse>
inline void bfly4_plain_stage1(int32_t *x, const int32_t *end) {
    const __m128i neg_hi = _mm_set_epi32(-1, -1, 0, 0);                 // lanes 2, 3
    const __m128i neg_j = Inverse ? _mm_set_epi32(0, -1, 0, 0) : _mm_set_epi32(-1, 0, 0, 0);
    for (; x < end; x += 8) {
        auto *q = reinterpret_cast<__m128i *>(x);
        const __m128i v0 = _mm_loadu_si128(q), v1 = _mm_loadu_si128(q + 1);   // (p0, p1), (p2, p3)
        const __m128i a = _mm_add_epi32(_mm_shuffle_epi32(v0, _MM_SHUFFLE(1, 0, 1, 0)),
                                        _mm_sub_epi32(_mm_xor_si128(_mm_shuffle_epi32(v0, _MM_SHUFFLE(3, 2, 3, 2)), neg_hi), neg_hi));
        const __m128i b = _mm_add_epi32(_mm_shuffle_epi32(v1, _MM_SHUFFLE(1, 0, 1, 0)),
                                        _mm_sub_epi32(_mm_xor_si128(_mm_shuffle_epi32(v1, _MM_SHUFFLE(3, 2, 3, 2)), neg_hi), neg_hi));
        const __m128i c = _mm_sub_epi32(_mm_xor_si128(_mm_shuffle_epi32(b, _MM_SHUFFLE(2, 3, 1, 0)), neg_j), neg_j);
        _mm_storeu_si128(q, _mm_srai_epi32(_mm_add_epi32(a, c), 2));
        _mm_storeu_si128(q + 1, _mm_srai_epi32(_mm_sub_epi32(a, c), 2));
    }
}

}  // namespace aurvox::fft
