// x86-64 forms of the sub-band analysis (AGC_GetFreqVadAndNoise), defined in
// vad_noise_x86.cpp; the portable stage in vad_noise.cpp stays the reference
// and is what every other target builds. The stage's steps are the same; its
// per-band loops run in SSE2 lanes (every x86-64 CPU: the divisions 4 bands
// a group) or AVX2 lanes (8 bands a group, the flags and the noise estimate
// 16 a pass), the divisions of many groups taken step by step together, and
// the loader binds freq_vad_and_noise to one of the two whole-stage forms
// (cpu_x86.h). Both forms are declared here so that the tests can call each
// of them.
#pragma once

#include "math/cpu_x86.h"

#if AURVOX_X86_DISPATCH
#include <cstdint>

#include "aurvox_agc_dsp.h"

namespace aurvox::x86 {

// Time smoothing of n bands with the frame's factor scale af:
//   ab = band_alpha(prev[b], noise[b], af),
//   smth[b] = max(round_hi(2 (ab smth[b] + (32767 - ab) smooth[b])), 1),
//   prev[b] = smooth[b].
void band_time_smooth_sse2(int16_t *smth, int16_t *prev, const int16_t *noise, const int16_t *smooth, int32_t n,
                           int32_t af);
void band_time_smooth_avx2(int16_t *smth, int16_t *prev, const int16_t *noise, const int16_t *smooth, int32_t n,
                           int32_t af);

// Noise-to-band ratios, Q10: noise[b] / band[b] by the division kernel where
// noise[b] < band[b], 1024 elsewhere; noise[b] >= 1 (the estimate's floor).
void band_noise_ratios_sse2(int16_t *ratio, const int16_t *noise, const int16_t *band, int32_t n);
void band_noise_ratios_avx2(int16_t *ratio, const int16_t *noise, const int16_t *band, int32_t n);

// The whole stage, as AGC_GetFreqVadAndNoise.
void freq_vad_and_noise_sse2(AGC_State *st, const int32_t *spectrum, int8_t *flags);
void freq_vad_and_noise_avx2(AGC_State *st, const int32_t *spectrum, int8_t *flags);
void freq_vad_and_noise(AGC_State *st, const int32_t *spectrum, int8_t *flags);

}  // namespace aurvox::x86

#endif
