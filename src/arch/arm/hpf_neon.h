// NEON form of the high-pass filter's sample loop (hpf_neon.cpp): the same
// bits as portable::hpf_run (dsp/hpf_portable.h), which stays the reference.
// Included by hpf_portable.h where the map chooses the form at run time
// (AURVOX_FORM_ARM_CHOSEN, src/arch/arm/map.h).
#pragma once

#include <cstdint>

#include "arch/arm/neon.h"

#if AURVOX_ARM_NEON

namespace aurvox {

struct HpfMemories;

namespace neon {

// count samples from in to out, the memories updated in *m (the signature
// of portable::hpf_run; b0, b1, b2 are 16-bit words, as the filter's tables
// and the ARMv5E form's halfword products have them).
void hpf_run(const int16_t *in, int16_t *out, uint32_t count, int32_t b0, int32_t b1, int32_t b2, int32_t a1,
             int32_t a2, HpfMemories *m);

}  // namespace neon

namespace arm {

// The loader's choice (src/dsp/hpf.cpp): neon::hpf_run where the CPU has
// NEON, this build's form without NEON (AURVOX_FORM_HPF_WITHOUT_NEON)
// elsewhere.
void hpf_run(const int16_t *in, int16_t *out, uint32_t count, int32_t b0, int32_t b1, int32_t b2, int32_t a1,
             int32_t a2, HpfMemories *m);

}  // namespace arm
}  // namespace aurvox

#endif
