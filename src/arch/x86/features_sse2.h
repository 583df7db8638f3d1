// x86-64 (SSE2) form of the two loops of AGC_GetXcorrCoe: the same bits as
// portable::xcorr_profile and portable::xcorr_sums (dsp/features_portable.h),
// which stay the reference; eight band differences a pass.
//   - d = sat16((b[k+8] >> 2) - (b[k+7] >> 2)): PSRAW and the saturating
//     PSUBSW; the sum of the d wraps in 32-bit lanes as the plain sum does;
//   - e = wrap16(d - mean) (PSUBW), the energy sum of e^2 and the cross sum
//     of e by the previous profile: PMADDWD adds two exact products and
//     truncates to 32 bits, which is the plain wrapping sum modulo 2^32.
// Included by features_portable.h only, where SSE registers are on.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "aurvox_agc_dsp.h"

namespace aurvox::sse2 {

static_assert(AGC_XCORR_LEN % 8 == 0);

inline int32_t sum32_lanes(__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(v);
}

// The difference profile of bands 7..63 into d; returns its wrapping sum.
inline int32_t xcorr_profile(const int16_t *bands, int16_t *d) {
    const __m128i ones = _mm_set1_epi16(1);
    __m128i sum = _mm_setzero_si128();
    for (int k = 0; k < AGC_XCORR_LEN; k += 8) {
        const __m128i hi = _mm_srai_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(bands + k + 8)), 2);
        const __m128i lo = _mm_srai_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(bands + k + 7)), 2);
        const __m128i v = _mm_subs_epi16(hi, lo);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + k), v);
        sum = _mm_add_epi32(sum, _mm_madd_epi16(v, ones));
    }
    return sum32_lanes(sum);
}

// Mean-removed profile e into prev (after its cross sum with the old one).
inline void xcorr_sums(const int16_t *d, int16_t mean, int16_t *prev, int32_t *energy, int32_t *cross) {
    const __m128i m = _mm_set1_epi16(mean);
    __m128i en = _mm_setzero_si128(), cr = _mm_setzero_si128();
    for (int k = 0; k < AGC_XCORR_LEN; k += 8) {
        const __m128i e = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(d + k)), m);
        auto *p = reinterpret_cast<__m128i *>(prev + k);
        en = _mm_add_epi32(en, _mm_madd_epi16(e, e));
        cr = _mm_add_epi32(cr, _mm_madd_epi16(e, _mm_loadu_si128(p)));
        _mm_storeu_si128(p, e);
    }
    *energy = sum32_lanes(en);
    *cross = sum32_lanes(cr);
}

}  // namespace aurvox::sse2
