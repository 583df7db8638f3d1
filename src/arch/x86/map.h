// Which form of each stage runs on an x86-64 build. The stages named here
// have their x86 form in src/arch/x86/<stage>_<suffix>.h, chosen at build
// time (SSE2 is the baseline of every x86-64 CPU), or their SSE2 and AVX2
// forms, <stage>_sse2.h and <stage>_avx2.{h,cpp}, chosen at run time by a GNU
// indirect function (src/math/cpu_x86.h; "chosen" below), which falls back to
// the SSE2 form at build time where the indirect functions are left out
// (AURVOX_NO_AVX2). The other x86 forms chosen at run time still sit beside
// their stages (src/dsp/*_x86.*) until they move here; the real FFT's AVX2
// forms are chosen in platform/fft.cpp (stages in fft_avx2.h).
//
//   stage (step)                      portable form             x86-64
//   arithmetic primitives             math/fixed_point.h        fixed_point_sse2.h
//   FFT kernels (first stage,         platform/fft_kernels.h    fft_kernels_sse2.h
//     peak scans)
//   real transforms                   platform/fft_real_portable.h
//     (fft_forward_real_frame,                                  chosen: fft_sse2.h (the portable
//     fft_inverse_real_inplace)                                 transforms), fft_avx2.{h,cpp}
//   HPF (hpf_run)                     dsp/hpf_portable.h        hpf_sse2.h
//   bin amplitudes (amplitudes_shr)   dsp/features_portable.h   chosen: features_sse2.h,
//                                                               features_avx2.*
//   correlation (xcorr_profile,       dsp/features_portable.h   features_sse2.h
//     xcorr_sums)
//   vector sums and smoothing         math/vector_portable.h    vector_sse2.h
//     (sum16, smooth3_symmetric)
//   analysis window (window_stats)    dsp/preproc_portable.h    chosen: preproc_sse2.h,
//                                                               preproc_avx2.cpp
//   band analysis (group_bands,       dsp/vad_noise_portable.h  chosen: vad_noise_sse2.*,
//     smooth_bands, track_minimum,                              vad_noise_avx2.*
//     speech_flags, noise_estimate,                             (portable with AURVOX_NO_AVX2:
//     noise_ratios)                                             its division lanes need the choice)
//   frequency gain's band loops       dsp/freq_gain_portable.h  chosen: freq_gain_sse2.h,
//     (band_weights, band_gains)                                freq_gain_avx2.cpp
//   overlap-add (overlap_add)         dsp/overlap_portable.h    chosen: overlap_sse2.h,
//                                                               overlap_avx2.cpp
//   time-gain ramp (gain_ramp)        dsp/time_gain_portable.h  chosen: time_gain_sse2.h,
//                                                               time_gain_avx2.cpp
//   limiter (limit_samples)           dsp/postproc_portable.h   chosen: postproc_sse2.h,
//                                                               postproc_avx2.cpp
//   16-bit synthesis in one pass      dsp/synthesis_portable.h  chosen: synthesis_sse2.h,
//     (synthesis16_pass)                                        synthesis_avx2.cpp
//   block scaling's scans             dsp/transform_portable.h  chosen: transform_sse2.h,
//     (or_magnitudes32, peak_norm16)                            transform_avx2.cpp
//
// The SSE2 forms' shared lane steps are in lanes_sse2.h, the AVX2 forms' in
// lanes_avx2.h.
//
// The SSE2 forms are not taken where SSE registers are off
// (-mgeneral-regs-only, the build gate against floating point, leaves
// __SSE2__ undefined); the primitives' form is scalar and is. None is taken
// with AURVOX_PORTABLE.
#pragma once

#if defined(__x86_64__) && !defined(AURVOX_PORTABLE)
#define AURVOX_FORM_ARITHMETIC AURVOX_FORM_SSE2
#endif

#if defined(__x86_64__) && defined(__SSE2__) && !defined(AURVOX_PORTABLE)
#define AURVOX_FORM_FFT AURVOX_FORM_SSE2
#define AURVOX_FORM_HPF AURVOX_FORM_SSE2
#define AURVOX_FORM_XCORR AURVOX_FORM_SSE2
#define AURVOX_FORM_VECTOR AURVOX_FORM_SSE2
#include "math/cpu_x86.h"
#if AURVOX_X86_DISPATCH
#define AURVOX_FORM_WINDOW AURVOX_FORM_X86_CHOSEN
#define AURVOX_FORM_BANDS AURVOX_FORM_X86_CHOSEN
#define AURVOX_FORM_AMPLITUDES AURVOX_FORM_X86_CHOSEN
#define AURVOX_FORM_BAND_GAINS AURVOX_FORM_X86_CHOSEN
#define AURVOX_FORM_OVERLAP AURVOX_FORM_X86_CHOSEN
#define AURVOX_FORM_TIME_GAIN AURVOX_FORM_X86_CHOSEN
#define AURVOX_FORM_LIMITER AURVOX_FORM_X86_CHOSEN
#define AURVOX_FORM_SYNTHESIS AURVOX_FORM_X86_CHOSEN
#define AURVOX_FORM_TRANSFORM AURVOX_FORM_X86_CHOSEN
#define AURVOX_FORM_FFT_REAL AURVOX_FORM_X86_CHOSEN
#else
#define AURVOX_FORM_WINDOW AURVOX_FORM_SSE2
#define AURVOX_FORM_AMPLITUDES AURVOX_FORM_SSE2
#define AURVOX_FORM_BAND_GAINS AURVOX_FORM_SSE2
#define AURVOX_FORM_OVERLAP AURVOX_FORM_SSE2
#define AURVOX_FORM_TIME_GAIN AURVOX_FORM_SSE2
#define AURVOX_FORM_LIMITER AURVOX_FORM_SSE2
#define AURVOX_FORM_SYNTHESIS AURVOX_FORM_SSE2
#define AURVOX_FORM_TRANSFORM AURVOX_FORM_SSE2
#define AURVOX_FORM_FFT_REAL AURVOX_FORM_SSE2
#endif
#endif
