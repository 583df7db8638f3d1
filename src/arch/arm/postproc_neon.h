// NEON form of the output limiter (postproc_neon.cpp), with the contract of
// portable::limit_samples (src/dsp/postproc_portable.h). The loader binds
// arm::limit_samples to it where the CPU has NEON (src/arch/arm/neon.h,
// chosen.cpp).
#pragma once

#include <cstdint>

#include "arch/arm/neon.h"

#if AURVOX_ARM_NEON

namespace aurvox {

// portable::limit_samples out of line (postproc.cpp, built without NEON):
// the NEON form's rare groups and its tail.
void limit_samples_portable(const int32_t *in, int16_t *out, int32_t n, int32_t sigma32, int32_t d, uint32_t below,
                            uint32_t span);

namespace arch {

// The soft limiter of n words into 16-bit samples (portable::limit_samples
// with its pass range below, span).
void limit_neon(const int32_t *in, int16_t *out, int32_t n, int32_t sigma32, int32_t d, uint32_t below,
                uint32_t span);

}  // namespace arch

namespace arm {
// The loader's choice (src/arch/arm/chosen.cpp), which the map binds
// (AURVOX_FORM_LIMITER, src/arch/arm/map.h): the NEON form where the CPU has
// NEON, the portable loop elsewhere; the signature of portable::limit_samples.
void limit_samples(const int32_t *in, int16_t *out, int32_t n, int32_t sigma32, int32_t d, uint32_t below,
                   uint32_t span);
}  // namespace arm

}  // namespace aurvox

#endif
