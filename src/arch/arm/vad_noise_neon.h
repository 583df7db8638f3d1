// NEON forms of the band analysis' two loops with a division per band
// (vad_noise_neon.cpp): the same bits as the loops of src/dsp/vad_noise.cpp.
// The loader binds arch::smooth_bands_chosen and arch::noise_ratios_chosen
// to them where the CPU has NEON (src/arch/arm/neon.h).
#pragma once

#include <cstdint>

#include "arch/arm/neon.h"

#if AURVOX_ARM_NEON

namespace aurvox::arch {

// Time smoothing of bands 0 .. n - 1 with the frame factor af: smth[b]
// becomes the mix of its old value and smooth[b] by the band's factor
// band_alpha(prev[b], noise[b], af), at least 1; prev[b] becomes smooth[b].
void smooth_bands_neon(int16_t *smth, int16_t *prev, const int16_t *noise, const int16_t *smooth, int32_t n,
                       int32_t af);

// ratio[b] = noise[b] / band[b] in Q10 where noise[b] < band[b], else 1024.
void noise_ratios_neon(int16_t *ratio, const int16_t *noise, const int16_t *band, int32_t n);

}  // namespace aurvox::arch

#endif
