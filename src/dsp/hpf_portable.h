// The high-pass filter's sample loop (hpf.cpp), portable form, and the name
// AGC_HPF calls, bound to the form the architecture's map chooses
// (src/arch/arm/map.h, src/arch/x86/map.h).
//
// Only the low 32 bits of S >> 12 are kept, and S = B 2^16 + A with
// B = b . x, so they are (B 2^4 + (A >> 12)) mod 2^32: B is needed modulo 2^28
// only and is formed in wrapping 32-bit arithmetic; A = a . y + 2^11 takes
// two 64-bit multiply-accumulates.
#pragma once

#include <cstdint>

#include "math/fixed_point.h"

namespace aurvox {

// The filter's memories between calls: the last two inputs and the last two
// internal values (2^15 times the outputs before rounding).
struct HpfMemories {
    int32_t x1, x2, y1, y2;
};

namespace portable {

// Samples i to count - 1, two a pass so that the memories change roles
// instead of moving between registers, then the odd one: the whole of the
// portable filter and the tail of the other forms.
inline void hpf_samples(const int16_t *in, int16_t *out, uint32_t i, uint32_t count, int32_t b0, int32_t b1,
                        int32_t b2, int32_t a1, int32_t a2, HpfMemories *m) {
    int32_t x1 = m->x1, x2 = m->x2, y1 = m->y1, y2 = m->y2;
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
    *m = HpfMemories{x1, x2, y1, y2};
}

// count samples from in to out (b0..b2 the Q12 numerator at half value,
// a1, a2 the Q12 denominator), the memories updated in *m.
inline void hpf_run(const int16_t *in, int16_t *out, uint32_t count, int32_t b0, int32_t b1, int32_t b2, int32_t a1,
                    int32_t a2, HpfMemories *m) {
    hpf_samples(in, out, 0, count, b0, b1, b2, a1, a2, m);
}

}  // namespace portable
}  // namespace aurvox

#include AURVOX_FORM_HEADER(hpf, AURVOX_FORM_HPF)
namespace aurvox::form { using AURVOX_FORM_NAMESPACE(AURVOX_FORM_HPF)::hpf_run; }
