// The frequency-domain gain's band loops with AVX2 (freq_gain_avx2.h), eight
// bands a pass with VPMULLD's wrapping products, the bins with the signed
// 32 x 32 multiply VPMULDQ, and the indirect functions that choose between
// them and the SSE2 forms.

#include "dsp/freq_gain_portable.h"

#if AURVOX_FORM_BAND_GAINS == AURVOX_FORM_X86_CHOSEN

#include <immintrin.h>

#include "arch/x86/lanes_avx2.h"

namespace aurvox::avx2 {

namespace {

// The same with AVX2's signed 32 x 32 multiply (both words of a 64-bit lane
// share their factor, so the factor's even lanes serve the odd words too):
// the result is bits 10..41 of the product, and it needs no clamp exactly
// when those bits, read signed, extend to the product's upper word, i.e.
// (r >> 22) equals bits 32..63.
AURVOX_TARGET_AVX2 inline __m256i q10_lanes(__m256i w, __m256i f32) {
    const __m256i pe = _mm256_mul_epi32(w, f32);                             // words 0, 2, 4, 6
    const __m256i po = _mm256_mul_epi32(_mm256_srli_epi64(w, 32), f32);     // words 1, 3, 5, 7
    const __m256i r = _mm256_blend_epi32(_mm256_srli_epi64(pe, 10), _mm256_slli_epi64(po, 22), 0xaa);
    const __m256i upper = _mm256_blend_epi32(_mm256_srli_epi64(pe, 32), po, 0xaa);
    const __m256i fits = _mm256_cmpeq_epi32(_mm256_srai_epi32(r, 22), upper);
    if (__builtin_expect(_mm256_testc_si256(fits, _mm256_set1_epi32(-1)), 1)) return r;  // no word clamps
    const __m256i limit = _mm256_xor_si256(_mm256_srai_epi32(upper, 31), _mm256_set1_epi32(0x7fffffff));
    return _mm256_blendv_epi8(limit, r, fits);
}

AURVOX_TARGET_AVX2 inline void q10_store(int32_t *p, __m256i f32) {
    auto *q = reinterpret_cast<__m256i *>(p);
    _mm256_storeu_si256(q, q10_lanes(_mm256_loadu_si256(q), f32));
}

AURVOX_TARGET_AVX2 inline __m256i widen_lanes(const int16_t *p) {
    return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

AURVOX_TARGET_AVX2 inline __m128i wrap16_lanes(__m256i v) {
    return packs_lanes(_mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16));
}

AURVOX_TARGET_AVX2 inline __m256i factor_lanes(__m256i r, __m256i w, __m256i g) {
    const __m256i gb =
        _mm256_add_epi32(r, _mm256_srai_epi32(_mm256_mullo_epi32(g, _mm256_sub_epi32(_mm256_set1_epi32(1024), r)), 10));
    return _mm256_srai_epi32(_mm256_mullo_epi32(gb, w), 10);
}

}  // namespace

AURVOX_TARGET_AVX2 void band_weights(int16_t *weight, const int16_t *ratio, int32_t bands,
                                          int32_t noise_weight) {
    const __m256i nw = _mm256_set1_epi32(noise_weight), k1024 = _mm256_set1_epi32(1024);
    const __m256i k307 = _mm256_set1_epi32(307), k717 = _mm256_set1_epi32(717);
    int32_t b = 0;
    for (; b + 8 <= bands; b += 8) {
        const __m256i target = _mm256_sub_epi32(k1024, _mm256_srai_epi32(_mm256_mullo_epi32(nw, widen_lanes(ratio + b)), 10));
        const __m256i s = _mm256_add_epi32(_mm256_srai_epi32(_mm256_mullo_epi32(target, k307), 10),
                                           _mm256_srai_epi32(_mm256_mullo_epi32(widen_lanes(weight + b), k717), 10));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(weight + b), wrap16_lanes(s));
    }
    aurvox::band_weights_portable(weight + b, ratio + b, bands - b, noise_weight);
}

AURVOX_TARGET_AVX2 void band_factor_row(int16_t *fac, const int16_t *ratio, const int16_t *weight, int32_t bands,
                                             int16_t g) {
    const __m256i gv = _mm256_set1_epi32(g);
    int32_t b = 0;
    for (; b + 8 <= bands; b += 8) {
        const __m256i w = weight != nullptr ? widen_lanes(weight + b) : _mm256_set1_epi32(1024);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(fac + b), wrap16_lanes(factor_lanes(widen_lanes(ratio + b), w, gv)));
    }
    aurvox::band_factor_row_portable(fac + b, ratio + b, weight != nullptr ? weight + b : nullptr, bands - b, g);
}

AURVOX_TARGET_AVX2 void band_factors(int32_t *spectrum, const int16_t *fac, int32_t n1, int32_t n2,
                                          int32_t n4) {
    int32_t *w = spectrum;
    int32_t i = 0;
    const __m256i pairs_lo = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3), pairs_hi = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
    const __m256i quads_lo = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1), quads_hi = _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
    // One bin a band: eight bands, sixteen words, a pass.
    for (; i + 8 <= n1; i += 8, w += 16) {
        const __m256i f = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(fac + i)));
        q10_store(w, _mm256_permutevar8x32_epi32(f, pairs_lo));
        q10_store(w + 8, _mm256_permutevar8x32_epi32(f, pairs_hi));
    }
    aurvox::band_factors_portable(w, fac + i, n1 - i, 0, 0);
    w += 2 * (n1 - i);
    fac += n1;
    // Two bins a band: four bands a pass.
    for (i = 0; i + 4 <= n2; i += 4, w += 16) {
        const __m256i f = _mm256_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(fac + i)));
        q10_store(w, _mm256_permutevar8x32_epi32(f, quads_lo));
        q10_store(w + 8, _mm256_permutevar8x32_epi32(f, quads_hi));
    }
    aurvox::band_factors_portable(w, fac + i, 0, n2 - i, 0);
    w += 4 * (n2 - i);
    fac += n2;
    // Four bins a band: one band, one register, a pass.
    for (i = 0; i < n4; ++i, w += 8) q10_store(w, _mm256_set1_epi32(fac[i]));
}

}  // namespace aurvox::avx2

AURVOX_X86_FORMS(band_weights);
AURVOX_X86_FORMS(band_factor_row);
AURVOX_X86_FORMS(band_factors);

#endif
