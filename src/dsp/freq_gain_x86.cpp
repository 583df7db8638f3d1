// x86-64 forms of the frequency-domain gain's loops (freq_gain_x86.h).
//
// The band weights and factors are 16-bit values formed through 32-bit
// products, eight bands a pass: SSE2 takes the low 32 bits of a product from
// PMULUDQ's 64-bit lanes (they do not depend on the operands' signs), AVX2
// has VPMULLD; 16 x 16 products are exact in either. The wrap to 16 bits
// keeps the low half of each lane (shifted up and back, so that the signed
// saturating pack then changes nothing).
//
// For the bins, SSE2 has no signed 32 x 32 multiply, so its form splits
// each word into its 16-bit halves and forms the products with PMADDWD, which
// yields the exact 32-bit product of a 16-bit half and the 16-bit factor:
//   a = h f, h the upper half of w (signed)     PMADDWD(w, f in the upper half)
//   d = l f, l the lower half of w read signed  PMADDWD(w, f in the lower half)
// Then w = h 2^16 + l + 2^16 [l < 0], so
//   w f = (h f + [l < 0] f) 2^16 + d
//   (w f) >> 10 = c 2^6 + ((d >> 10) & 63),  c = h f + [l < 0] f + (d >> 16)
// (the 2^16 multiple is a whole multiple of 2^10, so only d is floored; its
// upper bits join c). |h f| <= 2^30 and |d >> 16| <= 2^14: c never wraps.
// The result lies in 32 bits exactly when -2^25 <= c < 2^25; outside that it
// is the 32-bit limit of c's sign, as the portable clamp gives. (The AVX2
// form has a signed 32 x 32 multiply, VPMULDQ, and takes it instead.)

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

// The same with AVX2's signed 32 x 32 multiply (both words of a 64-bit lane
// share their factor, so the factor's even lanes serve the odd words too):
// the result is bits 10..41 of the product, and it needs no clamp exactly
// when those bits, read signed, extend to the product's upper word, i.e.
// (r >> 22) equals bits 32..63.
AURVOX_TARGET_AVX2 inline __m256i q10_avx2(__m256i w, __m256i f32) {
    const __m256i pe = _mm256_mul_epi32(w, f32);                             // words 0, 2, 4, 6
    const __m256i po = _mm256_mul_epi32(_mm256_srli_epi64(w, 32), f32);     // words 1, 3, 5, 7
    const __m256i r = _mm256_blend_epi32(_mm256_srli_epi64(pe, 10), _mm256_slli_epi64(po, 22), 0xaa);
    const __m256i upper = _mm256_blend_epi32(_mm256_srli_epi64(pe, 32), po, 0xaa);
    const __m256i fits = _mm256_cmpeq_epi32(_mm256_srai_epi32(r, 22), upper);
    if (__builtin_expect(_mm256_testc_si256(fits, _mm256_set1_epi32(-1)), 1)) return r;  // no word clamps
    const __m256i limit = _mm256_xor_si256(_mm256_srai_epi32(upper, 31), _mm256_set1_epi32(0x7fffffff));
    return _mm256_blendv_epi8(limit, r, fits);
}

AURVOX_TARGET_AVX2 inline void q10_store_avx2(int32_t *p, __m256i f32) {
    auto *q = reinterpret_cast<__m256i *>(p);
    _mm256_storeu_si256(q, q10_avx2(_mm256_loadu_si256(q), f32));
}

// Low 32 bits of the four lane products.
inline __m128i mullo_sse2(__m128i a, __m128i b) {
    const __m128i p02 = _mm_mul_epu32(a, b);
    const __m128i p13 = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(p02, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(p13, _MM_SHUFFLE(0, 0, 2, 0)));
}

// Eight 16-bit values sign-extended to two registers of 32-bit lanes.
inline void widen_sse2(__m128i v, __m128i *lo, __m128i *hi) {
    *lo = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
    *hi = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
}

// The low halves of eight 32-bit lanes, in order.
inline __m128i wrap16_sse2(__m128i lo, __m128i hi) {
    return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(lo, 16), 16), _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16));
}

AURVOX_TARGET_AVX2 inline __m256i widen_avx2(const int16_t *p) {
    return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

AURVOX_TARGET_AVX2 inline __m128i wrap16_avx2(__m256i v) {
    v = _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16);
    return _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

inline __m128i weights_sse2(__m128i ratio, __m128i weight, __m128i noise_weight) {
    const __m128i lo = _mm_mullo_epi16(ratio, noise_weight), hi = _mm_mulhi_epi16(ratio, noise_weight);
    const __m128i k1024 = _mm_set1_epi32(1024), k307 = _mm_set1_epi32(307), k717 = _mm_set1_epi16(717);
    const __m128i t0 = _mm_sub_epi32(k1024, _mm_srai_epi32(_mm_unpacklo_epi16(lo, hi), 10));  // target, Q10
    const __m128i t1 = _mm_sub_epi32(k1024, _mm_srai_epi32(_mm_unpackhi_epi16(lo, hi), 10));
    const __m128i wl = _mm_mullo_epi16(weight, k717), wh = _mm_mulhi_epi16(weight, k717);
    const __m128i s0 = _mm_add_epi32(_mm_srai_epi32(mullo_sse2(t0, k307), 10), _mm_srai_epi32(_mm_unpacklo_epi16(wl, wh), 10));
    const __m128i s1 = _mm_add_epi32(_mm_srai_epi32(mullo_sse2(t1, k307), 10), _mm_srai_epi32(_mm_unpackhi_epi16(wl, wh), 10));
    return wrap16_sse2(s0, s1);
}

// Four band factors from ratios and weights in 32-bit lanes.
inline __m128i factors_sse2(__m128i r, __m128i w, __m128i g) {
    const __m128i gb = _mm_add_epi32(r, _mm_srai_epi32(mullo_sse2(g, _mm_sub_epi32(_mm_set1_epi32(1024), r)), 10));
    return _mm_srai_epi32(mullo_sse2(gb, w), 10);
}

AURVOX_TARGET_AVX2 inline __m256i factors_avx2(__m256i r, __m256i w, __m256i g) {
    const __m256i gb =
        _mm256_add_epi32(r, _mm256_srai_epi32(_mm256_mullo_epi32(g, _mm256_sub_epi32(_mm256_set1_epi32(1024), r)), 10));
    return _mm256_srai_epi32(_mm256_mullo_epi32(gb, w), 10);
}

}  // namespace

void band_weights_sse2(int16_t *weight, const int16_t *ratio, int32_t bands, int32_t noise_weight) {
    const __m128i nw = _mm_set1_epi16(static_cast<int16_t>(noise_weight));
    int32_t b = 0;
    for (; b + 8 <= bands; b += 8) {
        auto *w = reinterpret_cast<__m128i *>(weight + b);
        _mm_storeu_si128(w, weights_sse2(_mm_loadu_si128(reinterpret_cast<const __m128i *>(ratio + b)),
                                         _mm_loadu_si128(w), nw));
    }
    band_weights_portable(weight + b, ratio + b, bands - b, noise_weight);
}

AURVOX_TARGET_AVX2 void band_weights_avx2(int16_t *weight, const int16_t *ratio, int32_t bands,
                                          int32_t noise_weight) {
    const __m256i nw = _mm256_set1_epi32(noise_weight), k1024 = _mm256_set1_epi32(1024);
    const __m256i k307 = _mm256_set1_epi32(307), k717 = _mm256_set1_epi32(717);
    int32_t b = 0;
    for (; b + 8 <= bands; b += 8) {
        const __m256i target = _mm256_sub_epi32(k1024, _mm256_srai_epi32(_mm256_mullo_epi32(nw, widen_avx2(ratio + b)), 10));
        const __m256i s = _mm256_add_epi32(_mm256_srai_epi32(_mm256_mullo_epi32(target, k307), 10),
                                           _mm256_srai_epi32(_mm256_mullo_epi32(widen_avx2(weight + b), k717), 10));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(weight + b), wrap16_avx2(s));
    }
    band_weights_portable(weight + b, ratio + b, bands - b, noise_weight);
}

AURVOX_X86_IFUNC(band_weights, band_weights_sse2, band_weights_avx2);

void band_factor_row_sse2(int16_t *fac, const int16_t *ratio, const int16_t *weight, int32_t bands, int16_t g) {
    const __m128i gv = _mm_set1_epi32(g), unity = _mm_set1_epi32(1024);
    int32_t b = 0;
    for (; b + 8 <= bands; b += 8) {
        __m128i r0, r1, w0 = unity, w1 = unity;
        widen_sse2(_mm_loadu_si128(reinterpret_cast<const __m128i *>(ratio + b)), &r0, &r1);
        if (weight != nullptr) widen_sse2(_mm_loadu_si128(reinterpret_cast<const __m128i *>(weight + b)), &w0, &w1);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(fac + b), wrap16_sse2(factors_sse2(r0, w0, gv), factors_sse2(r1, w1, gv)));
    }
    band_factor_row_portable(fac + b, ratio + b, weight != nullptr ? weight + b : nullptr, bands - b, g);
}

AURVOX_TARGET_AVX2 void band_factor_row_avx2(int16_t *fac, const int16_t *ratio, const int16_t *weight, int32_t bands,
                                             int16_t g) {
    const __m256i gv = _mm256_set1_epi32(g);
    int32_t b = 0;
    for (; b + 8 <= bands; b += 8) {
        const __m256i w = weight != nullptr ? widen_avx2(weight + b) : _mm256_set1_epi32(1024);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(fac + b), wrap16_avx2(factors_avx2(widen_avx2(ratio + b), w, gv)));
    }
    band_factor_row_portable(fac + b, ratio + b, weight != nullptr ? weight + b : nullptr, bands - b, g);
}

AURVOX_X86_IFUNC(band_factor_row, band_factor_row_sse2, band_factor_row_avx2);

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
