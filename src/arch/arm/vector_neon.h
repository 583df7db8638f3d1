// NEON forms of the vector loops of src/math/vector.cpp (vector_neon.cpp),
// with the contracts of their x86-64 forms (src/arch/x86/vector_sse2.h); the
// portable loops do the tails. The loader binds arch::sum16_blocks_chosen
// and arch::smooth3_symmetric_chosen of vector.cpp to them where the CPU has
// NEON (src/arch/arm/neon.h).
#pragma once

#include <cstdint>

#include "arch/arm/neon.h"

#if AURVOX_ARM_NEON

namespace aurvox::arch {

// Wrapping sum of p[0, 8 floor(n / 8)); *done is the count summed.
int32_t sum16_blocks_neon(const int16_t *p, int32_t n, int32_t *done);

// The three-tap smoothing with symmetric taps c0, c1, c0 (non-negative,
// 2 c0 + c1 <= 32767) for outputs 1 .. i - 1, eight a pass while the pass's
// right neighbours exist; returns i (1 when nothing was done).
int32_t smooth3_symmetric_neon(const int16_t *in, int16_t *out, int32_t n, int16_t c0, int16_t c1);

}  // namespace aurvox::arch

#endif
