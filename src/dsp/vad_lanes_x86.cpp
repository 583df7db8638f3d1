// x86-64 lane loops of the sub-band analysis (vad_noise_x86.h): the time
// smoothing with its per-band factor and the noise-to-band ratios, the two
// steps with a Newton division per band. Every lane computes what the
// portable loop of vad_noise.cpp computes for its band; bands outside a lane
// form's case (listed at each loop) take the portable steps.

#include "dsp/vad_noise_x86.h"

#if AURVOX_X86_DISPATCH
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "dsp/stages_internal.h"
#include "math/fixed_point.h"
#include "math/kernels_internal.h"
#include "arch/x86/kernels_avx2.h"

using namespace aurvox;

namespace {

// ---- time smoothing -------------------------------------------------------------


// The lanes' case: num = 2 b^2 > 0 and den = 2 (a - b)^2 + num > 0 (not
// wrapped), so that 0 < num <= den; the quotient then is at most 32770,
// checked all the same. With 0 <= af < 32000 the factor
// ab = (q af + 2^14) >> 15 lies in 0..32001, so ab and 32767 - ab are both
// 16-bit words and one PMADDWD forms ab smth + (32767 - ab) smooth; its
// magnitude is below 2^30, so doubling it and adding 2^15 neither wraps
// nor saturates, and round_hi is a plain shift.
//
// The doubled squares 2 x^2 of the low four words, wrapping: each word
// paired with a zero word, PMADDWD forms x x + 0 0, doubled. Only
// x = -32768 wraps (to -2^31, where the saturated square is 2^31 - 1), and
// then num or den is negative: such a lane is outside the case, as with the
// saturated square (a negative num, or a den that wraps) except for
// num = den = 2^31 - 1 (noise and previous amplitude both -32768), whose
// group takes the portable steps instead.
inline __m128i doubled_square_wrap_sse2(__m128i words) {
    const __m128i w = _mm_unpacklo_epi16(words, _mm_setzero_si128());
    return _mm_slli_epi32(_mm_madd_epi16(w, w), 1);
}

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

// The group arrays below are written for groups 0 .. groups - 1 by one loop
// and read for the same groups by the next; GCC does not follow the count
// through the arrays and would warn of reads it cannot rule out. Clearing
// the arrays instead costs more than a tenth of the loops' time.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The time smoothing of groups g0 .. g0 + groups - 1 of 4 bands, each step
// of the division across all of them at once (arch/x86/kernels_*.h). All inputs are
// read first, so that the overlapping last group computes its shared bands
// from the same inputs as its predecessor (and stores the same words). A
// group with a band outside the case takes the portable steps for the bands
// it does not share.
void smooth_groups_sse2(int16_t *smth, int16_t *prev, const int16_t *noise, const int16_t *smooth, int32_t n,
                        int32_t g0, int32_t groups, int32_t af) {
    constexpr int32_t K = sse2::kBatchGroups;
    __m128i nn[K], dn[K], kdiff[K], ok[K], sm[K], sw[K];
    const __m128i zero = _mm_setzero_si128();
    for (int32_t j = 0; j < groups; ++j) {
        const int32_t b = group_start<4>(g0 + j, n);
        const __m128i a16 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(prev + b));
        const __m128i n16 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(noise + b));
        sm[j] = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(smth + b));
        sw[j] = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(smooth + b));
        const __m128i num = doubled_square_wrap_sse2(n16);
        const __m128i d16 = _mm_sub_epi16(a16, n16);                              // wraps as wrap16
        const __m128i den = _mm_add_epi32(doubled_square_wrap_sse2(d16), num);
        ok[j] = _mm_and_si128(_mm_cmpgt_epi32(num, zero), _mm_cmpgt_epi32(den, zero));
        kdiff[j] = _mm_sub_epi32(sse2::norm_pos(num, &nn[j]), sse2::norm_pos(den, &dn[j]));
    }
    __m128i q[K];
    sse2::divide_normalised_batch<15>(nn, dn, kdiff, q, groups);
    const __m128i afv = _mm_set1_epi32(af);
    const __m128i one = _mm_set1_epi32(1);
    for (int32_t j = 0; j < groups; ++j) {
        const int32_t g = g0 + j, b = group_start<4>(g, n);
        const __m128i usual = _mm_and_si128(ok[j], _mm_cmplt_epi32(q[j], _mm_set1_epi32(32771)));
        if (_mm_movemask_epi8(usual) != 0xffff) {
            for (int32_t i = 4 * g; i < b + 4; ++i) smooth_band(smth, prev, noise, smooth, i, af);
            continue;
        }
        // q af, both non-negative and below 2^16: the low words of the two
        // unsigned 64-bit products.
        const __m128i even = _mm_mul_epu32(q[j], afv);
        const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(q[j], 32), afv);
        const __m128i prod = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(3, 1, 2, 0)),
                                                _mm_shuffle_epi32(odd, _MM_SHUFFLE(3, 1, 2, 0)));
        const __m128i ab = _mm_srli_epi32(_mm_add_epi32(prod, _mm_set1_epi32(16384)), 15);  // Q15
        const __m128i w = _mm_or_si128(ab, _mm_slli_epi32(_mm_sub_epi32(_mm_set1_epi32(32767), ab), 16));
        const __m128i sum = _mm_madd_epi16(w, _mm_unpacklo_epi16(sm[j], sw[j]));
        __m128i v = _mm_srai_epi32(_mm_add_epi32(_mm_slli_epi32(sum, 1), _mm_set1_epi32(32768)), 16);
        v = sse2::select_lanes(_mm_cmpgt_epi32(v, one), v, one);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(smth + b), _mm_packs_epi32(v, v));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(prev + b), sw[j]);
    }
}

// The same steps with AVX2, 8 bands a group.
//
// 2 x^2 of 8 words, wrapping: each word zero-extended to 32 bits, PMADDWD
// forms x x + 0 0. Only x = -32768 wraps (to -2^31, where the saturated
// square is 2^31 - 1), and then num or den is negative: such a lane is
// outside the case, as with the saturated square (a negative num, or a den
// that wraps) except for num = den = 2^31 - 1 (noise and previous amplitude
// both -32768), whose group now takes the portable steps instead.
AURVOX_TARGET_AVX2 inline __m256i doubled_square_wrap_avx2(__m128i words) {
    const __m256i w = _mm256_cvtepu16_epi32(words);
    return _mm256_slli_epi32(_mm256_madd_epi16(w, w), 1);
}

AURVOX_TARGET_AVX2 inline __m256i pairs_avx2(__m128i lo_words, __m128i hi_words) {
    return _mm256_set_m128i(_mm_unpackhi_epi16(lo_words, hi_words), _mm_unpacklo_epi16(lo_words, hi_words));
}

// The time smoothing of groups g0 .. g0 + groups - 1, each step of the
// division across all of them at once (arch/x86/kernels_*.h). All inputs are read
// first, so that the overlapping last group computes its shared bands from
// the same inputs as its predecessor (and stores the same words). A group
// with a band outside the case takes the portable steps for the bands it
// does not share.
AURVOX_TARGET_AVX2 inline void smooth_groups_avx2(int16_t *smth, int16_t *prev, const int16_t *noise,
                                                  const int16_t *smooth, int32_t n, int32_t g0, int32_t groups,
                                                  int32_t af) {
    __m256i nn[avx2::kBatchGroups], dn[avx2::kBatchGroups], kdiff[avx2::kBatchGroups], ok[avx2::kBatchGroups];
    __m128i sm[avx2::kBatchGroups], sw[avx2::kBatchGroups];
    const __m256i zero = _mm256_setzero_si256();
    for (int32_t j = 0; j < groups; ++j) {
        const int32_t b = group_start<8>(g0 + j, n);
        const __m128i a16 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(prev + b));
        const __m128i n16 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(noise + b));
        sm[j] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(smth + b));
        sw[j] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(smooth + b));
        const __m256i num = doubled_square_wrap_avx2(n16);
        const __m128i d16 = _mm_sub_epi16(a16, n16);
        const __m256i den = _mm256_add_epi32(doubled_square_wrap_avx2(d16), num);
        ok[j] = _mm256_and_si256(_mm256_cmpgt_epi32(num, zero), _mm256_cmpgt_epi32(den, zero));
        kdiff[j] = _mm256_sub_epi32(avx2::norm_pos(num, &nn[j]), avx2::norm_pos(den, &dn[j]));
    }
    __m256i q[avx2::kBatchGroups];
    avx2::divide_normalised_batch<15>(nn, dn, kdiff, q, groups);
    const __m256i afv = _mm256_set1_epi32(af);
    for (int32_t j = 0; j < groups; ++j) {
        const int32_t g = g0 + j, b = group_start<8>(g, n);
        const __m256i below = avx2::opaque(_mm256_set1_epi32(32771));
        const __m256i usual = _mm256_and_si256(ok[j], _mm256_cmpgt_epi32(below, q[j]));
        if (_mm256_movemask_epi8(usual) != -1) {
            for (int32_t i = 8 * g; i < b + 8; ++i) smooth_band(smth, prev, noise, smooth, i, af);
            continue;
        }
        const __m256i ab =
            _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(q[j], afv), _mm256_set1_epi32(16384)), 15);
        const __m256i w = _mm256_or_si256(ab, _mm256_slli_epi32(_mm256_sub_epi32(_mm256_set1_epi32(32767), ab), 16));
        const __m256i sum = _mm256_madd_epi16(w, pairs_avx2(sm[j], sw[j]));
        __m256i v = _mm256_srai_epi32(_mm256_add_epi32(_mm256_slli_epi32(sum, 1), _mm256_set1_epi32(32768)), 16);
        v = _mm256_max_epi32(v, _mm256_set1_epi32(1));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(smth + b),
                         _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(prev + b), sw[j]);
    }
}

// ---- noise ratios ---------------------------------------------------------------

// The ratios of groups g0 .. g0 + groups - 1 of 4 bands (the groups of the
// smoothing; the inputs are not written, so the overlapping last group
// simply stores its shared bands' ratios again). Lanes where noise < band
// take the Q10 division (1 <= noise < band, the quotient at most 1026, so
// the 16-bit wrap is the identity), the others 1024.
void ratio_groups_sse2(int16_t *ratio, const int16_t *noise, const int16_t *band, int32_t n, int32_t g0,
                       int32_t groups) {
    constexpr int32_t K = sse2::kBatchGroups;
    __m128i nn[K], dn[K], kdiff[K], q[K];
    for (int32_t j = 0; j < groups; ++j) {
        const int32_t b = group_start<4>(g0 + j, n);
        sse2::normalise16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(noise + b)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i *>(band + b)), &nn[j], &dn[j],
                              &kdiff[j]);
    }
    sse2::divide_normalised_batch<10>(nn, dn, kdiff, q, groups);
    for (int32_t j = 0; j < groups; ++j) {
        const int32_t b = group_start<4>(g0 + j, n);
        const __m128i n16 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(noise + b));
        const __m128i d16 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(band + b));
        const __m128i below = _mm_unpacklo_epi16(_mm_cmplt_epi16(n16, d16), _mm_cmplt_epi16(n16, d16));
        const __m128i r = sse2::select_lanes(below, q[j], _mm_set1_epi32(1024));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(ratio + b), _mm_packs_epi32(r, r));
    }
}

// The ratios of groups g0 .. g0 + groups - 1 (the groups of the smoothing;
// the inputs are not written, so the overlapping last group simply stores
// its shared bands' ratios again). Lanes with band <= noise (or any word
// outside 1..32767) compute some quotient that the select drops; where
// noise < band, both words lie in 1..32767 as the 16-bit normalisation needs.
AURVOX_TARGET_AVX2 inline void ratio_groups_avx2(int16_t *ratio, const int16_t *noise, const int16_t *band,
                                                 int32_t n, int32_t g0, int32_t groups) {
    __m256i nn[avx2::kBatchGroups], dn[avx2::kBatchGroups], kdiff[avx2::kBatchGroups], q[avx2::kBatchGroups];
    for (int32_t j = 0; j < groups; ++j) {
        const int32_t b = group_start<8>(g0 + j, n);
        avx2::normalise16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(noise + b)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i *>(band + b)), &nn[j], &dn[j],
                              &kdiff[j]);
    }
    avx2::divide_normalised_batch<10>(nn, dn, kdiff, q, groups);
    for (int32_t j = 0; j < groups; ++j) {
        const int32_t b = group_start<8>(g0 + j, n);
        const __m128i n16 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(noise + b));
        const __m128i d16 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(band + b));
        const __m256i below = _mm256_cvtepi16_epi32(_mm_cmplt_epi16(n16, d16));
        const __m256i r = _mm256_blendv_epi8(_mm256_set1_epi32(1024), q[j], below);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(ratio + b),
                         _mm_packs_epi32(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1)));
    }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

inline int16_t ratio_band(const int16_t *noise, const int16_t *band, int32_t b) {
    return noise[b] < band[b] ? wrap16(divide_pos<10>(noise[b], band[b])) : int16_t{1024};
}

}  // namespace

namespace aurvox::x86 {

void band_time_smooth_sse2(int16_t *smth, int16_t *prev, const int16_t *noise, const int16_t *smooth, int32_t n,
                           int32_t af) {
    if (static_cast<uint32_t>(af) >= 32000u) {
        for (int32_t b = 0; b < n; ++b) smooth_band(smth, prev, noise, smooth, b, af);
        return;
    }
    if (n >= 4) {
        const int32_t total = (n + 3) / 4;
        for (int32_t g0 = 0; g0 < total;) {
            const int32_t groups = block_groups<sse2::kBatchGroups>(g0, total);
            smooth_groups_sse2(smth, prev, noise, smooth, n, g0, groups, af);
            g0 += groups;
        }
    } else {
        for (int32_t b = 0; b < n; ++b) smooth_band(smth, prev, noise, smooth, b, af);
    }
}

AURVOX_TARGET_AVX2 void band_time_smooth_avx2(int16_t *smth, int16_t *prev, const int16_t *noise,
                                              const int16_t *smooth, int32_t n, int32_t af) {
    if (static_cast<uint32_t>(af) >= 32000u) {
        for (int32_t b = 0; b < n; ++b) smooth_band(smth, prev, noise, smooth, b, af);
        return;
    }
    if (n >= 8) {
        const int32_t total = (n + 7) / 8;
        for (int32_t g0 = 0; g0 < total;) {
            const int32_t groups = block_groups<avx2::kBatchGroups>(g0, total);
            smooth_groups_avx2(smth, prev, noise, smooth, n, g0, groups, af);
            g0 += groups;
        }
    } else if (n > 0) {
        // Fewer than 8 bands: a padded copy (bands of amplitude 1 and noise
        // 1, inside the lanes' case).
        alignas(16) int16_t t[4][8];
        for (auto &row : t) std::fill(row, row + 8, int16_t{1});
        const auto bytes = sizeof(int16_t) * static_cast<size_t>(n);
        std::memcpy(t[0], smth, bytes);
        std::memcpy(t[1], prev, bytes);
        std::memcpy(t[2], noise, bytes);
        std::memcpy(t[3], smooth, bytes);
        smooth_groups_avx2(t[0], t[1], t[2], t[3], 8, 0, 1, af);
        std::memcpy(smth, t[0], bytes);
        std::memcpy(prev, t[1], bytes);
    }
}

void band_noise_ratios_sse2(int16_t *ratio, const int16_t *noise, const int16_t *band, int32_t n) {
    if (n >= 4) {
        const int32_t total = (n + 3) / 4;
        for (int32_t g0 = 0; g0 < total;) {
            const int32_t groups = block_groups<sse2::kBatchGroups>(g0, total);
            ratio_groups_sse2(ratio, noise, band, n, g0, groups);
            g0 += groups;
        }
    } else {
        for (int32_t b = 0; b < n; ++b) ratio[b] = ratio_band(noise, band, b);
    }
}

AURVOX_TARGET_AVX2 void band_noise_ratios_avx2(int16_t *ratio, const int16_t *noise, const int16_t *band, int32_t n) {
    if (n >= 8) {
        const int32_t total = (n + 7) / 8;
        for (int32_t g0 = 0; g0 < total;) {
            const int32_t groups = block_groups<avx2::kBatchGroups>(g0, total);
            ratio_groups_avx2(ratio, noise, band, n, g0, groups);
            g0 += groups;
        }
    } else if (n > 0) {  // fewer than 8 bands: a padded copy (noise 1, band 2)
        alignas(16) int16_t r[8], nz[8] = {1, 1, 1, 1, 1, 1, 1, 1}, bd[8] = {2, 2, 2, 2, 2, 2, 2, 2};
        const auto bytes = sizeof(int16_t) * static_cast<size_t>(n);
        std::memcpy(nz, noise, bytes);
        std::memcpy(bd, band, bytes);
        ratio_groups_avx2(r, nz, bd, 8, 0, 1);
        std::memcpy(ratio, r, bytes);
    }
}

}  // namespace aurvox::x86

#endif
