// NEON form of the time-domain gain's ramp (time_gain_neon.cpp), with the
// contract of portable::gain_ramp (src/dsp/time_gain_portable.h). The loader
// binds arm::gain_ramp to it where the CPU has NEON (src/arch/arm/neon.h,
// chosen.cpp).
#pragma once

#include <cstdint>

#include "arch/arm/neon.h"

#if AURVOX_ARM_NEON

namespace aurvox::arch {

// frame[i] = wrap32((g_i frame[i]) >> 10) with g_i = prev + ((i + 1) inc) >> 5
// (plain 32-bit) for i < n, then the last factor for n <= i < end; returns it
// (prev when n <= 0).
int32_t time_gain_neon(int32_t *frame, int32_t n, int32_t end, int32_t prev, int32_t inc);

}  // namespace aurvox::arch

namespace aurvox::arm {
// The loader's choice (src/arch/arm/chosen.cpp), which the map binds
// (AURVOX_FORM_TIME_GAIN, src/arch/arm/map.h): the NEON form where the CPU
// has NEON, this build's form without NEON elsewhere; the signature of
// portable::gain_ramp.
int32_t gain_ramp(int32_t *frame, int32_t n, int32_t end, int32_t prev, int32_t inc);
}  // namespace aurvox::arm

#endif
