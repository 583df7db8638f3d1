// x86-64 AVX2 form of the bin amplitudes' loop and the indirect function that
// chooses between it and the SSE2 form (features_avx2.h).

#include "arch/map.h"

#if AURVOX_FORM_AMPLITUDES == AURVOX_FORM_X86_CHOSEN
#include "arch/x86/features_avx2.h"

namespace aurvox::avx2 {

// Eight bins at a time, in blocks of up to 128 bins that each step of the
// square root (sqrt32x32_rows) crosses in a pass of its own, its
// results kept in the block's columns below: the steps of a group of eight
// bins depend on each other from end to end, and short passes let the core
// overlap many groups (one pass over all the steps takes half as long again). The
// powers are summed in four 64-bit lanes (each is below 2^31, so a lane
// takes 2^33 of them). The last n % 8 bins take the SSE2 form's one-bin steps.
AURVOX_TARGET_AVX2 int64_t amplitudes_shr(const int32_t *spectrum, int16_t *amp, int32_t n, int32_t k) {
    const int32_t *rows = kSqrtSeedRows;
    constexpr int32_t kBlock = 128;
    alignas(32) int32_t xn_col[kBlock], back_col[kBlock], s_col[kBlock], c_col[kBlock], sq_col[kBlock];
    const auto at = [](int32_t *col, int32_t j) { return reinterpret_cast<__m256i *>(col + j); };
    uint64_t sum = 0;
    const __m128i shift = _mm_cvtsi32_si128(k);
    const __m256i zero = _mm256_setzero_si256();
    __m256i acc = zero;
    int32_t i = 0;
    while (n - i >= 8) {
        const int32_t m = std::min<int32_t>(n - i, kBlock) & ~7;
        const int32_t *w = spectrum + 2 * i;
        for (int32_t j = 0; j < m; j += 8) {
            const __m256i p = bin_powers(w + 2 * j);
            acc = _mm256_add_epi64(acc, _mm256_add_epi64(_mm256_unpacklo_epi32(p, zero), _mm256_unpackhi_epi32(p, zero)));
            _mm256_store_si256(at(xn_col, j), _mm256_srli_epi32(p, 1));
        }
        for (int32_t j = 0; j < m; j += 8) {
            __m256i xn, back;
            normalise(_mm256_load_si256(at(xn_col, j)), &xn, &back);
            _mm256_store_si256(at(xn_col, j), xn);
            _mm256_store_si256(at(back_col, j), back);
        }
        for (int32_t j = 0; j < m; j += 8) {
            __m256i s0, c, sq;
            interval_rows(_mm256_load_si256(at(xn_col, j)), rows, &s0, &c, &sq);
            _mm256_store_si256(at(s_col, j), s0);
            _mm256_store_si256(at(c_col, j), c);
            _mm256_store_si256(at(sq_col, j), sq);
        }
        for (int32_t j = 0; j < m; j += 8) {
            _mm256_store_si256(at(s_col, j), first_correction(_mm256_load_si256(at(xn_col, j)),
                                                                    _mm256_load_si256(at(s_col, j)),
                                                                    _mm256_load_si256(at(c_col, j)),
                                                                    _mm256_load_si256(at(sq_col, j))));
        }
        for (int32_t j = 0; j < m; j += 8) {
            const __m256i root = second_correction(_mm256_load_si256(at(xn_col, j)), _mm256_load_si256(at(s_col, j)),
                                                         _mm256_load_si256(at(c_col, j)), _mm256_load_si256(at(back_col, j)));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(amp + i + j), bin_amplitudes(root, shift));
        }
        i += m;
    }
    const __m128i acc2 = _mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    sum += static_cast<uint64_t>(_mm_cvtsi128_si64(acc2)) + static_cast<uint64_t>(_mm_extract_epi64(acc2, 1));
    for (; i < n; ++i) {
        const int32_t p = sse2::bin_power(spectrum + 2 * i);
        sum += static_cast<uint32_t>(p);
        amp[i] = sse2::bin_amplitude_from_power(p, k, rows);
    }
    return static_cast<int64_t>(sum);
}

}  // namespace aurvox::avx2

AURVOX_X86_FORMS(amplitudes_shr);

#endif
