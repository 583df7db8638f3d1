// NEON form of the overlap-add of the usual geometry (overlap_neon.cpp), the
// same words as the loops of src/dsp/overlap.cpp. The loader binds
// arch::overlap_add_chosen of overlap.cpp to it where the CPU has NEON
// (src/arch/arm/neon.h).
#pragma once

#include <cstdint>

#include "arch/arm/neon.h"

#if AURVOX_ARM_NEON

namespace aurvox::arch {

// work[0, 2f) windowed by w: ((work w) >> 13 + 1) >> 1 of the wrapping
// 32-bit product; the first half added to tail (saturating), the second half
// kept in tail[0, f).
void overlap_add_neon(int32_t *work, const int16_t *w, int32_t *tail, int32_t f);

}  // namespace aurvox::arch

#endif
