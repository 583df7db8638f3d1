// x86-64 form of the sub-band analysis (vad_noise_x86.h): the steps of the
// portable stage in vad_noise.cpp, which stays the reference, with its band
// loops written for SSE2 and, behind the loader's choice, AVX2. Every lane
// computes what the portable loop computes for its band; bands outside a
// lane form's case (listed at each loop) take the portable steps.

#include "dsp/vad_noise_x86.h"

#if AURVOX_X86_DISPATCH
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "dsp/stages_internal.h"
#include "dsp/subband.h"
#include "math/fixed_point.h"
#include "math/kernels_internal.h"
#include "math/kernels_x86.h"

using namespace aurvox;

namespace {

// ---- time smoothing -------------------------------------------------------------

// One band of the time smoothing, the portable steps (the reference).
inline void smooth_band(int16_t *smth, int16_t *prev, const int16_t *noise, const int16_t *smooth, int32_t b,
                        int32_t af) {
    const int32_t ab = band_alpha(prev[b], noise[b], af);
    const int32_t mix = mul_w(2, add_w(mul_w(ab, smth[b]), mul_w(32767 - ab, smooth[b])));
    smth[b] = static_cast<int16_t>(max32(round_hi(mix), 1));
    prev[b] = smooth[b];
}

// The lanes' case: num = 2 b^2 > 0 and den = 2 (a - b)^2 + num > 0 (not
// wrapped), so that 0 < num <= den; the quotient then is at most 32770,
// checked all the same. With 0 <= af < 32000 the factor
// ab = (q af + 2^14) >> 15 lies in 0..32001, so ab and 32767 - ab are both
// 16-bit words and one PMADDWD forms ab smth + (32767 - ab) smooth; its
// magnitude is below 2^30, so doubling it and adding 2^15 neither wraps
// nor saturates, and round_hi is a plain shift.
//
// The doubled squares come from PMADDWD of a word paired with itself
// (x x + x x); only x = -32768 wraps there, to -2^31, which adding the sign
// takes to the saturated 2^31 - 1.
inline __m128i doubled_square_sse2(__m128i pairs) {
    const __m128i s = _mm_madd_epi16(pairs, pairs);
    return _mm_add_epi32(s, _mm_srai_epi32(s, 31));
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
// of the division across all of them at once (kernels_x86.h). All inputs are
// read first, so that the overlapping last group computes its shared bands
// from the same inputs as its predecessor (and stores the same words). A
// group with a band outside the case takes the portable steps for the bands
// it does not share.
void smooth_groups_sse2(int16_t *smth, int16_t *prev, const int16_t *noise, const int16_t *smooth, int32_t n,
                        int32_t g0, int32_t groups, int32_t af) {
    constexpr int32_t K = x86::kBatchGroupsSse2;
    __m128i nn[K], dn[K], kdiff[K], ok[K], sm[K], sw[K];
    const __m128i zero = _mm_setzero_si128();
    for (int32_t j = 0; j < groups; ++j) {
        const int32_t b = group_start<4>(g0 + j, n);
        const __m128i a16 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(prev + b));
        const __m128i n16 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(noise + b));
        sm[j] = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(smth + b));
        sw[j] = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(smooth + b));
        const __m128i num = doubled_square_sse2(_mm_unpacklo_epi16(n16, n16));
        const __m128i d16 = _mm_sub_epi16(a16, n16);                              // wraps as wrap16
        const __m128i den = _mm_add_epi32(doubled_square_sse2(_mm_unpacklo_epi16(d16, d16)), num);
        ok[j] = _mm_and_si128(_mm_cmpgt_epi32(num, zero), _mm_cmpgt_epi32(den, zero));
        kdiff[j] = _mm_sub_epi32(x86::norm_pos_sse2(num, &nn[j]), x86::norm_pos_sse2(den, &dn[j]));
    }
    __m128i q[K];
    x86::divide_normalised_batch_sse2<15>(nn, dn, kdiff, q, groups);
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
        v = x86::select_sse2(_mm_cmpgt_epi32(v, one), v, one);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(smth + b), _mm_packs_epi32(v, v));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(prev + b), sw[j]);
    }
}

// The same steps with AVX2, 8 bands a group.
AURVOX_TARGET_AVX2 inline __m256i doubled_square_avx2(__m256i pairs) {
    const __m256i s = _mm256_madd_epi16(pairs, pairs);
    return _mm256_add_epi32(s, _mm256_srai_epi32(s, 31));
}

AURVOX_TARGET_AVX2 inline __m256i pairs_avx2(__m128i lo_words, __m128i hi_words) {
    return _mm256_set_m128i(_mm_unpackhi_epi16(lo_words, hi_words), _mm_unpacklo_epi16(lo_words, hi_words));
}

// The time smoothing of groups g0 .. g0 + groups - 1, each step of the
// division across all of them at once (kernels_x86.h). All inputs are read
// first, so that the overlapping last group computes its shared bands from
// the same inputs as its predecessor (and stores the same words). A group
// with a band outside the case takes the portable steps for the bands it
// does not share.
AURVOX_TARGET_AVX2 inline void smooth_groups_avx2(int16_t *smth, int16_t *prev, const int16_t *noise,
                                                  const int16_t *smooth, int32_t n, int32_t g0, int32_t groups,
                                                  int32_t af) {
    __m256i nn[x86::kBatchGroups], dn[x86::kBatchGroups], kdiff[x86::kBatchGroups], ok[x86::kBatchGroups];
    __m128i sm[x86::kBatchGroups], sw[x86::kBatchGroups];
    const __m256i zero = _mm256_setzero_si256();
    for (int32_t j = 0; j < groups; ++j) {
        const int32_t b = group_start<8>(g0 + j, n);
        const __m128i a16 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(prev + b));
        const __m128i n16 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(noise + b));
        sm[j] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(smth + b));
        sw[j] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(smooth + b));
        const __m256i num = doubled_square_avx2(pairs_avx2(n16, n16));
        const __m128i d16 = _mm_sub_epi16(a16, n16);
        const __m256i den = _mm256_add_epi32(doubled_square_avx2(pairs_avx2(d16, d16)), num);
        ok[j] = _mm256_and_si256(_mm256_cmpgt_epi32(num, zero), _mm256_cmpgt_epi32(den, zero));
        kdiff[j] = _mm256_sub_epi32(x86::norm_pos_avx2(num, &nn[j]), x86::norm_pos_avx2(den, &dn[j]));
    }
    __m256i q[x86::kBatchGroups];
    x86::divide_normalised_batch_avx2<15>(nn, dn, kdiff, q, groups);
    const __m256i afv = _mm256_set1_epi32(af);
    for (int32_t j = 0; j < groups; ++j) {
        const int32_t g = g0 + j, b = group_start<8>(g, n);
        const __m256i below = x86::opaque_avx2(_mm256_set1_epi32(32771));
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
    constexpr int32_t K = x86::kBatchGroupsSse2;
    __m128i nn[K], dn[K], kdiff[K], q[K];
    for (int32_t j = 0; j < groups; ++j) {
        const int32_t b = group_start<4>(g0 + j, n);
        x86::normalise16_sse2(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(noise + b)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i *>(band + b)), &nn[j], &dn[j],
                              &kdiff[j]);
    }
    x86::divide_normalised_batch_sse2<10>(nn, dn, kdiff, q, groups);
    for (int32_t j = 0; j < groups; ++j) {
        const int32_t b = group_start<4>(g0 + j, n);
        const __m128i n16 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(noise + b));
        const __m128i d16 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(band + b));
        const __m128i below = _mm_unpacklo_epi16(_mm_cmplt_epi16(n16, d16), _mm_cmplt_epi16(n16, d16));
        const __m128i r = x86::select_sse2(below, q[j], _mm_set1_epi32(1024));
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
    __m256i nn[x86::kBatchGroups], dn[x86::kBatchGroups], kdiff[x86::kBatchGroups], q[x86::kBatchGroups];
    for (int32_t j = 0; j < groups; ++j) {
        const int32_t b = group_start<8>(g0 + j, n);
        x86::normalise16_avx2(_mm_loadu_si128(reinterpret_cast<const __m128i *>(noise + b)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i *>(band + b)), &nn[j], &dn[j],
                              &kdiff[j]);
    }
    x86::divide_normalised_batch_avx2<10>(nn, dn, kdiff, q, groups);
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

// ---- frame steps, SSE2 in both forms -----------------------------------------------

// Bins to bands in place, as group_bands in vad_noise.cpp: every pass reads
// its bins before it writes bands below them. PMADDWD by ones adds the pairs
// in 32 bits; a quad is two neighbouring pair sums.
void group_bands_sse2(int16_t *amp, int32_t spec_len) {
    const __m128i ones = _mm_set1_epi16(1);
    int32_t b = Aurvox_AGC_SubBandFreqPoint[0];
    int32_t k = Aurvox_AGC_SubBandFreqPoint[0];
    for (; k + 16 <= Aurvox_AGC_SubBandFreqPoint[1]; k += 16, b += 8) {
        const __m128i s0 = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(amp + k)), ones);
        const __m128i s1 = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(amp + k + 8)), ones);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(amp + b),
                         _mm_packs_epi32(_mm_srai_epi32(s0, 1), _mm_srai_epi32(s1, 1)));
    }
    for (; k < Aurvox_AGC_SubBandFreqPoint[1]; k += 2) amp[b++] = static_cast<int16_t>((amp[k] + amp[k + 1]) >> 1);
    const int32_t last = Aurvox_AGC_SubBandFreqPoint[2] < spec_len ? Aurvox_AGC_SubBandFreqPoint[3]
                                                                   : Aurvox_AGC_SubBandFreqPoint[2];
    auto quads = [&](int32_t at) {  // four quad sums of amp[at .. at + 15]
        const __m128i s0 = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(amp + at)), ones);
        const __m128i s1 = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(amp + at + 8)), ones);
        const __m128i t0 = _mm_shuffle_epi32(_mm_add_epi32(s0, _mm_srli_epi64(s0, 32)), _MM_SHUFFLE(3, 1, 2, 0));
        const __m128i t1 = _mm_shuffle_epi32(_mm_add_epi32(s1, _mm_srli_epi64(s1, 32)), _MM_SHUFFLE(3, 1, 2, 0));
        return _mm_srai_epi32(_mm_unpacklo_epi64(t0, t1), 2);
    };
    for (k = Aurvox_AGC_SubBandFreqPoint[1]; k + 32 <= last; k += 32, b += 8) {
        const __m128i lo = quads(k), hi = quads(k + 16);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(amp + b), _mm_packs_epi32(lo, hi));
    }
    for (; k < last; k += 4) {
        amp[b++] = static_cast<int16_t>((amp[k] + amp[k + 1] + amp[k + 2] + amp[k + 3]) >> 2);
    }
}

// Minimum statistics, as track_minimum in vad_noise.cpp. The least of a
// band's 12 stored minima is the least of its words 0..7 and 4..11.
void track_minimum_sse2(AGC_State &st, int32_t bands) {
    if (st.sMinSubCnt == 0) {
        std::memcpy(st.asBandMinSub, st.asBandAmpSmth, sizeof(int16_t) * static_cast<size_t>(bands));
    } else {
        int32_t b = 0;
        for (; b + 8 <= bands; b += 8) {
            auto *sub = reinterpret_cast<__m128i *>(st.asBandMinSub + b);
            const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(st.asBandAmpSmth + b));
            _mm_storeu_si128(sub, _mm_min_epi16(_mm_loadu_si128(sub), s));
        }
        for (; b < bands; ++b) {
            if (st.asBandAmpSmth[b] < st.asBandMinSub[b]) st.asBandMinSub[b] = st.asBandAmpSmth[b];
        }
    }
    st.sMinSubCnt = static_cast<int16_t>(st.sMinSubCnt + 1);
    if (st.sMinSubCnt < 10) return;
    st.sMinSubCnt = 0;
    for (int32_t b = 0; b < bands; ++b) st.asBandMinHist[b * AGC_MIN_HIST_SLOTS + st.sMinHistIdx] = st.asBandMinSub[b];
    st.sMinHistIdx = static_cast<int16_t>(st.sMinHistIdx + 1 == AGC_MIN_HIST_SLOTS ? 0 : st.sMinHistIdx + 1);
    static_assert(AGC_MIN_HIST_SLOTS == 12);
    // Two bands' 24 words a pass: words 0..7 with 8..11 for the first,
    // 12..15 with 16..23 for the second, then both halves folded together.
    int32_t b = 0;
    for (; b + 2 <= bands; b += 2) {
        const auto *h = reinterpret_cast<const __m128i *>(st.asBandMinHist + b * AGC_MIN_HIST_SLOTS);
        const __m128i mid = _mm_loadu_si128(h + 1);
        const __m128i x = _mm_min_epi16(_mm_loadu_si128(h), _mm_unpacklo_epi64(mid, mid));
        const __m128i y = _mm_min_epi16(_mm_loadu_si128(h + 2), _mm_unpackhi_epi64(mid, mid));
        __m128i m = _mm_min_epi16(_mm_unpacklo_epi64(x, y), _mm_unpackhi_epi64(x, y));
        constexpr int kPairs = _MM_SHUFFLE(1, 0, 3, 2), kWords = _MM_SHUFFLE(2, 3, 0, 1);  // within 64-bit halves
        m = _mm_min_epi16(m, _mm_shufflehi_epi16(_mm_shufflelo_epi16(m, kPairs), kPairs));
        m = _mm_min_epi16(m, _mm_shufflehi_epi16(_mm_shufflelo_epi16(m, kWords), kWords));
        st.asBandNoiseFloor[b] = static_cast<int16_t>(max32(static_cast<int16_t>(_mm_extract_epi16(m, 0)), 2));
        st.asBandNoiseFloor[b + 1] = static_cast<int16_t>(max32(static_cast<int16_t>(_mm_extract_epi16(m, 4)), 2));
    }
    if (b < bands) {
        const int16_t *h = st.asBandMinHist + b * AGC_MIN_HIST_SLOTS;
        __m128i m = _mm_min_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(h)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + 4)));
        m = _mm_min_epi16(m, _mm_srli_si128(m, 8));
        m = _mm_min_epi16(m, _mm_srli_si128(m, 4));
        m = _mm_min_epi16(m, _mm_srli_si128(m, 2));
        st.asBandNoiseFloor[b] = static_cast<int16_t>(max32(static_cast<int16_t>(_mm_cvtsi128_si32(m)), 2));
    }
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

// Speech flags of the bands (see vad_noise.cpp): p > 2f and
// p 2^11 > 2f + tenth2, both in 32 bits, where neither side can wrap for
// 16-bit p and f and |tenth2| < 2^24.
inline void flag_band(const AGC_State &st, int32_t b, int32_t tenth2, int8_t *flags) {
    const int32_t p = st.asBandAmpSmth[b];
    const int32_t f = st.asBandNoiseFloor[b];
    flags[b] = (p > 2 * f && p * 2048 > 2 * f + tenth2) ? 1 : 0;
}

// Eight bands from b.
inline __m128i flag_mask4_sse2(__m128i p, __m128i f, __m128i t2) {
    const __m128i f2 = _mm_add_epi32(f, f);
    return _mm_and_si128(_mm_cmpgt_epi32(p, f2), _mm_cmpgt_epi32(_mm_slli_epi32(p, 11), _mm_add_epi32(f2, t2)));
}

inline void flag_8_sse2(const AGC_State &st, int32_t b, int32_t tenth2, int8_t *flags) {
    const __m128i t2 = _mm_set1_epi32(tenth2);
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(st.asBandAmpSmth + b));
    const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i *>(st.asBandNoiseFloor + b));
    const __m128i m16 =
        _mm_packs_epi32(flag_mask4_sse2(widen_lo(p), widen_lo(f), t2), flag_mask4_sse2(widen_hi(p), widen_hi(f), t2));
    const __m128i m8 = _mm_packs_epi16(m16, m16);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(flags + b), _mm_and_si128(m8, _mm_set1_epi8(1)));
}

void flag_bands_sse2(const AGC_State &st, int32_t bands, int32_t tenth2, int8_t *flags) {
    int32_t b = 0;
    for (; b + 8 <= bands; b += 8) flag_8_sse2(st, b, tenth2, flags);
    for (; b < bands; ++b) flag_band(st, b, tenth2, flags);
}

// The same, 16 bands a pass: the words widened to two sets of 8 lanes, the
// masks packed back in order (the packs work within 128-bit halves, so the
// 64-bit quarters are put back in order).
AURVOX_TARGET_AVX2 void flag_bands_avx2(const AGC_State &st, int32_t bands, int32_t tenth2, int8_t *flags) {
    const __m256i t2 = _mm256_set1_epi32(tenth2);
    int32_t b = 0;
    for (; b + 16 <= bands; b += 16) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(st.asBandAmpSmth + b));
        const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(st.asBandNoiseFloor + b));
        __m256i m[2];
        for (int h = 0; h < 2; ++h) {
            const __m128i ph = h == 0 ? _mm256_castsi256_si128(p) : _mm256_extracti128_si256(p, 1);
            const __m128i fh = h == 0 ? _mm256_castsi256_si128(f) : _mm256_extracti128_si256(f, 1);
            const __m256i p32 = _mm256_cvtepi16_epi32(ph), f32 = _mm256_cvtepi16_epi32(fh);
            const __m256i f2 = _mm256_add_epi32(f32, f32);
            m[h] = _mm256_and_si256(_mm256_cmpgt_epi32(p32, f2),
                                    _mm256_cmpgt_epi32(_mm256_slli_epi32(p32, 11), _mm256_add_epi32(f2, t2)));
        }
        const __m256i m16 = _mm256_permute4x64_epi64(_mm256_packs_epi32(m[0], m[1]), 0xD8);
        const __m128i m8 = _mm_packs_epi16(_mm256_castsi256_si128(m16), _mm256_extracti128_si256(m16, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(flags + b), _mm_and_si128(m8, _mm_set1_epi8(1)));
    }
    if (b + 8 <= bands) {
        flag_8_sse2(st, b, tenth2, flags);
        b += 8;
    }
    for (; b < bands; ++b) flag_band(st, b, tenth2, flags);
}

// Noise estimate (see vad_noise.cpp) and the sum of its doubled squares,
// saturated. Flagged bands: round(floor * scale) from the doubled product
// (PMADDWD of the word paired with itself, its one wrap taken back to
// 2^31 - 1); the others the smoothed amplitude; then sat16, at least 1.
// Every doubled square 2 n^2 of 1 <= n <= 32767 is below 2^31 and positive,
// so the saturating running sum is the exact 64-bit sum clamped once.
// One band of it, the portable steps; returns noise^2.
inline int32_t noise_band(AGC_State &st, int32_t b, const int8_t *flags, const int16_t *smooth) {
    int32_t v;
    if (flags[b] == 1) {
        v = ((mul2_sat(st.sNoiseScale, st.asBandNoiseFloor[b]) >> 11) + 1) >> 1;
    } else {
        v = smooth[b];
    }
    const auto noise = static_cast<int16_t>(min32(max32(v, 1), 32767));
    st.asBandNoise[b] = noise;
    return int32_t{noise} * noise;
}

// Eight bands from b; the sums of squares into acc64's two lanes.
inline __m128i noise_est4_sse2(__m128i pairs, __m128i sc) {
    __m128i x = _mm_madd_epi16(pairs, sc);
    x = _mm_add_epi32(x, _mm_cmpeq_epi32(x, _mm_set1_epi32(kMin32)));          // mul2_sat
    return _mm_srai_epi32(_mm_add_epi32(_mm_srai_epi32(x, 11), _mm_set1_epi32(1)), 1);
}

inline void noise_8_sse2(AGC_State &st, int32_t b, const int8_t *flags, const int16_t *smooth, __m128i *acc64) {
    const __m128i sc = _mm_set1_epi16(st.sNoiseScale);
    const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i *>(st.asBandNoiseFloor + b));
    const __m128i sw = _mm_loadu_si128(reinterpret_cast<const __m128i *>(smooth + b));
    const __m128i fl8 =
        _mm_cmpeq_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(flags + b)), _mm_set1_epi8(1));
    const __m128i fl = _mm_unpacklo_epi8(fl8, fl8);
    const __m128i est =
        _mm_packs_epi32(noise_est4_sse2(_mm_unpacklo_epi16(f, f), sc), noise_est4_sse2(_mm_unpackhi_epi16(f, f), sc));
    const __m128i n = _mm_max_epi16(x86::select_sse2(fl, est, sw), _mm_set1_epi16(1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(st.asBandNoise + b), n);
    const __m128i sq = _mm_madd_epi16(n, n);                                    // n0^2 + n1^2 < 2^31
    const __m128i zero = _mm_setzero_si128();
    *acc64 = _mm_add_epi64(*acc64, _mm_add_epi64(_mm_unpacklo_epi32(sq, zero), _mm_unpackhi_epi32(sq, zero)));
}

int32_t noise_estimate_sse2(AGC_State &st, int32_t bands, const int8_t *flags, const int16_t *smooth) {
    __m128i acc64 = _mm_setzero_si128();
    int32_t b = 0;
    for (; b + 8 <= bands; b += 8) noise_8_sse2(st, b, flags, smooth, &acc64);
    alignas(16) int64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes), acc64);
    int64_t sum = lanes[0] + lanes[1];
    for (; b < bands; ++b) sum += noise_band(st, b, flags, smooth);
    return 2 * sum > kMax32 ? kMax32 : static_cast<int32_t>(2 * sum);
}

// The same, 16 bands a pass (PMADDWD and PACKSSDW both work within 128-bit
// halves, so the unpacked pairs come back in order).
AURVOX_TARGET_AVX2 int32_t noise_estimate_avx2(AGC_State &st, int32_t bands, const int8_t *flags,
                                               const int16_t *smooth) {
    const __m256i sc = _mm256_set1_epi16(st.sNoiseScale);
    const __m256i min32v = _mm256_set1_epi32(kMin32);
    __m256i acc64 = _mm256_setzero_si256();
    int32_t b = 0;
    for (; b + 16 <= bands; b += 16) {
        const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(st.asBandNoiseFloor + b));
        const __m256i sw = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(smooth + b));
        const __m256i fl = _mm256_cvtepi8_epi16(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(flags + b)), _mm_set1_epi8(1)));
        __m256i e[2];
        for (int h = 0; h < 2; ++h) {
            __m256i x = _mm256_madd_epi16(h == 0 ? _mm256_unpacklo_epi16(f, f) : _mm256_unpackhi_epi16(f, f), sc);
            x = _mm256_add_epi32(x, _mm256_cmpeq_epi32(x, min32v));                     // mul2_sat
            e[h] = _mm256_srai_epi32(_mm256_add_epi32(_mm256_srai_epi32(x, 11), _mm256_set1_epi32(1)), 1);
        }
        const __m256i est = _mm256_packs_epi32(e[0], e[1]);
        const __m256i n = _mm256_max_epi16(_mm256_blendv_epi8(sw, est, fl), _mm256_set1_epi16(1));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(st.asBandNoise + b), n);
        const __m256i sq = _mm256_madd_epi16(n, n);                                     // n0^2 + n1^2 < 2^31
        acc64 = _mm256_add_epi64(acc64, _mm256_add_epi64(_mm256_cvtepu32_epi64(_mm256_castsi256_si128(sq)),
                                                         _mm256_cvtepu32_epi64(_mm256_extracti128_si256(sq, 1))));
    }
    __m128i acc2 = _mm_add_epi64(_mm256_castsi256_si128(acc64), _mm256_extracti128_si256(acc64, 1));
    if (b + 8 <= bands) {
        noise_8_sse2(st, b, flags, smooth, &acc2);
        b += 8;
    }
    alignas(16) int64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes), acc2);
    int64_t sum = lanes[0] + lanes[1];
    for (; b < bands; ++b) sum += noise_band(st, b, flags, smooth);
    return 2 * sum > kMax32 ? kMax32 : static_cast<int32_t>(2 * sum);
}

// ---- the stage ----------------------------------------------------------------

template <void (*kTimeSmooth)(int16_t *, int16_t *, const int16_t *, const int16_t *, int32_t, int32_t),
          void (*kFlags)(const AGC_State &, int32_t, int32_t, int8_t *),
          int32_t (*kNoise)(AGC_State &, int32_t, const int8_t *, const int16_t *),
          void (*kRatios)(int16_t *, const int16_t *, const int16_t *, int32_t)>
inline void stage(AGC_State *st, const int32_t *spectrum, int8_t *flags) {
    const int32_t bands = st->sSubBandNum;
    alignas(16) int16_t amp[AGC_BAND_CAPACITY];
    alignas(16) int16_t smooth[AGC_BAND_CAPACITY];

    const int32_t frame_power = AGC_GetFFTAmplitude(spectrum, amp, st->sSpecLen, st->sFftShift);
    group_bands_sse2(amp, st->sSpecLen);
    const int16_t *band = amp;

    AGC_GetXcorrCoe(band, st);
    AGC_SlideSmooth(band, smooth, bands, kBandSmoothCoef, 3);

    constexpr int16_t kFactorScale = q_floor<15>("0.96");
    const int32_t cur = AGC_GetSumINT16(band, bands);
    const int32_t prev = AGC_GetSumINT16(st->asBandAmpSmth, bands);
    st->sFrameAlpha = AGC_GetAlpha_c(prev, cur, st->sFrameAlpha);
    const int32_t af = mul2_sat(st->sFrameAlpha, kFactorScale) >> 16;

    kTimeSmooth(st->asBandAmpSmth, st->asBandAmpPrev, st->asBandNoise, smooth, bands, af);

    track_minimum_sse2(*st, bands);

    const int32_t floor_sum = AGC_GetSumINT16(st->asBandNoiseFloor, bands);
    const int32_t mean_floor = bands > 0 ? sat16(divide_q(floor_sum, bands, 0)) : 0;
    const int32_t tenth2 = add_sat(mul16(205, mean_floor), mul16(205, mean_floor));
    kFlags(*st, bands, tenth2, flags);
    const int32_t count = count_flags(flags, bands);

    if (count <= 20) {
        st->iSpecVad = 0;
    } else {
        const int32_t noise_sum = AGC_GetSumINT16(st->asBandNoise, bands);  // last frame's estimate
        const int32_t r = floor_sum <= 0 ? 0 : sat16(divide_q(noise_sum, floor_sum, 11));
        constexpr int16_t kOld = q_round<15>("0.7"), kNew = q_round<15>("0.3");
        const int32_t mixed = mac2_sat(mul2_sat(st->sNoiseScale, kOld), static_cast<int16_t>(r), kNew);
        st->sNoiseScale = round_hi(mixed);
        st->iSpecVad = 1;
    }

    const int32_t acc = kNoise(*st, bands, flags, smooth);
    kRatios(st->asBandNoiseRatio, st->asBandNoise, band, bands);

    const int32_t noise_power = acc <= 0 ? -204800 : mul_w(10, log10_q11(acc, 23));
    st->iFrameSnr = frame_power > noise_power ? sub_w(frame_power, noise_power) : 0;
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
            const int32_t groups = block_groups<x86::kBatchGroupsSse2>(g0, total);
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
            const int32_t groups = block_groups<x86::kBatchGroups>(g0, total);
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
            const int32_t groups = block_groups<x86::kBatchGroupsSse2>(g0, total);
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
            const int32_t groups = block_groups<x86::kBatchGroups>(g0, total);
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

void freq_vad_and_noise_sse2(AGC_State *st, const int32_t *spectrum, int8_t *flags) {
    stage<band_time_smooth_sse2, flag_bands_sse2, noise_estimate_sse2, band_noise_ratios_sse2>(st, spectrum, flags);
}

void freq_vad_and_noise_avx2(AGC_State *st, const int32_t *spectrum, int8_t *flags) {
    stage<band_time_smooth_avx2, flag_bands_avx2, noise_estimate_avx2, band_noise_ratios_avx2>(st, spectrum, flags);
}

AURVOX_X86_IFUNC(freq_vad_and_noise, freq_vad_and_noise_sse2, freq_vad_and_noise_avx2);

}  // namespace aurvox::x86

#endif
