// The frequency-domain gain's loops with NEON. The band loops take four
// bands a step in 32-bit lanes: every product there is a wrapping 32-bit one
// (vmul keeps the low word, as mul_w does) shifted arithmetically, and the
// 16-bit results wrap (vmovn). The bins: every word w becomes
// sat32((w f) >> 10), that is the 64-bit product limited to -2^41 .. 2^41 - 1
// and shifted, which is one saturating narrowing shift (vqshrn #10) of the
// exact 64-bit product (vmull).

#define AURVOX_NEON_FILE 1
#include "arch/arm/freq_gain_neon.h"

#if AURVOX_ARM_NEON

#include <arm_neon.h>

#include "arch/arm/neon_lanes.h"
#include "dsp/freq_gain_portable.h"

namespace aurvox::arch {

namespace {

// Four words times one factor each, saturated at the 32-bit limits.
inline int32x4_t apply4(int32x4_t w, int32x4_t f) { return neon::mul_qshrn<10>(w, f); }

}  // namespace

void band_weights_neon(int16_t *weight, const int16_t *ratio, int32_t bands, int32_t noise_weight) {
    const int32x4_t nw = vdupq_n_s32(noise_weight), unity = vdupq_n_s32(1024);
    const int32x4_t k_new = vdupq_n_s32(307), k_old = vdupq_n_s32(717);  // 0.3, 0.7 in Q10
    int32_t b = 0;
    for (; bands - b >= 4; b += 4) {
        const int32x4_t r = vmovl_s16(vld1_s16(ratio + b));
        const int32x4_t target = vsubq_s32(unity, vshrq_n_s32(vmulq_s32(nw, r), 10));
        const int32x4_t w = vmovl_s16(vld1_s16(weight + b));
        const int32x4_t mixed = vaddq_s32(vshrq_n_s32(vmulq_s32(k_new, target), 10), vshrq_n_s32(vmulq_s32(k_old, w), 10));
        vst1_s16(weight + b, vmovn_s32(mixed));
    }
    if (b < bands) band_weights_portable(weight + b, ratio + b, bands - b, noise_weight);
}

void band_factor_row_neon(int16_t *fac, const int16_t *ratio, const int16_t *weight, int32_t bands, int16_t g) {
    const int32x4_t gv = vdupq_n_s32(g), unity = vdupq_n_s32(1024);
    int32_t b = 0;
    for (; bands - b >= 4; b += 4) {
        const int32x4_t r = vmovl_s16(vld1_s16(ratio + b));
        const int32x4_t gb = vaddq_s32(r, vshrq_n_s32(vmulq_s32(gv, vsubq_s32(unity, r)), 10));
        const int32x4_t w = weight != nullptr ? vmovl_s16(vld1_s16(weight + b)) : unity;
        vst1_s16(fac + b, vmovn_s32(vshrq_n_s32(vmulq_s32(gb, w), 10)));
    }
    if (b < bands) band_factor_row_portable(fac + b, ratio + b, weight != nullptr ? weight + b : nullptr, bands - b, g);
}

void band_factors_neon(int32_t *spectrum, const int16_t *fac, int32_t n1, int32_t n2, int32_t n4) {
    int32_t *w = spectrum;
    int32_t i = 0;
    // One bin a band: two bands (four words) a step.
    for (; n1 - i >= 2; i += 2, w += 4, fac += 2) {
        const int32x4_t f = vcombine_s32(vdup_n_s32(fac[0]), vdup_n_s32(fac[1]));
        vst1q_s32(w, apply4(vld1q_s32(w), f));
    }
    if (i < n1) {
        vst1_s32(w, vqshrn_n_s64(vmull_s32(vld1_s32(w), vdup_n_s32(*fac)), 10));
        w += 2;
        ++fac;
    }
    for (i = 0; i < n2; ++i, w += 4) vst1q_s32(w, apply4(vld1q_s32(w), vdupq_n_s32(*fac++)));
    for (i = 0; i < n4; ++i, w += 8) {
        const int32x4_t f = vdupq_n_s32(*fac++);
        vst1q_s32(w, apply4(vld1q_s32(w), f));
        vst1q_s32(w + 4, apply4(vld1q_s32(w + 4), f));
    }
}

void band_gains_neon(const AGC_State *st, int32_t *spectrum, const int32_t *zone_bands, int16_t g) {
    int16_t fac[AGC_BAND_TOTAL];
    band_factor_row_neon(fac, st->asBandNoiseRatio, band_weighting_on(st) ? st->asBandWeight : nullptr,
                         zone_bands[0] + zone_bands[1] + zone_bands[2], g);
    band_factors_neon(spectrum, fac, zone_bands[0], zone_bands[1], zone_bands[2]);
}

}  // namespace aurvox::arch

#endif
