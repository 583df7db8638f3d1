// x86-64 (SSE2) forms of the frequency-domain gain's band loops, eight
// bands a pass, the same bits as their portable forms (freq_gain_portable.h):
// the band weights' update, the band factors, and the bins, where every word
// w of a band's bins becomes sat32((w f) >> 10) for the band's Q10 factor f.
// The spectrum holds n1 bands of one bin, then n2 of two bins, then n4 of
// four bins (two words a bin); fac holds one factor per band, in that order.
//
// The band weights and factors are 16-bit values formed through 32-bit
// products: the low 32 bits of a product come from PMULUDQ's 64-bit lanes
// (sse2::mullo_lanes; they do not depend on the operands' signs); 16 x 16
// products are exact. The wrap to 16 bits keeps the low half of each lane
// (shifted up and back, so that the signed saturating pack then changes
// nothing).
//
// For the bins, SSE2 has no signed 32 x 32 multiply, so each word is split
// into its 16-bit halves and the products formed with PMADDWD, which
// yields the exact 32-bit product of a 16-bit half and the 16-bit factor:
//   a = h f, h the upper half of w (signed)     PMADDWD(w, f in the upper half)
//   d = l f, l the lower half of w read signed  PMADDWD(w, f in the lower half)
// Then w = h 2^16 + l + 2^16 [l < 0], so
//   w f = (h f + [l < 0] f) 2^16 + d
//   (w f) >> 10 = c 2^6 + ((d >> 10) & 63),  c = h f + [l < 0] f + (d >> 16)
// (the 2^16 multiple is a whole multiple of 2^10, so only d is floored; its
// upper bits join c). |h f| <= 2^30 and |d >> 16| <= 2^14: c never wraps.
// The result lies in 32 bits exactly when -2^25 <= c < 2^25; outside that it
// is the 32-bit limit of c's sign, as the portable clamp gives.
//
// Included by freq_gain_portable.h where SSE registers are on, after the
// portable steps; the tails take the portable loops.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "arch/x86/lanes_sse2.h"
#include "aurvox_agc_dsp.h"
#include "dsp/rise_hold.h"

namespace aurvox::sse2 {

// Four words times their factors (sign-extended in 32-bit lanes).
inline __m128i q10_lanes(__m128i w, __m128i f32) {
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

inline void q10_store(int32_t *p, __m128i f32) {
    auto *q = reinterpret_cast<__m128i *>(p);
    _mm_storeu_si128(q, q10_lanes(_mm_loadu_si128(q), f32));
}

// Eight 16-bit values sign-extended to two registers of 32-bit lanes.
inline void widen_lanes(__m128i v, __m128i *lo, __m128i *hi) {
    *lo = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
    *hi = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
}

// The low halves of eight 32-bit lanes, in order.
inline __m128i wrap16_lanes(__m128i lo, __m128i hi) {
    return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(lo, 16), 16), _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16));
}

inline __m128i weight_lanes(__m128i ratio, __m128i weight, __m128i noise_weight) {
    const __m128i lo = _mm_mullo_epi16(ratio, noise_weight), hi = _mm_mulhi_epi16(ratio, noise_weight);
    const __m128i k1024 = _mm_set1_epi32(1024), k307 = _mm_set1_epi32(307), k717 = _mm_set1_epi16(717);
    const __m128i t0 = _mm_sub_epi32(k1024, _mm_srai_epi32(_mm_unpacklo_epi16(lo, hi), 10));  // target, Q10
    const __m128i t1 = _mm_sub_epi32(k1024, _mm_srai_epi32(_mm_unpackhi_epi16(lo, hi), 10));
    const __m128i wl = _mm_mullo_epi16(weight, k717), wh = _mm_mulhi_epi16(weight, k717);
    const __m128i s0 = _mm_add_epi32(_mm_srai_epi32(mullo_lanes(t0, k307), 10), _mm_srai_epi32(_mm_unpacklo_epi16(wl, wh), 10));
    const __m128i s1 = _mm_add_epi32(_mm_srai_epi32(mullo_lanes(t1, k307), 10), _mm_srai_epi32(_mm_unpackhi_epi16(wl, wh), 10));
    return wrap16_lanes(s0, s1);
}

// Four band factors from ratios and weights in 32-bit lanes.
inline __m128i factor_lanes(__m128i r, __m128i w, __m128i g) {
    const __m128i gb = _mm_add_epi32(r, _mm_srai_epi32(mullo_lanes(g, _mm_sub_epi32(_mm_set1_epi32(1024), r)), 10));
    return _mm_srai_epi32(mullo_lanes(gb, w), 10);
}

inline void band_weights(int16_t *weight, const int16_t *ratio, int32_t bands, int32_t noise_weight) {
    const __m128i nw = _mm_set1_epi16(static_cast<int16_t>(noise_weight));
    int32_t b = 0;
    for (; b + 8 <= bands; b += 8) {
        auto *w = reinterpret_cast<__m128i *>(weight + b);
        _mm_storeu_si128(w, weight_lanes(_mm_loadu_si128(reinterpret_cast<const __m128i *>(ratio + b)),
                                         _mm_loadu_si128(w), nw));
    }
    aurvox::band_weights_portable(weight + b, ratio + b, bands - b, noise_weight);
}

inline void band_factor_row(int16_t *fac, const int16_t *ratio, const int16_t *weight, int32_t bands, int16_t g) {
    const __m128i gv = _mm_set1_epi32(g), unity = _mm_set1_epi32(1024);
    int32_t b = 0;
    for (; b + 8 <= bands; b += 8) {
        __m128i r0, r1, w0 = unity, w1 = unity;
        widen_lanes(_mm_loadu_si128(reinterpret_cast<const __m128i *>(ratio + b)), &r0, &r1);
        if (weight != nullptr) widen_lanes(_mm_loadu_si128(reinterpret_cast<const __m128i *>(weight + b)), &w0, &w1);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(fac + b), wrap16_lanes(factor_lanes(r0, w0, gv), factor_lanes(r1, w1, gv)));
    }
    aurvox::band_factor_row_portable(fac + b, ratio + b, weight != nullptr ? weight + b : nullptr, bands - b, g);
}

inline void band_factors(int32_t *spectrum, const int16_t *fac, int32_t n1, int32_t n2, int32_t n4) {
    int32_t *w = spectrum;
    const __m128i zero = _mm_setzero_si128();
    // One bin a band: eight bands, sixteen words, a pass.
    int32_t i = 0;
    for (; i + 8 <= n1; i += 8, w += 16) {
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i *>(fac + i));
        const __m128i sign = _mm_cmpgt_epi16(zero, f);
        const __m128i f03 = _mm_unpacklo_epi16(f, sign), f47 = _mm_unpackhi_epi16(f, sign);
        q10_store(w, _mm_unpacklo_epi32(f03, f03));
        q10_store(w + 4, _mm_unpackhi_epi32(f03, f03));
        q10_store(w + 8, _mm_unpacklo_epi32(f47, f47));
        q10_store(w + 12, _mm_unpackhi_epi32(f47, f47));
    }
    aurvox::band_factors_portable(w, fac + i, n1 - i, 0, 0);
    w += 2 * (n1 - i);
    fac += n1;
    // Two bins a band: four bands a pass.
    for (i = 0; i + 4 <= n2; i += 4, w += 16) {
        const __m128i f = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(fac + i));
        const __m128i f03 = _mm_unpacklo_epi16(f, _mm_cmpgt_epi16(zero, f));
        q10_store(w, _mm_shuffle_epi32(f03, _MM_SHUFFLE(0, 0, 0, 0)));
        q10_store(w + 4, _mm_shuffle_epi32(f03, _MM_SHUFFLE(1, 1, 1, 1)));
        q10_store(w + 8, _mm_shuffle_epi32(f03, _MM_SHUFFLE(2, 2, 2, 2)));
        q10_store(w + 12, _mm_shuffle_epi32(f03, _MM_SHUFFLE(3, 3, 3, 3)));
    }
    aurvox::band_factors_portable(w, fac + i, 0, n2 - i, 0);
    w += 4 * (n2 - i);
    fac += n2;
    // Four bins a band: one band, eight words, a pass.
    for (i = 0; i < n4; ++i, w += 8) {
        const __m128i f = _mm_set1_epi32(fac[i]);
        q10_store(w, f);
        q10_store(w + 4, f);
    }
}

// The band factors of the instance's ratios and weights (weighted where the
// instance says so) for the Q10 gain g, then applied to the bins of
// zone_bands[0..2] bands of 1, 2 and 4 bins, all below the Nyquist bin: the
// factor row first, then the bins in vector registers. Row and Factors are
// the form's band_factor_row and band_factors.
template <typename Row, typename Factors>
inline void band_gains_by(Row row, Factors factors, const AGC_State *st, int32_t *spectrum, const int32_t *zone_bands,
                          int16_t g) {
    int16_t fac[AGC_BAND_TOTAL];
    row(fac, st->asBandNoiseRatio, band_weighting_on(st) ? st->asBandWeight : nullptr,
        zone_bands[0] + zone_bands[1] + zone_bands[2], g);
    factors(spectrum, fac, zone_bands[0], zone_bands[1], zone_bands[2]);
}

inline void band_gains(const AGC_State *st, int32_t *spectrum, const int32_t *zone_bands, int16_t g) {
    band_gains_by(band_factor_row, band_factors, st, spectrum, zone_bands, g);
}

}  // namespace aurvox::sse2
