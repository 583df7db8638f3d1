// x86-64 forms of the frequency-domain gain's bin loop (freq_gain_x86.h).
//
// SSE2 has no signed 32 x 32 multiply, and AVX2's would give a 64-bit lane
// that takes as many steps to shift and clamp; so both forms split each word
// into its 16-bit halves and form the product with PMADDWD, which yields the
// exact 32-bit product of a 16-bit half and the 16-bit factor:
//   a = h f, h the upper half of w (signed)     PMADDWD(w, f in the upper half)
//   d = l f, l the lower half of w read signed  PMADDWD(w, f in the lower half)
// Then w = h 2^16 + l + 2^16 [l < 0], so
//   w f = (h f + [l < 0] f) 2^16 + d
//   (w f) >> 10 = c 2^6 + ((d >> 10) & 63),  c = h f + [l < 0] f + (d >> 16)
// (the 2^16 multiple is a whole multiple of 2^10, so only d is floored; its
// upper bits join c). |h f| <= 2^30 and |d >> 16| <= 2^14: c never wraps.
// The result lies in 32 bits exactly when -2^25 <= c < 2^25; outside that it
// is the 32-bit limit of c's sign, as the portable clamp gives.

#include "dsp/freq_gain_x86.h"

#if AURVOX_X86_DISPATCH

#include <immintrin.h>

namespace aurvox::x86 {

namespace {

// Four words times their factors (sign-extended in 32-bit lanes).
inline __m128i q10_sse2(__m128i w, __m128i f32) {
    const __m128i f_hi = _mm_slli_epi32(f32, 16), f_lo = _mm_and_si128(f32, _mm_set1_epi32(0xffff));
    const __m128i a = _mm_madd_epi16(w, f_hi);                                 // h f
    const __m128i d = _mm_madd_epi16(w, f_lo);                                 // l f
    const __m128i l_neg = _mm_srai_epi32(_mm_slli_epi32(w, 16), 31);          // [l < 0]
    const __m128i c = _mm_add_epi32(_mm_add_epi32(a, _mm_and_si128(l_neg, f32)), _mm_srai_epi32(d, 16));
    const __m128i r = _mm_or_si128(_mm_slli_epi32(c, 6), _mm_and_si128(_mm_srli_epi32(d, 10), _mm_set1_epi32(63)));
    const __m128i out = _mm_or_si128(_mm_cmpgt_epi32(c, _mm_set1_epi32((1 << 25) - 1)),
                                     _mm_cmplt_epi32(c, _mm_set1_epi32(-(1 << 25))));
    const __m128i limit = _mm_xor_si128(_mm_srai_epi32(c, 31), _mm_set1_epi32(0x7fffffff));
    return _mm_xor_si128(r, _mm_and_si128(_mm_xor_si128(r, limit), out));
}

inline void q10_store_sse2(int32_t *p, __m128i f32) {
    auto *q = reinterpret_cast<__m128i *>(p);
    _mm_storeu_si128(q, q10_sse2(_mm_loadu_si128(q), f32));
}

AURVOX_TARGET_AVX2 inline __m256i q10_avx2(__m256i w, __m256i f32) {
    const __m256i f_hi = _mm256_slli_epi32(f32, 16), f_lo = _mm256_and_si256(f32, _mm256_set1_epi32(0xffff));
    const __m256i a = _mm256_madd_epi16(w, f_hi);
    const __m256i d = _mm256_madd_epi16(w, f_lo);
    const __m256i l_neg = _mm256_srai_epi32(_mm256_slli_epi32(w, 16), 31);
    const __m256i c =
        _mm256_add_epi32(_mm256_add_epi32(a, _mm256_and_si256(l_neg, f32)), _mm256_srai_epi32(d, 16));
    const __m256i r = _mm256_or_si256(_mm256_slli_epi32(c, 6),
                                      _mm256_and_si256(_mm256_srli_epi32(d, 10), _mm256_set1_epi32(63)));
    const __m256i out = _mm256_or_si256(_mm256_cmpgt_epi32(c, _mm256_set1_epi32((1 << 25) - 1)),
                                        _mm256_cmpgt_epi32(_mm256_set1_epi32(-(1 << 25)), c));
    const __m256i limit = _mm256_xor_si256(_mm256_srai_epi32(c, 31), _mm256_set1_epi32(0x7fffffff));
    return _mm256_blendv_epi8(r, limit, out);
}

AURVOX_TARGET_AVX2 inline void q10_store_avx2(int32_t *p, __m256i f32) {
    auto *q = reinterpret_cast<__m256i *>(p);
    _mm256_storeu_si256(q, q10_avx2(_mm256_loadu_si256(q), f32));
}

}  // namespace

void band_factors_sse2(int32_t *spectrum, const int16_t *fac, int32_t n1, int32_t n2, int32_t n4) {
    int32_t *w = spectrum;
    const __m128i zero = _mm_setzero_si128();
    // One bin a band: eight bands, sixteen words, a pass.
    int32_t i = 0;
    for (; i + 8 <= n1; i += 8, w += 16) {
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i *>(fac + i));
        const __m128i sign = _mm_cmpgt_epi16(zero, f);
        const __m128i f03 = _mm_unpacklo_epi16(f, sign), f47 = _mm_unpackhi_epi16(f, sign);
        q10_store_sse2(w, _mm_unpacklo_epi32(f03, f03));
        q10_store_sse2(w + 4, _mm_unpackhi_epi32(f03, f03));
        q10_store_sse2(w + 8, _mm_unpacklo_epi32(f47, f47));
        q10_store_sse2(w + 12, _mm_unpackhi_epi32(f47, f47));
    }
    band_factors_portable(w, fac + i, n1 - i, 0, 0);
    w += 2 * (n1 - i);
    fac += n1;
    // Two bins a band: four bands a pass.
    for (i = 0; i + 4 <= n2; i += 4, w += 16) {
        const __m128i f = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(fac + i));
        const __m128i f03 = _mm_unpacklo_epi16(f, _mm_cmpgt_epi16(zero, f));
        q10_store_sse2(w, _mm_shuffle_epi32(f03, _MM_SHUFFLE(0, 0, 0, 0)));
        q10_store_sse2(w + 4, _mm_shuffle_epi32(f03, _MM_SHUFFLE(1, 1, 1, 1)));
        q10_store_sse2(w + 8, _mm_shuffle_epi32(f03, _MM_SHUFFLE(2, 2, 2, 2)));
        q10_store_sse2(w + 12, _mm_shuffle_epi32(f03, _MM_SHUFFLE(3, 3, 3, 3)));
    }
    band_factors_portable(w, fac + i, 0, n2 - i, 0);
    w += 4 * (n2 - i);
    fac += n2;
    // Four bins a band: one band, eight words, a pass.
    for (i = 0; i < n4; ++i, w += 8) {
        const __m128i f = _mm_set1_epi32(fac[i]);
        q10_store_sse2(w, f);
        q10_store_sse2(w + 4, f);
    }
}

AURVOX_TARGET_AVX2 void band_factors_avx2(int32_t *spectrum, const int16_t *fac, int32_t n1, int32_t n2,
                                          int32_t n4) {
    int32_t *w = spectrum;
    int32_t i = 0;
    const __m256i pairs_lo = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3), pairs_hi = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
    const __m256i quads_lo = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1), quads_hi = _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
    // One bin a band: eight bands, sixteen words, a pass.
    for (; i + 8 <= n1; i += 8, w += 16) {
        const __m256i f = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(fac + i)));
        q10_store_avx2(w, _mm256_permutevar8x32_epi32(f, pairs_lo));
        q10_store_avx2(w + 8, _mm256_permutevar8x32_epi32(f, pairs_hi));
    }
    band_factors_portable(w, fac + i, n1 - i, 0, 0);
    w += 2 * (n1 - i);
    fac += n1;
    // Two bins a band: four bands a pass.
    for (i = 0; i + 4 <= n2; i += 4, w += 16) {
        const __m256i f = _mm256_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(fac + i)));
        q10_store_avx2(w, _mm256_permutevar8x32_epi32(f, quads_lo));
        q10_store_avx2(w + 8, _mm256_permutevar8x32_epi32(f, quads_hi));
    }
    band_factors_portable(w, fac + i, 0, n2 - i, 0);
    w += 4 * (n2 - i);
    fac += n2;
    // Four bins a band: one band, one register, a pass.
    for (i = 0; i < n4; ++i, w += 8) q10_store_avx2(w, _mm256_set1_epi32(fac[i]));
}

AURVOX_X86_IFUNC(band_factors, band_factors_sse2, band_factors_avx2);

}  // namespace aurvox::x86

#endif
