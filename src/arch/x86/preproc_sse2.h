// x86-64 (SSE2) form of the analysis window's pass: eight samples at a time,
// windowed with the same rounding as portable::window_stats
// (dsp/preproc_portable.h) and their statistics gathered on the way, the same
// values as portable::SampleStats::add over them. Included by
// preproc_portable.h only, where SSE registers are on (not under
// -mgeneral-regs-only, the build gate against floating point); the portable
// step stays the reference and does the tail.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace aurvox::sse2 {

// The window's statistics in SSE2 lanes: sums, negative sums and counts in
// 32-bit lanes, extremes in 16-bit lanes (from 0).
struct WindowLanes {
    __m128i s = _mm_setzero_si128(), ns = _mm_setzero_si128(), nc = _mm_setzero_si128();
    __m128i mx = _mm_setzero_si128(), mn = _mm_setzero_si128();
};

// Eight samples at q, in place: (x w + 2^13) >> 14 from the exact 32-bit
// product (PMULLW / PMULHW halves), packed back without saturation (the
// window is below 1 in Q14); the sums through PMADDWD with ones.
inline void window_eight(int16_t *q, const int16_t *w, WindowLanes *l) {
    const __m128i ones = _mm_set1_epi16(1), half = _mm_set1_epi32(8192);
    auto *p = reinterpret_cast<__m128i *>(q);
    const __m128i x = _mm_loadu_si128(p);
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w));
    const __m128i sign = _mm_srai_epi16(x, 15);
    l->s = _mm_add_epi32(l->s, _mm_madd_epi16(x, ones));
    l->ns = _mm_add_epi32(l->ns, _mm_madd_epi16(_mm_and_si128(x, sign), ones));
    l->nc = _mm_sub_epi32(l->nc, _mm_madd_epi16(sign, ones));  // -1 a negative sample
    l->mx = _mm_max_epi16(l->mx, x);
    l->mn = _mm_min_epi16(l->mn, x);
    const __m128i pl = _mm_mullo_epi16(x, c), ph = _mm_mulhi_epi16(x, c);
    const __m128i p0 = _mm_srai_epi32(_mm_add_epi32(_mm_unpacklo_epi16(pl, ph), half), 14);
    const __m128i p1 = _mm_srai_epi32(_mm_add_epi32(_mm_unpackhi_epi16(pl, ph), half), 14);
    _mm_storeu_si128(p, _mm_packs_epi32(p0, p1));
}

// The lanes added into the statistics.
inline void add_window_lanes(const WindowLanes &l, int32_t *sum, int32_t *neg_sum, int32_t *neg_count, int32_t *hi,
                             int32_t *lo) {
    auto add_lanes = [](__m128i v) {
        v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
        v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
        return _mm_cvtsi128_si32(v);
    };
    *sum += add_lanes(l.s);
    *neg_sum += add_lanes(l.ns);
    *neg_count += add_lanes(l.nc);
    __m128i mx = l.mx, mn = l.mn;
    mx = _mm_max_epi16(mx, _mm_shuffle_epi32(mx, _MM_SHUFFLE(1, 0, 3, 2)));
    mx = _mm_max_epi16(mx, _mm_shuffle_epi32(mx, _MM_SHUFFLE(2, 3, 0, 1)));
    mx = _mm_max_epi16(mx, _mm_srli_epi32(mx, 16));
    mn = _mm_min_epi16(mn, _mm_shuffle_epi32(mn, _MM_SHUFFLE(1, 0, 3, 2)));
    mn = _mm_min_epi16(mn, _mm_shuffle_epi32(mn, _MM_SHUFFLE(2, 3, 0, 1)));
    mn = _mm_min_epi16(mn, _mm_srli_epi32(mn, 16));
    const int32_t vmax = static_cast<int16_t>(_mm_cvtsi128_si32(mx));
    const int32_t vmin = static_cast<int16_t>(_mm_cvtsi128_si32(mn));
    *hi = *hi > vmax ? *hi : vmax;
    *lo = *lo < vmin ? *lo : vmin;
}

// The first n - n % 8 samples of ana, windowed in place, eight at a time;
// returns the count done and adds into the statistics.
inline int32_t window_stats(int16_t *ana, const int16_t *w, int32_t n, int32_t *sum, int32_t *neg_sum,
                                 int32_t *neg_count, int32_t *hi, int32_t *lo) {
    WindowLanes l;
    const int32_t m = n & ~7;
    for (int32_t i = 0; i < m; i += 8) window_eight(ana + i, w + i, &l);
    add_window_lanes(l, sum, neg_sum, neg_count, hi, lo);
    return m;
}

}  // namespace aurvox::sse2
