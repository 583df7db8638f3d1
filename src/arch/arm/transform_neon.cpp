// The block scaling's peak scans with NEON: the OR of the magnitudes, whose
// top set bit is that of the largest one, 32 words a step in four
// accumulators, then at most one step of 16. vabs does not saturate:
// |-2^31| (|-32768|) comes out as 0x80000000 (0x8000), which read as
// unsigned is the magnitude.

#define AURVOX_NEON_FILE 1
#include "arch/arm/transform_neon.h"

#if AURVOX_ARM_NEON

#include <arm_neon.h>

#include "math/fixed_point.h"

namespace aurvox::arch {

uint32_t or_magnitudes32_neon(const int32_t *x, int n) {
    uint32x4_t a = vdupq_n_u32(0), b = a, c = a, d = a;
    const auto mag = [](const int32_t *p) { return vreinterpretq_u32_s32(vabsq_s32(vld1q_s32(p))); };
    const auto step16 = [&](const int32_t *p) {
        a = vorrq_u32(a, mag(p));
        b = vorrq_u32(b, mag(p + 4));
        c = vorrq_u32(c, mag(p + 8));
        d = vorrq_u32(d, mag(p + 12));
    };
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        step16(x + i);
        step16(x + i + 16);
    }
    if (i < n) step16(x + i);
    a = vorrq_u32(vorrq_u32(a, b), vorrq_u32(c, d));
    const uint32x2_t h = vorr_u32(vget_low_u32(a), vget_high_u32(a));
    return vget_lane_u32(h, 0) | vget_lane_u32(h, 1);
}

int peak_norm16_neon(const int16_t *x, int n) {
    uint16x8_t a = vdupq_n_u16(0), b = a, c = a, d = a;
    const auto mag = [](const int16_t *p) { return vreinterpretq_u16_s16(vabsq_s16(vld1q_s16(p))); };
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        a = vorrq_u16(a, mag(x + i));
        b = vorrq_u16(b, mag(x + i + 8));
        c = vorrq_u16(c, mag(x + i + 16));
        d = vorrq_u16(d, mag(x + i + 24));
    }
    if (i < n) {
        a = vorrq_u16(a, mag(x + i));
        b = vorrq_u16(b, mag(x + i + 8));
    }
    const uint16x8_t m = vorrq_u16(vorrq_u16(a, b), vorrq_u16(c, d));
    const uint32x4_t w = vorrq_u32(vmovl_u16(vget_low_u16(m)), vmovl_u16(vget_high_u16(m)));
    const uint32x2_t h = vorr_u32(vget_low_u32(w), vget_high_u32(w));
    return norm32(static_cast<int32_t>(vget_lane_u32(h, 0) | vget_lane_u32(h, 1)));
}

}  // namespace aurvox::arch

#endif
