// A32 (ARMv5TE) forms of two steps of the band analysis, the time smoothing
// of the bands and the noise ratios: the same bits as portable::smooth_bands
// and portable::noise_ratios (dsp/vad_noise_portable.h), which stay the
// reference. The stage's other steps are the portable ones. Included by
// vad_noise_portable.h only.
#pragma once

#include <cstdint>

#include "arch/arm/kernels_armv5e.h"

namespace aurvox::armv5e {

// The steps of divide_pos_steps for 0 < n <= d (so kn >= kd, and the
// scaling is downwards): (nn y >> 32) >> (kn - kd + K), in one block.
// tab_minus_512 is the address of Aurvox_AGC_tab_invQ30 less 512 bytes: the
// normalised divisor's bits 23..30 (128..255) index it directly.
template <int K>
inline int32_t quotient_below(int32_t n, int32_t d, uintptr_t tab_minus_512) {
    int32_t k, t, y, lo, hi;
    asm(AURVOX_ARMV5E_NORMALISE_PAIR
        "sub    %[k], %[t], %[k]\n\t"
        "add    %[k], %[k], %[sh]\n\t"           // kn - kd + K
        "mov    %[y], %[d], lsr #23\n\t"
        "ldr    %[y], [%[tab], %[y], lsl #2]\n\t"  // seed
        AURVOX_ARMV5E_NEWTON_RECIPROCAL
        "smull  %[lo], %[hi], %[n], %[y]\n\t"
        "mov    %[t], %[hi], asr %[k]\n\t"
        : [k] "=&r"(k), [t] "=&r"(t), [y] "=&r"(y), [lo] "=&r"(lo), [hi] "=&r"(hi), [n] "+r"(n), [d] "+r"(d)
        : [tab] "r"(tab_minus_512), [sh] "I"(K));
    return t;
}

// The usual case of band_alpha (stages_internal.h): the two doubled squares,
// the positive division with q = 15 (den >= num: the downward scaling
// (p >> 32) >> (kn - kd + 14)) and the rounded product with scale.
// For 0 <= scale < 32000 (the caller's test) and 0 <= q < 33536 the product
// q scale + 2^14 stays below 2^31 and the result below 32768, so neither the
// 64-bit form nor the clamp is needed. Returns false (the general form is
// needed) when num <= 0, den <= 0 (den wrapped) or q >= 33536.
inline bool band_alpha_usual(int32_t a, int32_t b, int32_t scale, uintptr_t tab_minus_512, int32_t *alpha) {
    int32_t t;
    // a and b are taken over by den and num once the difference is formed.
    asm("sub    %[t], %[a], %[b]\n\t"
        "smulbb %[b], %[b], %[b]\n\t"
        "qadd   %[b], %[b], %[b]\n\t"            // num = sat(2 b^2)
        "smulbb %[a], %[t], %[t]\n\t"            // (a - b) wrapped to 16 bits, squared
        "qadd   %[a], %[a], %[a]\n\t"
        "add    %[a], %[a], %[b]\n\t"            // den = sat(2 d^2) + num, wrapping
        : [t] "=&r"(t), [a] "+r"(a), [b] "+r"(b));
    // The tests stay outside the blocks (a branch out of a block hides its
    // length from the compiler, which then misplaces its constant pools).
    if (__builtin_expect(b <= 0 || a <= 0, 0)) return false;
    t = quotient_below<14>(b, a, tab_minus_512);  // q, Q15
    if (__builtin_expect(static_cast<uint32_t>(t) >= 33536u, 0)) return false;
    *alpha = (t * scale + 16384) >> 15;  // below 2^31: no wrap
    return true;
}

// The noise-to-band ratio wrap16(divide_q_pos(n, d, 10)) for 1 <= n < d <=
// 32767: with d > n the counts give kd <= kn, so the scaling is always
// downwards, by kn - kd + 20, and the result is at most 1025: its 16-bit
// wrap changes nothing. No test, no branch.
inline int32_t ratio_q10_below(int32_t n, int32_t d, uintptr_t tab_minus_512) {
    return quotient_below<19>(n, d, tab_minus_512);
}

// band_alpha of band b, out of line: the rare case of the loop below reads its
// arguments itself, so that the loop keeps its own registers.
__attribute__((noinline)) inline int32_t band_alpha_of(const AGC_State &st, int32_t b, int32_t af) {
    return band_alpha(st.asBandAmpPrev[b], st.asBandNoise[b], af);
}

// portable::smooth_bands with the usual factors from one block each and the
// others from band_alpha.
__attribute__((always_inline)) inline void smooth_bands(AGC_State *st, const int16_t *smooth, int32_t bands,
                                                       int32_t af) {
    if (static_cast<uint32_t>(af) >= 32000u) {
        portable::smooth_bands(st, smooth, bands, af);
        return;
    }
    const uintptr_t inv_minus_512 = reinterpret_cast<uintptr_t>(pinned(Aurvox_AGC_tab_invQ30)) - 512u;  // 128..255
    for (int32_t b = 0; b < bands; ++b) {
        int32_t ab;
        if (!band_alpha_usual(st->asBandAmpPrev[b], st->asBandNoise[b], af, inv_minus_512, &ab)) {
            ab = band_alpha_of(*st, b, af);
        }
        // X = ab sm + (32767 - ab) sw, as ab (sm - sw) + 32767 sw (the same
        // modulo 2^32): one product fewer.
        const int32_t sw = smooth[b];
        const int32_t mix = mul_w(2, add_w(mul_w(ab, st->asBandAmpSmth[b] - sw), mul_w(32767, sw)));
        st->asBandAmpSmth[b] = static_cast<int16_t>(max32(round_hi(mix), 1));
        st->asBandAmpPrev[b] = static_cast<int16_t>(sw);
    }
}

inline void noise_ratios(AGC_State *st, const int16_t *band, int32_t bands) {
    const uintptr_t inv_minus_512 = reinterpret_cast<uintptr_t>(pinned(Aurvox_AGC_tab_invQ30)) - 512u;
    for (int32_t b = 0; b < bands; ++b) {
        const int16_t noise = st->asBandNoise[b];
        st->asBandNoiseRatio[b] =
            static_cast<int16_t>(noise < band[b] ? ratio_q10_below(noise, band[b], inv_minus_512) : 1024);
    }
}

using portable::group_bands;
using portable::noise_estimate;
using portable::speech_flags;
using portable::track_minimum;

}  // namespace aurvox::armv5e
