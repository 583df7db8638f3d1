// The high-pass filter with NEON. Of each sample's arithmetic only the
// recursion is serial: the numerator b . x (wrapping 32-bit products of
// 16-bit words, times 2^4) is taken eight samples a step first, with vmull
// and vmlal on the input and the input moved by one and two samples (vext
// against the previous step's vector, which starts as the memories); the
// output, round_hi(add_sat(y, y)), is sat16((2y + 2^15) >> 16) = sat16((y +
// 2^14) >> 15), one saturating rounded narrowing shift (vqrshrn #15, exact
// for every 32-bit y), also eight a step. Between them the recursion keeps
// only its two products and the truncation of their sum to 32 bits: the
// numerator words are read from a buffer on the stack and each internal
// value is written over its own numerator, two samples a pass so that the
// memories change roles rather than registers. The last count % 8 samples
// take the portable loop.

#define AURVOX_NEON_FILE 1
#include "dsp/hpf_portable.h"

#if AURVOX_ARM_NEON

#include <arm_neon.h>

namespace aurvox::neon {

namespace {

// Samples a chunk: 64 words on the stack.
constexpr uint32_t kChunk = 64;

// The numerator of n (a multiple of 8) samples into w, times 2^4; prev holds
// the two inputs before in[0] in its lanes 6 and 7, and gets the last
// vector read; b holds b0, b1, b2 in its lanes 0 .. 2 (the products by
// lane keep them in one register across the loop).
inline void numerators(const int16_t *in, int32_t *w, uint32_t n, int16x8_t &prev, int16x4_t b) {
    for (uint32_t i = 0; i < n; i += 8) {
        const int16x8_t x0 = vld1q_s16(in + i);
        const int16x8_t x1 = vextq_s16(prev, x0, 7);
        const int16x8_t x2 = vextq_s16(prev, x0, 6);
        int32x4_t lo = vmull_lane_s16(vget_low_s16(x0), b, 0);
        lo = vmlal_lane_s16(lo, vget_low_s16(x1), b, 1);
        lo = vmlal_lane_s16(lo, vget_low_s16(x2), b, 2);
#if defined(__aarch64__)
        int32x4_t hi = vmull_high_lane_s16(x0, b, 0);
        hi = vmlal_high_lane_s16(hi, x1, b, 1);
        hi = vmlal_high_lane_s16(hi, x2, b, 2);
#else
        int32x4_t hi = vmull_lane_s16(vget_high_s16(x0), b, 0);
        hi = vmlal_lane_s16(hi, vget_high_s16(x1), b, 1);
        hi = vmlal_lane_s16(hi, vget_high_s16(x2), b, 2);
#endif
        vst1q_s32(w + i, vshlq_n_s32(lo, 4));
        vst1q_s32(w + i + 4, vshlq_n_s32(hi, 4));
        prev = x0;
    }
}

// The recursion over n (a multiple of 4) words of w: each becomes w + the
// low 32 bits of (a1 y1 + a2 y2 + 2^11) >> 12, the internal value. The
// rounding term is a register the compiler cannot see into (the empty asm),
// so that it is the first multiply-accumulate's addend (AArch64's smaddl
// takes one) rather than an addition after the products.
inline void recursion(int32_t *w, uint32_t n, int32_t a1, int32_t a2, int32_t &y1, int32_t &y2) {
    int64_t half = 2048;
    asm("" : "+r"(half));
    auto next = [&](int32_t x, int32_t last, int32_t before) {
        return static_cast<int32_t>(static_cast<uint32_t>(x) +
                                    static_cast<uint32_t>((half + int64_t{a1} * last + int64_t{a2} * before) >> 12));
    };
    int32_t p = y1, q = y2;  // the last value and the one before
    for (uint32_t i = 0; i < n; i += 4) {
        q = next(w[i], p, q);
        p = next(w[i + 1], q, p);
        w[i] = q;
        w[i + 1] = p;
        q = next(w[i + 2], p, q);
        p = next(w[i + 3], q, p);
        w[i + 2] = q;
        w[i + 3] = p;
    }
    y1 = p;
    y2 = q;
}

inline void outputs(const int32_t *w, int16_t *out, uint32_t n) {
    for (uint32_t i = 0; i < n; i += 8) {
        vst1q_s16(out + i, vcombine_s16(vqrshrn_n_s32(vld1q_s32(w + i), 15), vqrshrn_n_s32(vld1q_s32(w + i + 4), 15)));
    }
}

}  // namespace

void hpf_run(const int16_t *in, int16_t *out, uint32_t count, int32_t b0, int32_t b1, int32_t b2, int32_t a1,
             int32_t a2, HpfMemories *m) {
    const uint32_t blocks = count & ~7u;
    if (blocks != 0) {
        int32_t w[kChunk];
        int16x8_t prev = vcombine_s16(vdup_n_s16(0), vcreate_s16((static_cast<uint64_t>(static_cast<uint16_t>(m->x1))
                                                                  << 48) |
                                                                 (static_cast<uint64_t>(static_cast<uint16_t>(m->x2))
                                                                  << 32)));
        int32_t y1 = m->y1, y2 = m->y2;
        const int16x4_t b = vcreate_s16(static_cast<uint16_t>(b0) | (static_cast<uint64_t>(static_cast<uint16_t>(b1)) << 16) |
                                        (static_cast<uint64_t>(static_cast<uint16_t>(b2)) << 32));
        for (uint32_t i = 0; i < blocks; i += kChunk) {
            const uint32_t n = blocks - i < kChunk ? blocks - i : kChunk;
            numerators(in + i, w, n, prev, b);
            recursion(w, n, a1, a2, y1, y2);
            outputs(w, out + i, n);
        }
        *m = HpfMemories{in[blocks - 1], in[blocks - 2], y1, y2};
    }
    portable::hpf_samples(in, out, blocks, count, b0, b1, b2, a1, a2, m);
}

}  // namespace aurvox::neon

#endif
