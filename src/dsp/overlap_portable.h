// The overlap-add's usual geometry (overlap.cpp), portable form, and the name
// the stage calls, bound to the form the architecture's map chooses
// (src/arch/arm/map.h).
#pragma once

#include <cstdint>

#include "math/fixed_point.h"

namespace aurvox::portable {

// work[0, f) = sat(windowed work + tail), then tail = work[f, 2f) = windowed
// work, with w the window of 2f samples. Each windowed word is
// ((p >> 13) + 1) >> 1 of the wrapping 32-bit product p: p / 16384 rounded
// half up.
inline void overlap_add(int32_t *work, const int16_t *w, int32_t *tail, int32_t f) {
    for (int32_t i = 0; i < f; ++i) work[i] = add_sat(((mul_w(work[i], w[i]) >> 13) + 1) >> 1, tail[i]);
    for (int32_t i = f; i < f + f; ++i) tail[i - f] = work[i] = ((mul_w(work[i], w[i]) >> 13) + 1) >> 1;
}

}  // namespace aurvox::portable

#if AURVOX_FORM_OVERLAP == AURVOX_FORM_ARMV5E
#include "arch/arm/overlap_armv5e.h"
#endif
namespace aurvox::form { using AURVOX_FORM_NAMESPACE(AURVOX_FORM_OVERLAP)::overlap_add; }
