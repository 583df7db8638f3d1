// The form of each stage on this build: the architecture's map decides
// (src/arch/arm/map.h, src/arch/x86/map.h), and every stage it does not name
// takes its portable form. Stages include this through their portable headers; see
// docs/architecture.md.
#pragma once

// Form numbers for the AURVOX_FORM_<STAGE> choices.
#define AURVOX_FORM_PORTABLE 0
#define AURVOX_FORM_ARMV5E 1
#define AURVOX_FORM_NEON 2
#define AURVOX_FORM_SSE2 3
// x86-64: SSE2 or AVX2, chosen by the dynamic loader (math/cpu_x86.h); the
// chosen step is x86::<step>, the forms sse2::<step> and avx2::<step>.
#define AURVOX_FORM_X86_CHOSEN 4
// ARMv7-A and AArch64: NEON or this build's form without it, chosen by the
// dynamic loader (arch/arm/neon.h); the chosen step is arm::<step>.
#define AURVOX_FORM_ARM_CHOSEN 5

#include "arch/arm/map.h"
#include "arch/x86/map.h"

#ifndef AURVOX_FORM_ARITHMETIC
#define AURVOX_FORM_ARITHMETIC AURVOX_FORM_PORTABLE
#endif
#ifndef AURVOX_FORM_KERNELS
#define AURVOX_FORM_KERNELS AURVOX_FORM_PORTABLE
#endif
#ifndef AURVOX_FORM_FFT
#define AURVOX_FORM_FFT AURVOX_FORM_PORTABLE
#endif
#ifndef AURVOX_FORM_FFT_STEPS
#define AURVOX_FORM_FFT_STEPS AURVOX_FORM_PORTABLE
#endif
#ifndef AURVOX_FORM_FFT_REAL
#define AURVOX_FORM_FFT_REAL AURVOX_FORM_PORTABLE
#endif
#ifndef AURVOX_FORM_HPF
#define AURVOX_FORM_HPF AURVOX_FORM_PORTABLE
#endif
#ifndef AURVOX_FORM_AMPLITUDES
#define AURVOX_FORM_AMPLITUDES AURVOX_FORM_PORTABLE
#endif
#ifndef AURVOX_FORM_VECTOR
#define AURVOX_FORM_VECTOR AURVOX_FORM_PORTABLE
#endif
#ifndef AURVOX_FORM_XCORR
#define AURVOX_FORM_XCORR AURVOX_FORM_PORTABLE
#endif
#ifndef AURVOX_FORM_BANDS
#define AURVOX_FORM_BANDS AURVOX_FORM_PORTABLE
#endif
#ifndef AURVOX_FORM_FREQ_GAIN
#define AURVOX_FORM_FREQ_GAIN AURVOX_FORM_PORTABLE
#endif
#ifndef AURVOX_FORM_OVERLAP
#define AURVOX_FORM_OVERLAP AURVOX_FORM_PORTABLE
#endif
#ifndef AURVOX_FORM_WINDOW
#define AURVOX_FORM_WINDOW AURVOX_FORM_PORTABLE
#endif
#ifndef AURVOX_FORM_TIME_GAIN
#define AURVOX_FORM_TIME_GAIN AURVOX_FORM_PORTABLE
#endif
#ifndef AURVOX_FORM_BAND_GAINS
#define AURVOX_FORM_BAND_GAINS AURVOX_FORM_PORTABLE
#endif
#ifndef AURVOX_FORM_LIMITER
#define AURVOX_FORM_LIMITER AURVOX_FORM_PORTABLE
#endif
#ifndef AURVOX_FORM_TRANSFORM
#define AURVOX_FORM_TRANSFORM AURVOX_FORM_PORTABLE
#endif
#ifndef AURVOX_FORM_SYNTHESIS
#define AURVOX_FORM_SYNTHESIS AURVOX_FORM_PORTABLE
#endif

// The namespace of the form a stage's choice names, for its binding:
//   namespace aurvox::form { using AURVOX_FORM_NAMESPACE(AURVOX_FORM_HPF)::hpf_run; }
#define AURVOX_FORM_NAMESPACE_0 portable
#define AURVOX_FORM_NAMESPACE_1 armv5e
#define AURVOX_FORM_NAMESPACE_2 neon
#define AURVOX_FORM_NAMESPACE_3 sse2
#define AURVOX_FORM_NAMESPACE_4 x86
#define AURVOX_FORM_NAMESPACE_5 arm
#define AURVOX_FORM_NAMESPACE_OF(n) AURVOX_FORM_NAMESPACE_##n
#define AURVOX_FORM_NAMESPACE_EXPANDED(n) AURVOX_FORM_NAMESPACE_OF(n)
#define AURVOX_FORM_NAMESPACE(choice) AURVOX_FORM_NAMESPACE_EXPANDED(choice)

// The header of the form a stage's choice names, found by the stage's name
// and the form's suffix, for the end of the stage's portable header:
//   #include AURVOX_FORM_HEADER(overlap, AURVOX_FORM_OVERLAP)
// is "arch/x86/overlap_avx2.h" where the choice is AURVOX_FORM_X86_CHOSEN
// (its SSE2 and AVX2 forms; the AVX2 header includes the SSE2 one),
// "arch/arm/overlap_neon.h" where it is AURVOX_FORM_ARM_CHOSEN (the NEON
// form and the indirect function; the form without NEON is included where
// the indirect function is defined, src/arch/arm/chosen.cpp), and the empty
// "arch/portable.h" for the portable form, which is the stage's own header.
// The path is spelt in the replacement list and turned into a string at
// once (AURVOX_FORM_STRING's operand is never expanded), so that a
// predefined macro such as `arm` or `unix` cannot change it; the stage's
// name is a file name, never a macro.
#define AURVOX_FORM_STRING(path) #path
#define AURVOX_FORM_HEADER_0(stage) "arch/portable.h"
#define AURVOX_FORM_HEADER_1(stage) AURVOX_FORM_STRING(arch/arm/stage##_armv5e.h)
#define AURVOX_FORM_HEADER_2(stage) AURVOX_FORM_STRING(arch/arm/stage##_neon.h)
#define AURVOX_FORM_HEADER_3(stage) AURVOX_FORM_STRING(arch/x86/stage##_sse2.h)
#define AURVOX_FORM_HEADER_4(stage) AURVOX_FORM_STRING(arch/x86/stage##_avx2.h)
#define AURVOX_FORM_HEADER_5(stage) AURVOX_FORM_STRING(arch/arm/stage##_neon.h)
#define AURVOX_FORM_HEADER_OF(stage, n) AURVOX_FORM_HEADER_##n(stage)
#define AURVOX_FORM_HEADER_EXPANDED(stage, n) AURVOX_FORM_HEADER_OF(stage, n)
#define AURVOX_FORM_HEADER(stage, choice) AURVOX_FORM_HEADER_EXPANDED(stage, choice)
