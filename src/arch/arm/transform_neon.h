// NEON forms of the block scaling's peak scans (transform_neon.cpp), the
// same values as portable::or_magnitudes32 and portable::peak_norm16 of
// src/dsp/transform_portable.h. The loader binds arm::or_magnitudes32 and
// arm::peak_norm16 (src/arch/arm/chosen.cpp) to them where the CPU has NEON
// (src/arch/arm/neon.h).
#pragma once

#include <cstdint>

#include "arch/arm/neon.h"

#if AURVOX_ARM_NEON

namespace aurvox::arch {

// The OR of |x[i]| over i = 0 .. n - 1, n a positive multiple of 16
// (|-2^31| is 2^31 as unsigned).
uint32_t or_magnitudes32_neon(const int32_t *x, int n);

// norm32 of the largest |x[i]| (0 when all are 0), n a positive multiple of 16.
int peak_norm16_neon(const int16_t *x, int n);

}  // namespace aurvox::arch

namespace aurvox::arm {
// The loader's choice (src/arch/arm/chosen.cpp), which the map binds
// (AURVOX_FORM_TRANSFORM, src/arch/arm/map.h): the NEON scans where the CPU
// has NEON, the portable steps elsewhere.
uint32_t or_magnitudes32(const int32_t *x, int n);
int peak_norm16(const int16_t *x, int n);
}  // namespace aurvox::arm

#endif
