// x86-64 (SSE2) forms of the steps of the band analysis (vad_noise_sse2.h).

#include "arch/map.h"

#if AURVOX_FORM_BANDS == AURVOX_FORM_X86_CHOSEN
#include <emmintrin.h>

#include <cstring>

#include "arch/x86/vad_noise_sse2.h"
#include "arch/x86/kernels_sse2.h"
#include "math/vector_portable.h"

namespace aurvox::sse2 {

namespace {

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
inline __m128i doubled_square_wrap(__m128i words) {
    const __m128i w = _mm_unpacklo_epi16(words, _mm_setzero_si128());
    return _mm_slli_epi32(_mm_madd_epi16(w, w), 1);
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
void smooth_groups(int16_t *smth, int16_t *prev, const int16_t *noise, const int16_t *smooth, int32_t n,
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
        const __m128i num = doubled_square_wrap(n16);
        const __m128i d16 = _mm_sub_epi16(a16, n16);                              // wraps as wrap16
        const __m128i den = _mm_add_epi32(doubled_square_wrap(d16), num);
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

// The ratios of groups g0 .. g0 + groups - 1 of 4 bands (the groups of the
// smoothing; the inputs are not written, so the overlapping last group
// simply stores its shared bands' ratios again). Lanes where noise < band
// take the Q10 division (1 <= noise < band, the quotient at most 1026, so
// the 16-bit wrap is the identity), the others 1024.
void ratio_groups(int16_t *ratio, const int16_t *noise, const int16_t *band, int32_t n, int32_t g0,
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

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace

// Bins to bands in place, as portable::group_bands: every pass reads
// its bins before it writes bands below them. PMADDWD by ones adds the pairs
// in 32 bits; a quad is two neighbouring pair sums.
void group_bands(int16_t *amp, int32_t spec_len) {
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

// Minimum statistics, as portable::track_minimum. The least of a
// band's 12 stored minima is the least of its words 0..7 and 4..11.
void track_minimum(AGC_State *st_, int32_t bands) {
    AGC_State &st = *st_;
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

void smooth_band_runs(int16_t *smth, int16_t *prev, const int16_t *noise, const int16_t *smooth, int32_t n,
                      int32_t af) {
    if (static_cast<uint32_t>(af) >= 32000u || n < 4) {
        for (int32_t b = 0; b < n; ++b) smooth_band(smth, prev, noise, smooth, b, af);
        return;
    }
    for (Blocks<4, sse2::kBatchGroups> bl(n); bl.more(); bl.next()) {
        smooth_groups(smth, prev, noise, smooth, n, bl.g0, bl.groups, af);
    }
}

void noise_ratio_runs(int16_t *ratio, const int16_t *noise, const int16_t *band, int32_t n) {
    if (n < 4) {
        for (int32_t b = 0; b < n; ++b) ratio[b] = ratio_band(noise, band, b);
        return;
    }
    for (Blocks<4, sse2::kBatchGroups> bl(n); bl.more(); bl.next()) ratio_groups(ratio, noise, band, n, bl.g0, bl.groups);
}

void smooth_bands(AGC_State *st, const int16_t *smooth, int32_t bands, int32_t af) {
    smooth_band_runs(st->asBandAmpSmth, st->asBandAmpPrev, st->asBandNoise, smooth, bands, af);
}

void noise_ratios(AGC_State *st, const int16_t *band, int32_t bands) {
    noise_ratio_runs(st->asBandNoiseRatio, st->asBandNoise, band, bands);
}

// The flags eight bands a pass; the sum of the noise estimates by the
// vector stage's form (the same wrapping sum).
int32_t speech_flags(const int16_t *smth, const int16_t *floor, const int16_t *noise, int8_t *flags, int32_t bands,
                     int32_t tenth2, int32_t *noise_sum) {
    int32_t b = 0;
    for (; b + 8 <= bands; b += 8) flag_eight(smth + b, floor + b, tenth2, flags + b);
    for (; b < bands; ++b) flags[b] = flag_band(smth[b], floor[b], tenth2);
    *noise_sum = add_w(*noise_sum, form::sum16(noise, bands));
    return count_flags(flags, bands);
}

int32_t noise_estimate(int16_t *noise, const int16_t *floor, const int16_t *smooth, const int8_t *flags,
                       int32_t bands, int16_t noise_scale) {
    __m128i acc64 = _mm_setzero_si128();
    int32_t b = 0;
    for (; b + 8 <= bands; b += 8) noise_eight(noise + b, floor + b, smooth + b, flags + b, noise_scale, &acc64);
    return noise_power(acc64, noise, floor, smooth, flags, b, bands, noise_scale);
}

}  // namespace aurvox::sse2

#endif
