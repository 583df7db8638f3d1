// Negative control for the check of the NEON objects' weak copies: shared
// functions holding NEON code in an object built with NEON, as the compiler
// makes of a helper's loop that it vectorises. The check must flag both: the
// weak function's own instructions, and those of a local function that a
// weak one calls (GCC's clones of an inline function are local functions).
#include <arm_neon.h>

#include <cstdint>

namespace aurvox::canary {

// Sum of four lanes: a vector load and two pairwise adds.
__attribute__((noinline)) static int32_t sum4_local(const int32_t *p) {
    const int32x4_t v = vld1q_s32(p);
    const int32x2_t s = vadd_s32(vget_low_s32(v), vget_high_s32(v));
    return vget_lane_s32(vpadd_s32(s, s), 0);
}

__attribute__((noinline)) inline int32_t sum4(const int32_t *p) {
    const int32x4_t v = vld1q_s32(p);
    const int32x2_t s = vadd_s32(vget_low_s32(v), vget_high_s32(v));
    return vget_lane_s32(vpadd_s32(s, s), 0);
}

// No NEON instruction of its own: the local function it calls has them.
__attribute__((noinline)) inline int32_t sum8(const int32_t *p) { return sum4_local(p) + sum4_local(p + 4); }

}  // namespace aurvox::canary

extern "C" int32_t aurvox_canary_sums(const int32_t *p) {
    return aurvox::canary::sum4(p) + aurvox::canary::sum8(p);
}
