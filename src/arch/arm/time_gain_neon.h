// NEON forms of the time-domain gain's ramp (src/dsp/time_gain.cpp) and the
// output limiter (src/dsp/postproc.cpp), in synthesis_neon.cpp, with the
// contracts of their portable forms (src/dsp/time_gain_portable.h, src/dsp/postproc_portable.h). The loader
// binds arch::time_gain_chosen and arch::limit_chosen to them where the CPU
// has NEON (src/arch/arm/neon.h).
#pragma once

#include <cstdint>

#include "arch/arm/neon.h"

#if AURVOX_ARM_NEON

namespace aurvox::arch {

// frame[i] = wrap32((g_i frame[i]) >> 10) with g_i = prev + ((i + 1) inc) >> 5
// (plain 32-bit) for i < n, then the last factor for n <= i < end; returns it
// (prev when n <= 0).
int32_t time_gain_neon(int32_t *frame, int32_t n, int32_t end, int32_t prev, int32_t inc);

// The soft limiter of n words into 16-bit samples (the portable
// limit_samples of postproc.cpp with its pass range below, span).
void limit_neon(const int32_t *in, int16_t *out, int32_t n, int32_t sigma32, int32_t d, uint32_t below,
                uint32_t span);

// The portable loops (postproc.cpp, time_gain.cpp), the forms without NEON;
// the limiter's also does the NEON form's rare groups and its tail.
void limit_base(const int32_t *in, int16_t *out, int32_t n, int32_t sigma32, int32_t d, uint32_t below,
                uint32_t span);
int32_t time_gain_base(int32_t *frame, int32_t n, int32_t end, int32_t prev, int32_t inc);

// The names the loader binds to one of the two forms (defined in those files).
void limit_chosen(const int32_t *in, int16_t *out, int32_t n, int32_t sigma32, int32_t d, uint32_t below,
                  uint32_t span);
int32_t time_gain_chosen(int32_t *frame, int32_t n, int32_t end, int32_t prev, int32_t inc);

}  // namespace aurvox::arch

#endif
