// Which form of each stage runs on an ARM build, and how it is chosen: at
// build time, from the compiler's target macros. This header decides; it
// includes nothing, so that every floor (the primitives included) can read
// it through src/arch/map.h. Each stage binds the name its driver calls to the form named here, at
// the end of its portable header (src/dsp/<stage>_portable.h and the like),
// and nothing else in a stage knows which form runs.
//
//   stage (step the forms replace)          portable form                   ARMv5E (A32 + DSP)
//   arithmetic primitives                   math/fixed_point.h              fixed_point_armv5e.h (A32 or T32)
//   kernels (rounded product, division)     math/kernels_internal.h         kernels_armv5e.h
//   FFT kernels (butterflies, split, scans) platform/fft_kernels.h          fft_kernels_armv5e.h
//   HPF (hpf_run)                           dsp/hpf_portable.h              hpf_armv5e.h
//   bin amplitudes (amplitude_bins_shr)     dsp/features_portable.h         features_armv5e.h
//   band analysis (smooth_bands,            dsp/vad_noise_portable.h        vad_noise_armv5e.h
//     noise_ratios)
//   frequency gain (apply_q10_bin)          dsp/freq_gain_portable.h        freq_gain_armv5e.h
//   overlap-add (overlap_add)               dsp/overlap_portable.h          overlap_armv5e.h
//   time-gain ramp (gain_ramp)              dsp/time_gain_portable.h        time_gain_armv5e.h
//
// The ARMv5E forms are inline assembly for the A32 instruction set (ARM
// state) with the DSP extension (ARMv5TE and later): they are taken when the
// compiler targets A32 with __ARM_FEATURE_DSP, never in Thumb state (armhf
// builds Thumb-2 by default) or on AArch64. The arithmetic primitives use the
// DSP instructions through intrinsics and CLZ, so they are taken in either
// state. AURVOX_PORTABLE (the CMake option of that name) takes the portable
// form of every stage.
#pragma once

// The form numbers (AURVOX_FORM_ARMV5E, AURVOX_FORM_NEON) are in
// src/arch/map.h, which includes this map.

#if (defined(__arm__) || defined(__aarch64__)) && !defined(AURVOX_PORTABLE)

#if defined(__ARM_FEATURE_DSP)
#define AURVOX_FORM_ARITHMETIC AURVOX_FORM_ARMV5E
#endif

#if defined(__arm__) && !defined(__thumb__) && defined(__ARM_FEATURE_DSP)
#define AURVOX_FORM_KERNELS AURVOX_FORM_ARMV5E
#define AURVOX_FORM_FFT AURVOX_FORM_ARMV5E
#define AURVOX_FORM_HPF AURVOX_FORM_ARMV5E
#define AURVOX_FORM_AMPLITUDES AURVOX_FORM_ARMV5E
#define AURVOX_FORM_BANDS AURVOX_FORM_ARMV5E
#define AURVOX_FORM_FREQ_GAIN AURVOX_FORM_ARMV5E
#define AURVOX_FORM_OVERLAP AURVOX_FORM_ARMV5E
#define AURVOX_FORM_TIME_GAIN AURVOX_FORM_ARMV5E
#endif

#endif
