// The analysis window's pass with its statistics (preproc_avx2.h), chosen at
// run time: the SSE2 form of preproc_sse2.h, and an AVX2 form that takes
// sixteen samples a step with the same lane arithmetic (the unpacks and the
// pack work within each 128-bit half, so the samples keep their order), then
// at most one step of eight with the SSE2 instructions. Both do the first
// n - n % 8 samples.

#include "math/cpu_x86.h"

#if AURVOX_X86_DISPATCH

#include <immintrin.h>

#include "arch/x86/preproc_avx2.h"

namespace aurvox::avx2 {

namespace {

// The sum of a register's two 128-bit halves, lane by lane.
AURVOX_TARGET_AVX2 inline __m128i fold_add(__m256i v) {
    return _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

}  // namespace

AURVOX_TARGET_AVX2 int32_t window_stats(int16_t *ana, const int16_t *w, int32_t n, int32_t *sum, int32_t *neg_sum,
                                        int32_t *neg_count, int32_t *hi, int32_t *lo) {
    const __m256i ones = _mm256_set1_epi16(1), half = _mm256_set1_epi32(8192);
    __m256i s = _mm256_setzero_si256(), ns = _mm256_setzero_si256(), nc = _mm256_setzero_si256();
    __m256i mx = _mm256_setzero_si256(), mn = _mm256_setzero_si256();
    const int32_t m16 = n & ~15;
    for (int32_t i = 0; i < m16; i += 16) {
        auto *q = reinterpret_cast<__m256i *>(ana + i);
        const __m256i x = _mm256_loadu_si256(q);
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w + i));
        const __m256i sign = _mm256_srai_epi16(x, 15);
        s = _mm256_add_epi32(s, _mm256_madd_epi16(x, ones));
        ns = _mm256_add_epi32(ns, _mm256_madd_epi16(_mm256_and_si256(x, sign), ones));
        nc = _mm256_sub_epi32(nc, _mm256_madd_epi16(sign, ones));  // -1 a negative sample
        mx = _mm256_max_epi16(mx, x);
        mn = _mm256_min_epi16(mn, x);
        const __m256i pl = _mm256_mullo_epi16(x, c), ph = _mm256_mulhi_epi16(x, c);
        const __m256i p0 = _mm256_srai_epi32(_mm256_add_epi32(_mm256_unpacklo_epi16(pl, ph), half), 14);
        const __m256i p1 = _mm256_srai_epi32(_mm256_add_epi32(_mm256_unpackhi_epi16(pl, ph), half), 14);
        _mm256_storeu_si256(q, _mm256_packs_epi32(p0, p1));
    }
    // The two halves' sums and extremes into one register each.
    sse2::WindowLanes l;
    l.s = fold_add(s);
    l.ns = fold_add(ns);
    l.nc = fold_add(nc);
    l.mx = _mm_max_epi16(_mm256_castsi256_si128(mx), _mm256_extracti128_si256(mx, 1));
    l.mn = _mm_min_epi16(_mm256_castsi256_si128(mn), _mm256_extracti128_si256(mn, 1));
    int32_t done = m16;
    if ((n & 8) != 0) {  // one step of eight, as the SSE2 form takes it
        sse2::window_eight(ana + done, w + done, &l);
        done += 8;
    }
    sse2::add_window_lanes(l, sum, neg_sum, neg_count, hi, lo);
    return done;
}

}  // namespace aurvox::avx2

AURVOX_X86_FORMS(window_stats);

#endif
