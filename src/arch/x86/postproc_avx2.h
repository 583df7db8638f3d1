// The output limiter's loop chosen at run time on x86-64 (postproc_avx2.cpp):
// the SSE2 form (postproc_sse2.h) or the AVX2 form, sixteen samples a step
// with the same lane arithmetic, by a GNU indirect function (math/cpu_x86.h).
// Included by dsp/postproc_portable.h where the map chooses it; both forms
// have portable::limit_samples's contract and bits for pass ranges inside the
// 16-bit range (below <= 32768, span - below <= 32767).
#pragma once

#include <cstdint>

#include "arch/x86/lanes_avx2.h"
#include "arch/x86/postproc_sse2.h"

namespace aurvox::avx2 {

// The limiter's constants in AVX2 registers, as sse2::LimiterLanes.
struct LimiterLanes {
    __m256i below, span, sigma, d;
    AURVOX_TARGET_AVX2 LimiterLanes(int32_t sigma_q14, int32_t offset, uint32_t below_, uint32_t span_)
        : below(_mm256_set1_epi32(static_cast<int32_t>(below_))),
          span(_mm256_set1_epi32(static_cast<int32_t>(span_))),
          sigma(_mm256_set1_epi32(sigma_q14)),
          d(_mm256_set1_epi32(offset)) {}
    // The 32-bit line on eight samples of |x| < 2^16, x itself where
    // x + below <= span (unsigned).
    AURVOX_TARGET_AVX2 __m256i lanes(__m256i x) const {
        const __m256i u = _mm256_add_epi32(x, below);
        const __m256i kept = _mm256_cmpeq_epi32(_mm256_max_epu32(u, span), span);
        const __m256i s = _mm256_srai_epi32(_mm256_mullo_epi32(sigma, x), 14);
        const __m256i lo = _mm256_min_epi32(_mm256_sub_epi32(s, d), x);
        const __m256i hi = _mm256_max_epi32(_mm256_add_epi32(s, d), x);
        const __m256i line = _mm256_blendv_epi8(hi, lo, _mm256_cmpgt_epi32(x, _mm256_setzero_si256()));
        return _mm256_blendv_epi8(line, x, kept);
    }
    // Whether any of sixteen samples lies beyond 17 bits (|x| >= 2^16).
    AURVOX_TARGET_AVX2 static bool beyond_17_bits(__m256i x0, __m256i x1) {
        const __m256i top = _mm256_set1_epi32(65535), bottom = _mm256_set1_epi32(-65535);
        const __m256i big =
            _mm256_or_si256(_mm256_or_si256(_mm256_cmpgt_epi32(x0, top), _mm256_cmpgt_epi32(bottom, x0)),
                            _mm256_or_si256(_mm256_cmpgt_epi32(x1, top), _mm256_cmpgt_epi32(bottom, x1)));
        return !_mm256_testz_si256(big, big);
    }
    // Sixteen samples x0, x1 of |x| < 2^16 through the line into out. The
    // pack interleaves the registers' 128-bit halves; the permute puts the
    // four quarters back in order.
    AURVOX_TARGET_AVX2 void store16(int16_t *out, __m256i x0, __m256i x1) const {
        const __m256i packed = _mm256_packs_epi32(lanes(x0), lanes(x1));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0)));
    }
};

void limit_samples(const int32_t *in, int16_t *out, int32_t n, int32_t sigma, int32_t d, uint32_t below,
                   uint32_t span);

}  // namespace aurvox::avx2

namespace aurvox::x86 {

// sse2::limit_samples or avx2::limit_samples, as the CPU allows.
void limit_samples(const int32_t *in, int16_t *out, int32_t n, int32_t sigma, int32_t d, uint32_t below,
                   uint32_t span);

}  // namespace aurvox::x86
