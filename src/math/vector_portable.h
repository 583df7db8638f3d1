// Two loops of the vector routines (vector.cpp) in portable form, and the
// names the routines call, bound to the form the architecture's map chooses
// (src/arch/x86/map.h).
#pragma once

#include <cstdint>

#include "math/fixed_point.h"

namespace aurvox::portable {

// Wrapping sum of p[0, n), eight values a pass (the wrapping sum does not
// depend on the order); 0 for n <= 0.
inline int32_t sum16(const int16_t *p, int32_t n) {
    int32_t sum = 0;
    const int16_t *end = p + (n > 0 ? n : 0);
    for (; end - p >= 8; p += 8) {
        sum = add_w(sum, add_w(add_w(add_w(p[0], p[1]), add_w(p[2], p[3])), add_w(add_w(p[4], p[5]), add_w(p[6], p[7]))));
    }
    for (; p < end; ++p) sum = add_w(sum, *p);
    return sum;
}

// The three-tap smoothing with symmetric taps c0, c1, c0 for outputs from
// .. n - 2 (from >= 1). The taps are non-negative and 2 c0 + c1 <= 32767
// (the band smoothing's 0.3, 0.4, 0.3): |2 S| <= 2^31 - 2^16 for the exact
// sum S of products, so no step saturates and the rounded upper half is
// (S + 2^14) >> 15.
inline void smooth3_symmetric(const int16_t *in, int16_t *out, int32_t n, int16_t c0, int16_t c1, int32_t from = 1) {
    if (from >= n - 1) return;
    int16_t x0 = in[from - 1], x1 = in[from];
    for (int32_t i = from; i < n - 1; ++i) {
        const int16_t x2 = in[i + 1];
        out[i] = static_cast<int16_t>((c0 * (x0 + x2) + c1 * x1 + 16384) >> 15);
        x0 = x1;
        x1 = x2;
    }
}

}  // namespace aurvox::portable

#include AURVOX_FORM_HEADER(vector, AURVOX_FORM_VECTOR)
namespace aurvox::form {
using AURVOX_FORM_NAMESPACE(AURVOX_FORM_VECTOR)::smooth3_symmetric;
using AURVOX_FORM_NAMESPACE(AURVOX_FORM_VECTOR)::sum16;
}
