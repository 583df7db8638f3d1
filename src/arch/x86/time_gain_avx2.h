// The time-gain ramp chosen at run time on x86-64 (time_gain_avx2.cpp): the
// SSE2 form (time_gain_sse2.h) or the AVX2 form, eight words a step (VPMULDQ
// gives the signed product itself), by a GNU indirect function
// (math/cpu_x86.h). Included by dsp/time_gain_portable.h where the map
// chooses it; both forms have portable::gain_ramp's contract and bits.
#pragma once

#include <cstdint>

#include "arch/x86/lanes_avx2.h"
#include "arch/x86/time_gain_sse2.h"

namespace aurvox::avx2 {

// Bits 10..41 of the signed products g x.
AURVOX_TARGET_AVX2 inline __m256i gained_lanes(__m256i g, __m256i x) {
    const __m256i pe = _mm256_mul_epi32(g, x);
    const __m256i po = _mm256_mul_epi32(_mm256_srli_epi64(g, 32), _mm256_srli_epi64(x, 32));
    return _mm256_blend_epi32(_mm256_srli_epi64(pe, 10), _mm256_slli_epi64(po, 22), 0xaa);
}

// The ramp's factors eight samples at a time, as sse2::RampLanes.
struct RampLanes {
    __m256i base, stride, step;
    AURVOX_TARGET_AVX2 RampLanes(int32_t prev, int32_t inc)
        : base(_mm256_set1_epi32(prev)),
          stride(_mm256_set1_epi32(mul_w(inc, 8))),
          step(_mm256_mullo_epi32(_mm256_set1_epi32(inc), _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8))) {}
    AURVOX_TARGET_AVX2 __m256i next() {
        const __m256i g = _mm256_add_epi32(base, _mm256_srai_epi32(step, 5));
        step = _mm256_add_epi32(step, stride);
        return g;
    }
};

int32_t gain_ramp(int32_t *frame, int32_t n, int32_t end, int32_t prev, int32_t inc);

}  // namespace aurvox::avx2

namespace aurvox::x86 {

// sse2::gain_ramp or avx2::gain_ramp, as the CPU allows.
int32_t gain_ramp(int32_t *frame, int32_t n, int32_t end, int32_t prev, int32_t inc);

}  // namespace aurvox::x86
