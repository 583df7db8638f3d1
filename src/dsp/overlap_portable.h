// The overlap-add's usual geometry (overlap.cpp), portable form, and the name
// the stage calls, bound to the form the architecture's map chooses
// (src/arch/arm/map.h, src/arch/x86/map.h).
#pragma once

#include <cstdint>

#include "arch/map.h"
#include "math/fixed_point.h"

namespace aurvox::portable {

// A windowed word: ((p >> 13) + 1) >> 1 of the wrapping 32-bit product p of
// word and Q14 window value, p / 16384 rounded half up.
inline int32_t windowed32(int32_t x, int16_t w) { return ((mul_w(x, w) >> 13) + 1) >> 1; }

// work[0, f) = sat(windowed work + tail), then tail = work[f, 2f) = windowed
// work, with w the window of 2f samples.

inline void overlap_add(int32_t *work, const int16_t *w, int32_t *tail, int32_t f) {
    for (int32_t i = 0; i < f; ++i) work[i] = add_sat(windowed32(work[i], w[i]), tail[i]);
    for (int32_t i = f; i < f + f; ++i) tail[i - f] = work[i] = windowed32(work[i], w[i]);
}

}  // namespace aurvox::portable

#include AURVOX_FORM_HEADER(overlap, AURVOX_FORM_OVERLAP)
namespace aurvox::form { using AURVOX_FORM_NAMESPACE(AURVOX_FORM_OVERLAP)::overlap_add; }
