// The band analysis's steps chosen at run time on x86-64
// (vad_noise_avx2.cpp): the SSE2 forms (vad_noise_sse2.h) or the AVX2 forms,
// by GNU indirect functions (math/cpu_x86.h). Included by
// dsp/vad_noise_portable.h where the map chooses them. The AVX2 forms run
// the band loops eight bands a group (the divisions) or sixteen a pass (the
// flags and the noise estimate); the bin grouping and the minimum tracking
// are the SSE2 forms on every CPU.
#pragma once

#include <cstdint>

#include "aurvox_agc_dsp.h"
#include "arch/x86/vad_noise_sse2.h"

// Each name has the type of the SSE2 step of the same name.
namespace aurvox::avx2 {

// The steps, with the portable steps' contracts.
decltype(sse2::smooth_bands) smooth_bands;
decltype(sse2::speech_flags) speech_flags;
decltype(sse2::noise_estimate) noise_estimate;
decltype(sse2::noise_ratios) noise_ratios;

// The two division loops on their own arrays, as sse2::smooth_band_runs and
// sse2::noise_ratio_runs.
decltype(sse2::smooth_band_runs) smooth_band_runs;
decltype(sse2::noise_ratio_runs) noise_ratio_runs;

}  // namespace aurvox::avx2

namespace aurvox::x86 {

// sse2::<step> or avx2::<step>, as the CPU allows.
decltype(sse2::smooth_bands) smooth_bands;
decltype(sse2::speech_flags) speech_flags;
decltype(sse2::noise_estimate) noise_estimate;
decltype(sse2::noise_ratios) noise_ratios;

// The SSE2 forms on every CPU.
using sse2::group_bands;
using sse2::track_minimum;

}  // namespace aurvox::x86
