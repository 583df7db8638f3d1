// x86-64 (SSE2) forms of the steps of the band analysis: the same bits as
// the portable steps (dsp/vad_noise_portable.h), which stay the reference.
// The band loops run in 32-bit lanes, four bands a group, the divisions of
// many groups taken step by step together (arch/x86/kernels_*.h); the bin
// grouping, the minimum tracking, the flags and the noise estimate eight
// bands a pass. The grouping and the minimum tracking are the SSE2 forms
// for every CPU; the other four have AVX2 forms beside them
// (vad_noise_avx2.{h,cpp}), and the loader chooses. The steps are defined in
// vad_noise_sse2.cpp; the lane helpers below serve both forms.
//
// Built where the map chooses at run time (AURVOX_FORM_X86_CHOSEN): the
// division lanes exist only there.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "aurvox_agc_dsp.h"
#include "dsp/stages_internal.h"
#include "math/fixed_point.h"
#include "math/kernels_internal.h"

namespace aurvox::sse2 {

// The steps, with the portable steps' contracts.
void group_bands(int16_t *amp, int32_t spec_len);
void smooth_bands(AGC_State *st, const int16_t *smooth, int32_t bands, int32_t af);
void track_minimum(AGC_State *st, int32_t bands);
int32_t speech_flags(const int16_t *smth, const int16_t *floor, const int16_t *noise, int8_t *flags, int32_t bands,
                     int32_t tenth2, int32_t *noise_sum);
int32_t noise_estimate(int16_t *noise, const int16_t *floor, const int16_t *smooth, const int8_t *flags,
                       int32_t bands, int16_t noise_scale);
void noise_ratios(AGC_State *st, const int16_t *band, int32_t bands);

// The two lane loops with a division per band on their own arrays, which
// smooth_bands and noise_ratios run on the state's (n bands, any n >= 0):
//   smooth_band_runs: smth[b] = max(round_hi(2 (ab smth[b] + (32767 - ab) smooth[b])), 1),
//     prev[b] = smooth[b], ab = band_alpha(prev[b], noise[b], af);
//   noise_ratio_runs: ratio[b] = noise[b] / band[b] in Q10 by the division
//     kernel where noise[b] < band[b], 1024 elsewhere (noise[b] >= 1).
void smooth_band_runs(int16_t *smth, int16_t *prev, const int16_t *noise, const int16_t *smooth, int32_t n,
                      int32_t af);
void noise_ratio_runs(int16_t *ratio, const int16_t *noise, const int16_t *band, int32_t n);

// ---- lane helpers of both forms -------------------------------------------------

// The lane loops take n >= W bands as groups of W (4 for SSE2, 8 for
// AVX2), group g from band start(g) = min(W g, n - W): when n is not a
// multiple of W the last group overlaps its predecessor. The groups go in
// blocks of at most K, and the last block holds at least two groups, so that
// the last group reads its inputs before its predecessor's results are
// stored.
template <int32_t W>
inline int32_t group_start(int32_t g, int32_t n) {
    return min32(W * g, n - W);
}

template <int32_t K>
inline int32_t block_groups(int32_t g0, int32_t total) {
    const int32_t groups = min32(total - g0, K);
    return total - g0 - groups == 1 ? groups - 1 : groups;
}

// The blocks of the n >= W bands' groups of W, in order:
//   for (Blocks<W, K> bl(n); bl.more(); bl.next()) groups g0 .. g0 + groups - 1
template <int32_t W, int32_t K>
struct Blocks {
    explicit Blocks(int32_t n) : total((n + W - 1) / W), groups(block_groups<K>(0, total)) {}
    bool more() const { return g0 < total; }
    void next() {
        g0 += groups;
        groups = block_groups<K>(g0, total);
    }
    int32_t total, g0 = 0, groups;
};

// One band's ratio, the portable steps.
inline int16_t ratio_band(const int16_t *noise, const int16_t *band, int32_t b) {
    return noise[b] < band[b] ? wrap16(divide_pos<10>(noise[b], band[b])) : int16_t{1024};
}

// Words 0..3 and 4..7 of eight 16-bit words, sign-extended to 32 bits.
inline __m128i widen_lo(__m128i w) { return _mm_srai_epi32(_mm_unpacklo_epi16(w, w), 16); }
inline __m128i widen_hi(__m128i w) { return _mm_srai_epi32(_mm_unpackhi_epi16(w, w), 16); }

// The flagged bands among 8..63 (flags are 0 or 1): PSADBW adds the bytes.
inline int32_t count_flags(const int8_t *flags, int32_t bands) {
    if (bands < 64) {
        int32_t count = 0;
        for (int32_t b = 8; b < bands; ++b) count += flags[b];
        return count;
    }
    const __m128i zero = _mm_setzero_si128();
    auto sad = [&](const int8_t *at) {
        return _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at)), zero);
    };
    __m128i s = _mm_add_epi64(_mm_add_epi64(sad(flags + 8), sad(flags + 24)), sad(flags + 40));
    s = _mm_add_epi64(s, _mm_sad_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(flags + 56)), zero));
    return _mm_cvtsi128_si32(_mm_add_epi64(s, _mm_unpackhi_epi64(s, s)));
}

// Speech flag of one band: p > 2f and p 2^11 > 2f + tenth2, both in 32
// bits, where neither side can wrap for 16-bit p and f and |tenth2| < 2^24
// (so the portable step's saturating sum is the plain one).
inline int8_t flag_band(int32_t p, int32_t f, int32_t tenth2) {
    return (p > 2 * f && p * 2048 > 2 * f + tenth2) ? 1 : 0;
}

inline __m128i flag_mask4(__m128i p, __m128i f, __m128i t2) {
    const __m128i f2 = _mm_add_epi32(f, f);
    return _mm_and_si128(_mm_cmpgt_epi32(p, f2), _mm_cmpgt_epi32(_mm_slli_epi32(p, 11), _mm_add_epi32(f2, t2)));
}

// The flags of eight bands.
inline void flag_eight(const int16_t *smth, const int16_t *floor, int32_t tenth2, int8_t *flags) {
    const __m128i t2 = _mm_set1_epi32(tenth2);
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(smth));
    const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i *>(floor));
    const __m128i m16 = _mm_packs_epi32(flag_mask4(widen_lo(p), widen_lo(f), t2), flag_mask4(widen_hi(p), widen_hi(f), t2));
    const __m128i m8 = _mm_packs_epi16(m16, m16);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(flags), _mm_and_si128(m8, _mm_set1_epi8(1)));
}

// Noise estimate of one band, the portable steps; returns noise^2.
inline int32_t noise_band(int16_t *noise, const int16_t *floor, const int16_t *smooth, const int8_t *flags,
                          int32_t b, int16_t noise_scale) {
    const int32_t v = flags[b] == 1 ? ((mul2_sat(noise_scale, floor[b]) >> 11) + 1) >> 1 : smooth[b];
    const auto nz = static_cast<int16_t>(min32(max32(v, 1), 32767));
    noise[b] = nz;
    return int32_t{nz} * nz;
}

// Flagged bands: round(floor * scale) from the doubled product (PMADDWD of
// the word paired with itself, its one wrap taken back to 2^31 - 1); the
// others the smoothed amplitude; then sat16, at least 1. Every doubled
// square 2 n^2 of 1 <= n <= 32767 is below 2^31 and positive, so the
// saturating running sum is the exact 64-bit sum clamped once.
inline __m128i noise_est4(__m128i pairs, __m128i sc) {
    __m128i x = _mm_madd_epi16(pairs, sc);
    x = _mm_add_epi32(x, _mm_cmpeq_epi32(x, _mm_set1_epi32(kMin32)));  // mul2_sat
    return _mm_srai_epi32(_mm_add_epi32(_mm_srai_epi32(x, 11), _mm_set1_epi32(1)), 1);
}

// Eight bands' estimates; the sums of their squares into acc64's two lanes.
inline void noise_eight(int16_t *noise, const int16_t *floor, const int16_t *smooth, const int8_t *flags,
                        int16_t noise_scale, __m128i *acc64) {
    const __m128i sc = _mm_set1_epi16(noise_scale);
    const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i *>(floor));
    const __m128i sw = _mm_loadu_si128(reinterpret_cast<const __m128i *>(smooth));
    const __m128i fl8 = _mm_cmpeq_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(flags)), _mm_set1_epi8(1));
    const __m128i fl = _mm_unpacklo_epi8(fl8, fl8);
    const __m128i est = _mm_packs_epi32(noise_est4(_mm_unpacklo_epi16(f, f), sc), noise_est4(_mm_unpackhi_epi16(f, f), sc));
    const __m128i nz = _mm_max_epi16(_mm_or_si128(_mm_and_si128(fl, est), _mm_andnot_si128(fl, sw)), _mm_set1_epi16(1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(noise), nz);
    const __m128i sq = _mm_madd_epi16(nz, nz);  // n0^2 + n1^2 < 2^31
    const __m128i zero = _mm_setzero_si128();
    *acc64 = _mm_add_epi64(*acc64, _mm_add_epi64(_mm_unpacklo_epi32(sq, zero), _mm_unpackhi_epi32(sq, zero)));
}

// The noise power from the lanes' sums and the bands from b on.
inline int32_t noise_power(__m128i acc64, int16_t *noise, const int16_t *floor, const int16_t *smooth,
                           const int8_t *flags, int32_t b, int32_t bands, int16_t noise_scale) {
    alignas(16) int64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes), acc64);
    int64_t sum = lanes[0] + lanes[1];
    for (; b < bands; ++b) sum += noise_band(noise, floor, smooth, flags, b, noise_scale);
    return 2 * sum > kMax32 ? kMax32 : static_cast<int32_t>(2 * sum);
}

}  // namespace aurvox::sse2
