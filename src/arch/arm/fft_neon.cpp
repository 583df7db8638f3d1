// The FFT's twiddled radix-4 butterflies with NEON, four consecutive k of a
// block a step: vld2 splits four complex values of a slot into their real
// and imaginary words, and two vld3 with three unzips turn four twiddle rows
// (c1, s1, c3, s3, c2, s2) into one vector per word. Each rotated value is,
// as in the portable butterfly, the high word of an exact 64-bit sum of two
// products (vmull + vmlal, then the high words by vshrn #32), with the
// negated factor negated in 32 bits (vneg wraps at -2^31 as the portable
// sub_wrap(0, x) does); every sum wraps. The k of a block below the first
// multiple of four (k = 1 .. 3) take the portable steps.

#define AURVOX_NEON_FILE 1
#include "arch/arm/fft_neon.h"

#if AURVOX_ARM_NEON

#include <arm_neon.h>

#include "platform/fft_kernels.h"

namespace aurvox::arch {

namespace {

// High words of a b + c d, lane by lane.
inline int32x4_t mul_hi2(int32x4_t a, int32x4_t b, int32x4_t c, int32x4_t d) {
    const int64x2_t lo = vmlal_s32(vmull_s32(vget_low_s32(a), vget_low_s32(b)), vget_low_s32(c), vget_low_s32(d));
    const int64x2_t hi = vmlal_s32(vmull_s32(vget_high_s32(a), vget_high_s32(b)), vget_high_s32(c), vget_high_s32(d));
    return vcombine_s32(vshrn_n_s64(lo, 32), vshrn_n_s64(hi, 32));
}

// x (c - j s) / 4 forward, x (c + j s) / 4 inverse.
template <bool Inverse>
inline int32x4x2_t rotate(int32x4x2_t x, int32x4_t c, int32x4_t s) {
    int32x4x2_t r;
    if (Inverse) {
        r.val[0] = mul_hi2(x.val[0], c, vnegq_s32(x.val[1]), s);
        r.val[1] = mul_hi2(x.val[1], c, x.val[0], s);
    } else {
        r.val[0] = mul_hi2(x.val[0], c, x.val[1], s);
        r.val[1] = mul_hi2(x.val[1], c, vnegq_s32(x.val[0]), s);
    }
    return r;
}

// Four butterflies k .. k + 3: p0 at slot 0 of k, slots off words apart, w
// at the twiddle row of k; the outputs as they are to be stored, y0 .. y3.
template <bool Inverse>
inline void bfly4x4(const int32_t *p0, int off, const int32_t *w, int32x4x2_t y[4]) {
    const int32x4x3_t ra = vld3q_s32(w), rb = vld3q_s32(w + 12);  // rows k, k+1 and k+2, k+3
    const int32x4x2_t cs1_s3 = vuzpq_s32(ra.val[0], rb.val[0]);   // c1, s3
    const int32x4x2_t s1_c2 = vuzpq_s32(ra.val[1], rb.val[1]);    // s1, c2
    const int32x4x2_t c3_s2 = vuzpq_s32(ra.val[2], rb.val[2]);    // c3, s2
    const int32x4x2_t a0 = vld2q_s32(p0);
    const int32x4x2_t t2 = rotate<Inverse>(vld2q_s32(p0 + off), s1_c2.val[1], c3_s2.val[1]);
    const int32x4x2_t t1 = rotate<Inverse>(vld2q_s32(p0 + 2 * off), cs1_s3.val[0], s1_c2.val[0]);
    const int32x4x2_t t3 = rotate<Inverse>(vld2q_s32(p0 + 3 * off), c3_s2.val[0], cs1_s3.val[1]);
    const int32x4_t a0r = vshrq_n_s32(a0.val[0], 2), a0i = vshrq_n_s32(a0.val[1], 2);
    const int32x4_t s02r = vaddq_s32(a0r, t2.val[0]), s02i = vaddq_s32(a0i, t2.val[1]);
    const int32x4_t d02r = vsubq_s32(a0r, t2.val[0]), d02i = vsubq_s32(a0i, t2.val[1]);
    const int32x4_t s13r = vaddq_s32(t1.val[0], t3.val[0]), s13i = vaddq_s32(t1.val[1], t3.val[1]);
    const int32x4_t d13r = vsubq_s32(t1.val[0], t3.val[0]), d13i = vsubq_s32(t1.val[1], t3.val[1]);
    y[0].val[0] = vaddq_s32(s02r, s13r);
    y[0].val[1] = vaddq_s32(s02i, s13i);
    y[2].val[0] = vsubq_s32(s02r, s13r);
    y[2].val[1] = vsubq_s32(s02i, s13i);
    // y1 = d02 - j d13 forward, d02 + j d13 inverse; y3 the other sign.
    if (Inverse) {
        y[1].val[0] = vsubq_s32(d02r, d13i);
        y[1].val[1] = vaddq_s32(d02i, d13r);
        y[3].val[0] = vaddq_s32(d02r, d13i);
        y[3].val[1] = vsubq_s32(d02i, d13r);
    } else {
        y[1].val[0] = vaddq_s32(d02r, d13i);
        y[1].val[1] = vsubq_s32(d02i, d13r);
        y[3].val[0] = vsubq_s32(d02r, d13i);
        y[3].val[1] = vaddq_s32(d02i, d13r);
    }
}

// The butterflies k = 1 .. m - 1 of one block, p0 at slot 0 of k = 1.
template <bool Inverse>
inline void tw_run(int32_t *p0, int m, const int32_t *w) {
    for (int k = 1; k < 4; ++k, p0 += 2, w += 6) fft::bfly4_tw_portable<Inverse>(p0, 2 * m, w);
    for (int k = 4; k < m; k += 4, p0 += 8, w += 24) {
        int32x4x2_t y[4];
        bfly4x4<Inverse>(p0, 2 * m, w, y);
        for (int d = 0; d < 4; ++d) vst2q_s32(p0 + 2 * m * d, y[d]);
    }
}

template <bool Inverse>
inline void tw_runs(int32_t *x, int n, int m, const int32_t *w) {
    int32_t *const end = x + 2 * n;
    for (int32_t *blk = x; blk < end; blk += 8 * m) tw_run<Inverse>(blk + 2, m, w);
}

}  // namespace

void tw_runs_fwd_neon(int32_t *x, int n, int m, const int32_t *w) { tw_runs<false>(x, n, m, w); }
void tw_runs_inv_neon(int32_t *x, int n, int m, const int32_t *w) { tw_runs<true>(x, n, m, w); }

void tw_run_round_neon(int32_t *p0, int m, const int32_t *w, int sh) {
    const int32x4_t eight = vdupq_n_s32(8), down = vdupq_n_s32(-sh);
    for (int k = 1; k < 4; ++k, p0 += 2, w += 6) {
        fft::bfly4_tw_portable<true>(p0, 2 * m, w);
        for (int d = 0; d < 4; ++d) {
            p0[2 * m * d] = fft::add_wrap(p0[2 * m * d], 8) >> sh;
            p0[2 * m * d + 1] = fft::add_wrap(p0[2 * m * d + 1], 8) >> sh;
        }
    }
    for (int k = 4; k < m; k += 4, p0 += 8, w += 24) {
        int32x4x2_t y[4];
        bfly4x4<true>(p0, 2 * m, w, y);
        for (int d = 0; d < 4; ++d) {
            y[d].val[0] = vshlq_s32(vaddq_s32(y[d].val[0], eight), down);
            y[d].val[1] = vshlq_s32(vaddq_s32(y[d].val[1], eight), down);
            vst2q_s32(p0 + 2 * m * d, y[d]);
        }
    }
}

}  // namespace aurvox::arch

#endif
