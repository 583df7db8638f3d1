// The amplitude stage's bin loop on x86-64: its SSE2 form (every x86-64 CPU)
// and its AVX2 form, one of them bound to amplitude_bins_shr by the loader
// (src/math/cpu_x86.h). Both give the bits of amplitudes<false> in
// features.cpp.

#include "math/cpu_x86.h"

#if AURVOX_X86_DISPATCH
#include "dsp/features_x86.h"

namespace aurvox::arch {

void amplitude_bins_shr_sse2(const int32_t *spectrum, int16_t *amp, int32_t n, int32_t k, const int32_t *rows,
                             uint32_t *sum_lo, uint32_t *sum_hi) {
    amplitude_bins_shr_base(spectrum, amp, n, k, rows, sum_lo, sum_hi);
}

// Eight bins at a time, in blocks of up to 64 bins: first their powers,
// summed in four 64-bit lanes (each power is below 2^31, so a lane takes 2^33
// of them), then their amplitudes. Two passes keep each loop's constants in
// the sixteen vector registers. The last n % 8 bins take the baseline's
// one-bin steps.
AURVOX_TARGET_AVX2 void amplitude_bins_shr_avx2(const int32_t *spectrum, int16_t *amp, int32_t n, int32_t k,
                                                const int32_t *rows, uint32_t *sum_lo, uint32_t *sum_hi) {
    uint64_t sum = (uint64_t{*sum_hi} << 32) | *sum_lo;
    const __m128i shift = _mm_cvtsi32_si128(k);
    const __m256i zero = _mm256_setzero_si256();
    __m256i acc = zero;
    int32_t i = 0;
    alignas(32) int32_t power[64];
    while (n - i >= 8) {
        const int32_t m = std::min(n - i, 64) & ~7;
        for (int32_t j = 0; j < m; j += 8) {
            const __m256i p = avx2::bin_powers(spectrum + 2 * (i + j));
            acc = _mm256_add_epi64(acc, _mm256_add_epi64(_mm256_unpacklo_epi32(p, zero), _mm256_unpackhi_epi32(p, zero)));
            _mm256_store_si256(reinterpret_cast<__m256i *>(power + j), p);
        }
        for (int32_t j = 0; j < m; j += 8) {
            const __m256i p = _mm256_load_si256(reinterpret_cast<const __m256i *>(power + j));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(amp + i + j), avx2::bin_amplitudes(p, shift, rows));
        }
        i += m;
    }
    const __m128i acc2 = _mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    sum += static_cast<uint64_t>(_mm_cvtsi128_si64(acc2)) + static_cast<uint64_t>(_mm_extract_epi64(acc2, 1));
    for (; i < n; ++i) {
        const int32_t p = bin_power(spectrum + 2 * i);
        sum += static_cast<uint32_t>(p);
        amp[i] = bin_amplitude_from_power(p, k, rows);
    }
    *sum_lo = static_cast<uint32_t>(sum);
    *sum_hi = static_cast<uint32_t>(sum >> 32);
}

AURVOX_X86_IFUNC(amplitude_bins_shr, amplitude_bins_shr_sse2, amplitude_bins_shr_avx2);

}  // namespace aurvox::arch

#endif
