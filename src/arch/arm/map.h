// Which form of each stage runs on an ARM build, and how it is chosen: at
// build time, from the compiler's target macros. This header decides; it
// includes nothing, so that every floor (the primitives included) can read
// it through src/arch/map.h. Each stage binds the name its driver calls to
// the form named here, at the end of its portable header
// (src/dsp/<stage>_portable.h and the like), and nothing else in a stage
// knows which form runs.
//
//   stage (step the forms replace)          portable form                   ARMv5E (A32 + DSP); NEON
//   arithmetic primitives                   math/fixed_point.h              fixed_point_armv5e.h (A32 or T32)
//   kernels (rounded product, division)     math/kernels_internal.h         kernels_armv5e.h
//   FFT kernels (butterflies, split, scans) platform/fft_kernels.h          fft_kernels_armv5e.h
//   FFT steps (stages, the rounded inverse, platform/fft_portable.h         none; fft_neon.cpp
//     split and fold, frame's first stage)
//   HPF (hpf_run)                           dsp/hpf_portable.h              hpf_armv5e.h; hpf_neon.cpp
//   bin amplitudes (amplitudes_shr)         dsp/features_portable.h         features_armv5e.h; features_neon.cpp
//   correlation (xcorr_profile, xcorr_sums) dsp/features_portable.h         none; features_neon.cpp
//   vector sums and smoothing               math/vector_portable.h          none; vector_neon.cpp
//   band analysis (the six steps)           dsp/vad_noise_portable.h        vad_noise_armv5e.h (smooth_bands,
//                                                                           noise_ratios); vad_noise_neon.cpp
//   analysis window (window_stats)          dsp/preproc_portable.h          none; preproc_neon.cpp
//   frequency gain (apply_q10_bin)          dsp/freq_gain_portable.h        freq_gain_armv5e.h
//   frequency gain's band loops             dsp/freq_gain_portable.h        none; freq_gain_neon.cpp
//   overlap-add (overlap_add)               dsp/overlap_portable.h          overlap_armv5e.h; overlap_neon.cpp
//   time-gain ramp (gain_ramp)              dsp/time_gain_portable.h        time_gain_armv5e.h; time_gain_neon.cpp
//   limiter (limit_samples)                 dsp/postproc_portable.h         none; postproc_neon.cpp
//   block scaling's scans (or_magnitudes32, dsp/transform_portable.h       FFT kernels'; transform_neon.cpp
//     peak_norm16)
//
// NEON (ARMv7-A hard-float and AArch64, src/arch/arm/*_neon.cpp) is a choice
// made at run time, named here: where this build has the NEON forms
// (AURVOX_ARM_NEON), a stage with one is AURVOX_FORM_ARM_CHOSEN, its
// form::<step> the GNU indirect function arm::<step> (src/arch/arm/chosen.cpp)
// that the loader binds to the NEON form where the CPU has NEON (always on
// AArch64) and to this build's form without NEON otherwise, which this map
// names as AURVOX_FORM_<STAGE>_WITHOUT_NEON (the FFT's steps: their
// indirect functions are in src/arch/arm/fft_choice.cpp). The table of
// steps and their NEON forms is in docs/architecture.md.
//
// The ARMv5E forms are inline assembly for the A32 instruction set (ARM
// state) with the DSP extension (ARMv5TE and later): they are taken when the
// compiler targets A32 with __ARM_FEATURE_DSP, never in Thumb state or on
// AArch64 (the armhf build compiles the engine's objects in ARM state,
// cmake/Engine.cmake, so that they run there). The arithmetic primitives use the
// DSP instructions through intrinsics and CLZ, so they are taken in either
// state. AURVOX_PORTABLE (the CMake option of that name) takes the portable
// form of every stage.
#pragma once

// The form numbers (AURVOX_FORM_ARMV5E, AURVOX_FORM_NEON) are in
// src/arch/map.h, which includes this map.

// Whether this build has the NEON forms (src/arch/arm/neon.h): ARMv7-A
// hard-float and AArch64 with the loader's indirect functions.
#if defined(__ELF__) && defined(__GNUC__) && !defined(AURVOX_PORTABLE) && !defined(AURVOX_NO_NEON) && \
    (defined(__aarch64__) ||                                                                                   \
     (defined(__arm__) && defined(__ARM_ARCH) && __ARM_ARCH >= 7 && defined(__ARM_PCS_VFP)))
#define AURVOX_ARM_NEON 1
#else
#define AURVOX_ARM_NEON 0
#endif

#if (defined(__arm__) || defined(__aarch64__)) && !defined(AURVOX_PORTABLE)

// Stages with a NEON form (AURVOX_FORM_ARM_CHOSEN): form::<step> is
// arm::<step>, the indirect function (src/arch/arm/chosen.cpp) between the
// NEON form and this build's form without NEON,
// AURVOX_FORM_<STAGE>_WITHOUT_NEON (below).
#if AURVOX_ARM_NEON
#define AURVOX_FORM_HPF AURVOX_FORM_ARM_CHOSEN
#define AURVOX_FORM_AMPLITUDES AURVOX_FORM_ARM_CHOSEN
#define AURVOX_FORM_XCORR AURVOX_FORM_ARM_CHOSEN
#define AURVOX_FORM_VECTOR AURVOX_FORM_ARM_CHOSEN
#define AURVOX_FORM_BANDS AURVOX_FORM_ARM_CHOSEN
#define AURVOX_FORM_WINDOW AURVOX_FORM_ARM_CHOSEN
#define AURVOX_FORM_BAND_GAINS AURVOX_FORM_ARM_CHOSEN
#define AURVOX_FORM_OVERLAP AURVOX_FORM_ARM_CHOSEN
#define AURVOX_FORM_TIME_GAIN AURVOX_FORM_ARM_CHOSEN
#define AURVOX_FORM_LIMITER AURVOX_FORM_ARM_CHOSEN
#define AURVOX_FORM_TRANSFORM AURVOX_FORM_ARM_CHOSEN
// The FFT's steps (platform/fft_portable.h): their indirect functions and
// the portable steps compiled without NEON are in fft_choice.cpp
// (arm::<step>_without_neon).
#define AURVOX_FORM_FFT_STEPS AURVOX_FORM_ARM_CHOSEN
#endif

#if defined(__ARM_FEATURE_DSP)
#define AURVOX_FORM_ARITHMETIC AURVOX_FORM_ARMV5E
#endif

#if defined(__arm__) && !defined(__thumb__) && defined(__ARM_FEATURE_DSP)
#define AURVOX_FORM_KERNELS AURVOX_FORM_ARMV5E
#define AURVOX_FORM_FFT AURVOX_FORM_ARMV5E
#define AURVOX_FORM_FREQ_GAIN AURVOX_FORM_ARMV5E
#if AURVOX_ARM_NEON
#define AURVOX_FORM_HPF_WITHOUT_NEON AURVOX_FORM_ARMV5E
#define AURVOX_FORM_AMPLITUDES_WITHOUT_NEON AURVOX_FORM_ARMV5E
#define AURVOX_FORM_BANDS_WITHOUT_NEON AURVOX_FORM_ARMV5E
#define AURVOX_FORM_OVERLAP_WITHOUT_NEON AURVOX_FORM_ARMV5E
#define AURVOX_FORM_TIME_GAIN_WITHOUT_NEON AURVOX_FORM_ARMV5E
#else
#define AURVOX_FORM_HPF AURVOX_FORM_ARMV5E
#define AURVOX_FORM_AMPLITUDES AURVOX_FORM_ARMV5E
#define AURVOX_FORM_BANDS AURVOX_FORM_ARMV5E
#define AURVOX_FORM_OVERLAP AURVOX_FORM_ARMV5E
#define AURVOX_FORM_TIME_GAIN AURVOX_FORM_ARMV5E
#endif
#endif

// The forms without NEON that the ARMv5E forms do not take: the portable ones.
#if AURVOX_ARM_NEON
#ifndef AURVOX_FORM_HPF_WITHOUT_NEON
#define AURVOX_FORM_HPF_WITHOUT_NEON AURVOX_FORM_PORTABLE
#endif
#ifndef AURVOX_FORM_AMPLITUDES_WITHOUT_NEON
#define AURVOX_FORM_AMPLITUDES_WITHOUT_NEON AURVOX_FORM_PORTABLE
#endif
#ifndef AURVOX_FORM_BANDS_WITHOUT_NEON
#define AURVOX_FORM_BANDS_WITHOUT_NEON AURVOX_FORM_PORTABLE
#endif
#ifndef AURVOX_FORM_OVERLAP_WITHOUT_NEON
#define AURVOX_FORM_OVERLAP_WITHOUT_NEON AURVOX_FORM_PORTABLE
#endif
#ifndef AURVOX_FORM_TIME_GAIN_WITHOUT_NEON
#define AURVOX_FORM_TIME_GAIN_WITHOUT_NEON AURVOX_FORM_PORTABLE
#endif
#define AURVOX_FORM_XCORR_WITHOUT_NEON AURVOX_FORM_PORTABLE
#define AURVOX_FORM_VECTOR_WITHOUT_NEON AURVOX_FORM_PORTABLE
#define AURVOX_FORM_WINDOW_WITHOUT_NEON AURVOX_FORM_PORTABLE
#define AURVOX_FORM_BAND_GAINS_WITHOUT_NEON AURVOX_FORM_PORTABLE
#define AURVOX_FORM_LIMITER_WITHOUT_NEON AURVOX_FORM_PORTABLE
// The block scaling's portable scans are the FFT kernels' (ARMv5E on armhf).
#define AURVOX_FORM_TRANSFORM_WITHOUT_NEON AURVOX_FORM_PORTABLE
#endif

#endif
