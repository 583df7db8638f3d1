// Input high-pass filter: one second-order section, direct form I.
//
// Coefficients are Q12 with the numerator stored at half value; the output
// memory keeps the internal value y = 2^15 * output before rounding, so the
// doubling at the output restores unit pass-band gain. The internal value is
// not saturated: it is the 64-bit sum truncated to 32 bits.
//
// Only the low 32 bits of S >> 12 are kept, and S = B 2^16 + A with
// B = b . x, so they are (B 2^4 + (A >> 12)) mod 2^32: B is needed modulo 2^28
// only and is formed in wrapping 32-bit arithmetic; A = a . y + 2^11 takes
// two 64-bit multiply-accumulates.

#include "aurvox_agc_dsp.h"
#include "math/fixed_point.h"

#if defined(__arm__) && !defined(__thumb__) && !defined(AURVOX_PORTABLE_KERNELS)
#include "dsp/hpf_arm.h"
#define AURVOX_ARCH_HPF 1
#else
#define AURVOX_ARCH_HPF 0
#endif

#if defined(__x86_64__) && defined(__SSE2__) && !defined(AURVOX_PORTABLE_KERNELS)
#include "dsp/hpf_x86.h"
#define AURVOX_X86_HPF 1
#else
#define AURVOX_X86_HPF 0
#endif

using namespace aurvox;

namespace {

// The portable sample loops from sample i on, two samples a pass so that the
// memories change roles instead of moving between registers: the whole of
// the portable filter, the tail of the A32 one and the reference of the x86
// one (hpf_x86.h).
inline void hpf_samples(const int16_t *in, int16_t *out, uint32_t i, uint32_t count, int32_t b0, int32_t b1,
                        int32_t b2, int32_t a1, int32_t a2, int32_t &x1, int32_t &x2, int32_t &y1, int32_t &y2) {
    for (; i + 1 < count; i += 2) {
        const int32_t xa = in[i], xb = in[i + 1];
        const int32_t ya = add_w(shl_w(add_w(add_w(mul_w(b0, xa), mul_w(b1, x1)), mul_w(b2, x2)), 4),
                                 wrap32((int64_t{a1} * y1 + int64_t{a2} * y2 + 2048) >> 12));
        const int32_t yb = add_w(shl_w(add_w(add_w(mul_w(b0, xb), mul_w(b1, xa)), mul_w(b2, x1)), 4),
                                 wrap32((int64_t{a1} * ya + int64_t{a2} * y1 + 2048) >> 12));
        out[i] = round_hi(add_sat(ya, ya));
        out[i + 1] = round_hi(add_sat(yb, yb));
        x2 = xa;
        x1 = xb;
        y2 = ya;
        y1 = yb;
    }
    for (; i < count; ++i) {
        const int32_t x0 = in[i];
        // ((b . x) * 2^16 + a . y + 2^11) >> 12: Q12 * Q15 -> Q15 internal value
        const int32_t bx = add_w(add_w(mul_w(b0, x0), mul_w(b1, x1)), mul_w(b2, x2));
        const int64_t ay = int64_t{a1} * y1 + int64_t{a2} * y2 + 2048;
        const int32_t y0 = add_w(shl_w(bx, 4), wrap32(ay >> 12));
        out[i] = round_hi(add_sat(y0, y0));  // doubled (saturating), rounded to 16 bits
        x2 = x1;
        x1 = x0;
        y2 = y1;
        y1 = y0;
    }
}

}  // namespace

#if AURVOX_X86_HPF
// The portable filter with AGC_HPF's arguments, the reference of the x86 form.
void aurvox::hpf_portable(const int16_t *in, int16_t *out, const int16_t *a, const int16_t *b, int16_t *xMem,
                          int32_t *yMem, int32_t n) {
    int32_t x1 = xMem[0], x2 = xMem[1];
    int32_t y1 = yMem[0], y2 = yMem[1];
    const uint32_t count = n <= 0 ? 0u : (static_cast<uint32_t>(n) & 0xffffu);
    hpf_samples(in, out, 0, count, b[0], b[1], b[2], a[1], a[2], x1, x2, y1, y2);
    xMem[0] = static_cast<int16_t>(x1);
    xMem[1] = static_cast<int16_t>(x2);
    yMem[0] = y1;
    yMem[1] = y2;
}
#endif

extern "C" void AGC_HPF(const int16_t *in, int16_t *out, const int16_t *a, const int16_t *b, int16_t *xMem,
                        int32_t *yMem, int32_t n) {
    int32_t x1 = xMem[0], x2 = xMem[1];
    int32_t y1 = yMem[0], y2 = yMem[1];
    const int32_t b0 = b[0], b1 = b[1], b2 = b[2];
    const int32_t a1 = a[1], a2 = a[2];
    const uint32_t count = n <= 0 ? 0u : (static_cast<uint32_t>(n) & 0xffffu);
#if AURVOX_X86_HPF
    arch::HpfMem m{x1, x2, y1, y2};
    arch::hpf_run(in, out, count, b0, b1, b2, a1, a2, &m);
    x1 = m.x1;
    x2 = m.x2;
    y1 = static_cast<int32_t>(m.y1);
    y2 = static_cast<int32_t>(m.y2);
#else
    uint32_t i = 0;
#if AURVOX_ARCH_HPF
    if (count >= 2) {
        arch::HpfRegs m{x1, x2, y1, y2};
        arch::hpf_pairs(in, out, count / 2, b0, b1, b2, a1, a2, &m);
        x1 = m.x1;
        x2 = m.x2;
        y1 = m.y1;
        y2 = m.y2;
        i = count & ~1u;
    }
#endif
    hpf_samples(in, out, i, count, b0, b1, b2, a1, a2, x1, x2, y1, y2);
#endif
    xMem[0] = static_cast<int16_t>(x1);
    xMem[1] = static_cast<int16_t>(x2);
    yMem[0] = y1;
    yMem[1] = y2;
}
