// NEON form of the amplitude stage's bin loop (features_neon.cpp), the same
// bits as portable::amplitudes_shr (src/dsp/features_portable.h). The loader
// binds arm::amplitudes_shr to it where the CPU has NEON (src/arch/arm/neon.h,
// chosen.cpp).
#pragma once

#include <cstdint>

#include "arch/arm/neon.h"

#if AURVOX_ARM_NEON

namespace aurvox::arch {

// n >= 0 bins from spectrum (re, im words) into amp for a right shift k =
// 0..31; the bin powers are added to (*sum_lo, *sum_hi). rows is
// kSqrtSeedRows.
void amplitude_bins_shr_neon(const int32_t *spectrum, int16_t *amp, int32_t n, int32_t k, const int32_t *rows,
                             uint32_t *sum_lo, uint32_t *sum_hi);

// sqrt32x32_rows of x[0..n), n a multiple of 4, by the same steps (the
// tests' view of the root; negative words give 0).
void sqrt32x32_rows_neon(const int32_t *x, int32_t *root, int32_t n, const int32_t *rows);

}  // namespace aurvox::arch

// The bin loop with the signature of portable::amplitudes_shr (the bin
// powers' sum returned; in src/arch/arm/chosen.cpp, a call of the loop
// above), and the loader's choice between it and this build's
// form without NEON (arm::, src/arch/arm/chosen.cpp), which the map binds
// (AURVOX_FORM_AMPLITUDES, src/arch/arm/map.h).
namespace aurvox::neon {
int64_t amplitudes_shr(const int32_t *spectrum, int16_t *amp, int32_t n, int32_t k);
}  // namespace aurvox::neon
namespace aurvox::arm {
int64_t amplitudes_shr(const int32_t *spectrum, int16_t *amp, int32_t n, int32_t k);
}  // namespace aurvox::arm

// The correlation's two loops (features_neon.cpp), with the signatures of
// portable::xcorr_profile and portable::xcorr_sums
// (dsp/features_portable.h), and the loader's choice between them and the
// portable loops (arm::, src/arch/arm/chosen.cpp), which the map binds
// (AURVOX_FORM_XCORR, src/arch/arm/map.h).
namespace aurvox::neon {
int32_t xcorr_profile(const int16_t *bands, int16_t *d);
void xcorr_sums(const int16_t *d, int16_t mean, int16_t *prev, int32_t *energy, int32_t *cross);
}  // namespace aurvox::neon
namespace aurvox::arm {
int32_t xcorr_profile(const int16_t *bands, int16_t *d);
void xcorr_sums(const int16_t *d, int16_t mean, int16_t *prev, int32_t *energy, int32_t *cross);
}  // namespace aurvox::arm

#endif
