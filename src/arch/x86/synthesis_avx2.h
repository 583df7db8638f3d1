// The 16-bit output's synthesis in one pass chosen at run time on x86-64
// (synthesis_avx2.cpp): the SSE2 form (synthesis_sse2.h) or the AVX2 form,
// sixteen samples a step with the stages' own AVX2 lane steps, by a GNU
// indirect function (math/cpu_x86.h). Included by dsp/synthesis_portable.h
// where the map chooses it; both forms have portable::synthesis16_pass's
// contract and bits.
#pragma once

#include <cstdint>

#include "arch/x86/overlap_avx2.h"
#include "arch/x86/postproc_avx2.h"
#include "arch/x86/synthesis_sse2.h"
#include "arch/x86/time_gain_avx2.h"

namespace aurvox::avx2 {

int32_t synthesis16_pass(int32_t *work, const int16_t *w, int32_t *tail, int32_t f, int32_t prev, int32_t inc,
                         int32_t sigma, int32_t d, uint32_t below, uint32_t span, int16_t *out);

}  // namespace aurvox::avx2

namespace aurvox::x86 {

inline constexpr bool synthesis16_fused = true;

// sse2::synthesis16_pass or avx2::synthesis16_pass, as the CPU allows.
int32_t synthesis16_pass(int32_t *work, const int16_t *w, int32_t *tail, int32_t f, int32_t prev, int32_t inc,
                         int32_t sigma, int32_t d, uint32_t below, uint32_t span, int16_t *out);

}  // namespace aurvox::x86
