// Lane steps shared by the NEON forms (src/arch/arm/*_neon.cpp), written
// once: the 32 x 32 -> 64-bit products of four lanes taken back to 32 bits
// the ways the portable forms take them, and the wrapping sum of four lanes.
// On AArch64 the high pair's product reads the upper half of its registers
// directly (smull2) and the narrowing of the high pair writes the upper
// half (shrn2, sqshrn2), so no lane is moved between halves; ARMv7-A's
// D registers are the halves already. The high words of products are one
// unzip of the odd words on both (uzp2, vuzp).
#pragma once

#include <arm_neon.h>

#include <cstdint>

namespace aurvox::neon {

// The low pair's and the high pair's exact products.
inline int64x2_t mul_lo(int32x4_t a, int32x4_t b) { return vmull_s32(vget_low_s32(a), vget_low_s32(b)); }
inline int64x2_t mul_hi(int32x4_t a, int32x4_t b) {
#if defined(__aarch64__)
    return vmull_high_s32(a, b);
#else
    return vmull_s32(vget_high_s32(a), vget_high_s32(b));
#endif
}

// wrap32((a b) >> S) of four lanes, 1 <= S <= 32 (the truncating narrow).
template <int S>
inline int32x4_t mul_shrn(int32x4_t a, int32x4_t b) {
#if defined(__aarch64__)
    if constexpr (S == 32) {
        // The high words of the products: one unzip of the odd words.
        return vuzp2q_s32(vreinterpretq_s32_s64(mul_lo(a, b)), vreinterpretq_s32_s64(mul_hi(a, b)));
    } else {
        return vshrn_high_n_s64(vshrn_n_s64(mul_lo(a, b), S), mul_hi(a, b), S);
    }
#else
    if constexpr (S == 32) {
        return vuzpq_s32(vreinterpretq_s32_s64(mul_lo(a, b)), vreinterpretq_s32_s64(mul_hi(a, b))).val[1];
    } else {
        return vcombine_s32(vshrn_n_s64(mul_lo(a, b), S), vshrn_n_s64(mul_hi(a, b), S));
    }
#endif
}

// sat32((a b) >> S) of four lanes, 1 <= S <= 32 (the saturating narrow).
template <int S>
inline int32x4_t mul_qshrn(int32x4_t a, int32x4_t b) {
#if defined(__aarch64__)
    return vqshrn_high_n_s64(vqshrn_n_s64(mul_lo(a, b), S), mul_hi(a, b), S);
#else
    return vcombine_s32(vqshrn_n_s64(mul_lo(a, b), S), vqshrn_n_s64(mul_hi(a, b), S));
#endif
}

// The wrapping sum of four lanes.
inline int32_t lanes_sum(int32x4_t v) {
#if defined(__aarch64__)
    return vaddvq_s32(v);
#else
    const int32x2_t h = vadd_s32(vget_low_s32(v), vget_high_s32(v));
    return static_cast<int32_t>(static_cast<uint32_t>(vget_lane_s32(h, 0)) + static_cast<uint32_t>(vget_lane_s32(h, 1)));
#endif
}

}  // namespace aurvox::neon
