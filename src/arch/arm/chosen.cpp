// The ARM steps the map binds to a run-time choice (AURVOX_FORM_ARM_CHOSEN,
// src/arch/arm/map.h): each arm::<step> is a GNU indirect function that the
// loader binds to neon::<step> where the CPU has NEON (src/arch/arm/neon.h)
// and to this build's form of the step without NEON elsewhere
// (AURVOX_FORM_<STAGE>_WITHOUT_NEON: the ARMv5E form on armhf where there is
// one, else the portable step). This file is built without NEON, as the
// forms it falls back on must be; an empty object on other builds.

#include "arch/arm/neon.h"

#if AURVOX_ARM_NEON

#include "dsp/features_portable.h"
#include "dsp/hpf_portable.h"

namespace aurvox::arm {

#define AURVOX_WITHOUT_NEON(stage) AURVOX_FORM_NAMESPACE(AURVOX_FORM_##stage##_WITHOUT_NEON)

void hpf_run_without_neon(const int16_t *in, int16_t *out, uint32_t count, int32_t b0, int32_t b1, int32_t b2,
                          int32_t a1, int32_t a2, HpfMemories *m) {
    AURVOX_WITHOUT_NEON(HPF)::hpf_run(in, out, count, b0, b1, b2, a1, a2, m);
}
AURVOX_NEON_IFUNC(hpf_run, hpf_run_without_neon, neon::hpf_run);

int32_t xcorr_profile_without_neon(const int16_t *bands, int16_t *d) {
    return AURVOX_WITHOUT_NEON(XCORR)::xcorr_profile(bands, d);
}
void xcorr_sums_without_neon(const int16_t *d, int16_t mean, int16_t *prev, int32_t *energy, int32_t *cross) {
    AURVOX_WITHOUT_NEON(XCORR)::xcorr_sums(d, mean, prev, energy, cross);
}
AURVOX_NEON_IFUNC(xcorr_profile, xcorr_profile_without_neon, neon::xcorr_profile);
AURVOX_NEON_IFUNC(xcorr_sums, xcorr_sums_without_neon, neon::xcorr_sums);

#undef AURVOX_WITHOUT_NEON

}  // namespace aurvox::arm

#endif
