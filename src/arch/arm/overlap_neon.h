// NEON form of the overlap-add of the usual geometry (overlap_neon.cpp), the
// same words as portable::overlap_add (src/dsp/overlap_portable.h). The
// loader binds arm::overlap_add to it where the CPU has NEON
// (src/arch/arm/neon.h, chosen.cpp).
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

namespace aurvox::arm {
// The loader's choice (src/arch/arm/chosen.cpp), which the map binds (AURVOX_FORM_OVERLAP,
// src/arch/arm/map.h): the NEON form where the CPU has NEON, this build's
// form without NEON elsewhere; the signature of the portable step (dsp/overlap_portable.h).
void overlap_add(int32_t *work, const int16_t *w, int32_t *tail, int32_t f);
}  // namespace aurvox::arm

#endif
