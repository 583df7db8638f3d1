// x86-64 AVX2 forms of the band analysis's steps and the indirect functions
// that choose between them and the SSE2 forms (vad_noise_avx2.h).

#include "arch/map.h"

#if AURVOX_FORM_BANDS == AURVOX_FORM_X86_CHOSEN
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "arch/x86/vad_noise_avx2.h"
#include "arch/x86/kernels_avx2.h"
#include "arch/x86/lanes_avx2.h"
#include "math/vector_portable.h"

namespace aurvox::avx2 {

namespace {

using sse2::group_start;

// The group arrays below are written for groups 0 .. groups - 1 by one loop
// and read for the same groups by the next (as in vad_noise_sse2.cpp).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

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
        _mm_storeu_si128(reinterpret_cast<__m128i *>(smth + b), packs_lanes(v));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(prev + b), sw[j]);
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
        _mm_storeu_si128(reinterpret_cast<__m128i *>(ratio + b), packs_lanes(r));
    }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace

AURVOX_TARGET_AVX2 void smooth_band_runs(int16_t *smth, int16_t *prev, const int16_t *noise, const int16_t *smooth,
                                         int32_t n, int32_t af) {
    if (static_cast<uint32_t>(af) >= 32000u) {
        for (int32_t b = 0; b < n; ++b) smooth_band(smth, prev, noise, smooth, b, af);
        return;
    }
    if (n >= 8) {
        for (sse2::Blocks<8, avx2::kBatchGroups> bl(n); bl.more(); bl.next()) {
            smooth_groups_avx2(smth, prev, noise, smooth, n, bl.g0, bl.groups, af);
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

AURVOX_TARGET_AVX2 void noise_ratio_runs(int16_t *ratio, const int16_t *noise, const int16_t *band, int32_t n) {
    if (n >= 8) {
        for (sse2::Blocks<8, avx2::kBatchGroups> bl(n); bl.more(); bl.next()) {
            ratio_groups_avx2(ratio, noise, band, n, bl.g0, bl.groups);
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

AURVOX_TARGET_AVX2 void smooth_bands(AGC_State *st, const int16_t *smooth, int32_t bands, int32_t af) {
    smooth_band_runs(st->asBandAmpSmth, st->asBandAmpPrev, st->asBandNoise, smooth, bands, af);
}

AURVOX_TARGET_AVX2 void noise_ratios(AGC_State *st, const int16_t *band, int32_t bands) {
    noise_ratio_runs(st->asBandNoiseRatio, st->asBandNoise, band, bands);
}

// The same, 16 bands a pass: the words widened to two sets of 8 lanes, the
// masks packed back in order (the packs work within 128-bit halves, so the
// 64-bit quarters are put back in order).
// The sum of the noise estimates as in the SSE2 form.
AURVOX_TARGET_AVX2 int32_t speech_flags(const int16_t *smth, const int16_t *floor, const int16_t *noise, int8_t *flags,
                                        int32_t bands, int32_t tenth2, int32_t *noise_sum) {
    const __m256i t2 = _mm256_set1_epi32(tenth2);
    int32_t b = 0;
    for (; b + 16 <= bands; b += 16) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(smth + b));
        const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(floor + b));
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
        sse2::flag_eight(smth + b, floor + b, tenth2, flags + b);
        b += 8;
    }
    for (; b < bands; ++b) flags[b] = sse2::flag_band(smth[b], floor[b], tenth2);
    *noise_sum = add_w(*noise_sum, form::sum16(noise, bands));
    return sse2::count_flags(flags, bands);
}

// The same, 16 bands a pass (PMADDWD and PACKSSDW both work within 128-bit
// halves, so the unpacked pairs come back in order).
AURVOX_TARGET_AVX2 int32_t noise_estimate(int16_t *noise, const int16_t *floor, const int16_t *smooth,
                                          const int8_t *flags, int32_t bands, int16_t noise_scale) {
    const __m256i sc = _mm256_set1_epi16(noise_scale);
    const __m256i min32v = _mm256_set1_epi32(kMin32);
    __m256i acc64 = _mm256_setzero_si256();
    int32_t b = 0;
    for (; b + 16 <= bands; b += 16) {
        const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(floor + b));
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
        const __m256i nz = _mm256_max_epi16(_mm256_blendv_epi8(sw, est, fl), _mm256_set1_epi16(1));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(noise + b), nz);
        const __m256i sq = _mm256_madd_epi16(nz, nz);                                    // n0^2 + n1^2 < 2^31
        acc64 = _mm256_add_epi64(acc64, _mm256_add_epi64(_mm256_cvtepu32_epi64(_mm256_castsi256_si128(sq)),
                                                         _mm256_cvtepu32_epi64(_mm256_extracti128_si256(sq, 1))));
    }
    __m128i acc2 = _mm_add_epi64(_mm256_castsi256_si128(acc64), _mm256_extracti128_si256(acc64, 1));
    if (b + 8 <= bands) {
        sse2::noise_eight(noise + b, floor + b, smooth + b, flags + b, noise_scale, &acc2);
        b += 8;
    }
    return sse2::noise_power(acc2, noise, floor, smooth, flags, b, bands, noise_scale);
}

}  // namespace aurvox::avx2

AURVOX_X86_FORMS(smooth_bands);
AURVOX_X86_FORMS(speech_flags);
AURVOX_X86_FORMS(noise_estimate);
AURVOX_X86_FORMS(noise_ratios);

#endif
