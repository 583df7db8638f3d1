// NEON forms of the band analysis' loops (vad_noise_neon.cpp): the same bits
// as the portable steps (src/dsp/vad_noise_portable.h). The loader binds
// the arm:: steps below to them where the CPU has NEON (src/arch/arm/neon.h,
// chosen.cpp).
#pragma once

#include <cstdint>

#include "arch/arm/neon.h"
#include "aurvox_agc_dsp.h"

#if AURVOX_ARM_NEON

namespace aurvox::arch {

// Time smoothing of bands 0 .. n - 1 with the frame factor af: smth[b]
// becomes the mix of its old value and smooth[b] by the band's factor
// band_alpha(prev[b], noise[b], af), at least 1; prev[b] becomes smooth[b].
void smooth_bands_neon(int16_t *smth, int16_t *prev, const int16_t *noise, const int16_t *smooth, int32_t n,
                       int32_t af);

// ratio[b] = noise[b] / band[b] in Q10 where noise[b] < band[b], else 1024.
void noise_ratios_neon(int16_t *ratio, const int16_t *noise, const int16_t *band, int32_t n);

// The two above on the instance's arrays, with the signatures of the
// portable steps (src/dsp/vad_noise_portable.h).
void smooth_bands_state_neon(AGC_State *st, const int16_t *smooth, int32_t n, int32_t af);
void noise_ratios_state_neon(AGC_State *st, const int16_t *band, int32_t n);

// Speech flags of bands 0 .. n - 1: flags[b] = 1 where smth[b] > 2 floor[b]
// and smth[b] 2^11 > sat32(2 floor[b] + tenth2), else 0; *noise_sum gets the
// wrapping sum of noise[0, n) added. Returns the count of flags among bands
// 8 .. 63.
int32_t speech_flags_neon(const int16_t *smth, const int16_t *floor, const int16_t *noise, int8_t *flags, int32_t n,
                          int32_t tenth2, int32_t *noise_sum);

// The noise estimate of bands 0 .. n - 1: the floor times the Q11 scale,
// rounded, where the band is flagged, else smooth[b]; clamped to 1 .. 32767
// into noise[b]. Returns the saturating sum of 2 noise[b]^2.
int32_t noise_estimate_neon(int16_t *noise, const int16_t *floor, const int16_t *smooth, const int8_t *flags,
                            int32_t n, int16_t noise_scale);

// Bins to bands in place, as the stage's group_bands (vad_noise.cpp): bins
// 48 .. 79 in pairs, the halved sum of each, then bins from 80 in fours,
// the quartered sum, the last as the spectrum's length says.
void group_bands_neon(int16_t *amp, int32_t spec_len);

// The minimum statistics of bands 0 .. n - 1 on the instance, as the
// stage's track_minimum: the running minimum of the sub-window, and when
// the sub-window completes its minima into the history and the floor
// recomputed from it.
void track_minimum_neon(AGC_State *st, int32_t n);

}  // namespace aurvox::arch

namespace aurvox::arm {
// The loader's choice (src/arch/arm/chosen.cpp), which the map binds (AURVOX_FORM_BANDS,
// src/arch/arm/map.h): the NEON form where the CPU has NEON, this build's
// form without NEON elsewhere; the signature of the portable step (dsp/vad_noise_portable.h).
void group_bands(int16_t *amp, int32_t spec_len);
void smooth_bands(AGC_State *st, const int16_t *smooth, int32_t n, int32_t af);
void track_minimum(AGC_State *st, int32_t n);
int32_t speech_flags(const int16_t *smth, const int16_t *floor, const int16_t *noise, int8_t *flags, int32_t n,
                     int32_t tenth2, int32_t *noise_sum);
int32_t noise_estimate(int16_t *noise, const int16_t *floor, const int16_t *smooth, const int8_t *flags, int32_t n,
                       int16_t noise_scale);
void noise_ratios(AGC_State *st, const int16_t *band, int32_t n);
}  // namespace aurvox::arm

#endif
