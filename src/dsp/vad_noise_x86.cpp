// x86-64 form of the sub-band analysis (vad_noise_x86.h): the steps of the
// portable stage in vad_noise.cpp, which stays the reference, with its band
// loops written for SSE2 and, behind the loader's choice, AVX2. The frame
// steps (grouping, minimum tracking, flags, noise estimate) are here; the
// lane loops with a division per band are in vad_lanes_x86.cpp.

#include "dsp/vad_noise_x86.h"

#if AURVOX_X86_DISPATCH
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "dsp/stages_internal.h"
#include "dsp/subband.h"
#include "math/fixed_point.h"
#include "math/kernels_internal.h"
#include "arch/x86/kernels_avx2.h"

using namespace aurvox;

namespace {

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
    const __m128i n = _mm_max_epi16(sse2::select_lanes(fl, est, sw), _mm_set1_epi16(1));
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

void freq_vad_and_noise_sse2(AGC_State *st, const int32_t *spectrum, int8_t *flags) {
    stage<band_time_smooth_sse2, flag_bands_sse2, noise_estimate_sse2, band_noise_ratios_sse2>(st, spectrum, flags);
}

void freq_vad_and_noise_avx2(AGC_State *st, const int32_t *spectrum, int8_t *flags) {
    stage<band_time_smooth_avx2, flag_bands_avx2, noise_estimate_avx2, band_noise_ratios_avx2>(st, spectrum, flags);
}

AURVOX_X86_IFUNC(freq_vad_and_noise, freq_vad_and_noise_sse2, freq_vad_and_noise_avx2);

}  // namespace aurvox::x86

#endif
