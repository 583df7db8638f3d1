// NEON forms of the vector loops of src/math/vector.cpp (vector_neon.cpp),
// with the contracts of their x86-64 forms (src/arch/x86/vector_sse2.h); the
// portable loops do the tails. The loader binds arm::sum16 and
// arm::smooth3_symmetric to them where the CPU has NEON (src/arch/arm/neon.h,
// chosen.cpp).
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

// The two loops with the signatures of the portable steps
// (math/vector_portable.h): the blocks above, then the portable steps for
// the rest (in src/arch/arm/chosen.cpp, built without NEON, as the portable
// steps must be); and the loader's choice between them and the portable
// steps (arm::, chosen.cpp), which the map binds (AURVOX_FORM_VECTOR,
// src/arch/arm/map.h).
namespace aurvox::neon {
int32_t sum16(const int16_t *p, int32_t n);
void smooth3_symmetric(const int16_t *in, int16_t *out, int32_t n, int16_t c0, int16_t c1);
}  // namespace aurvox::neon
namespace aurvox::arm {
int32_t sum16(const int16_t *p, int32_t n);
void smooth3_symmetric(const int16_t *in, int16_t *out, int32_t n, int16_t c0, int16_t c1);
}  // namespace aurvox::arm

#endif
