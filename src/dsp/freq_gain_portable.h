// The frequency gain's bin step (freq_gain.cpp), portable form, and the name
// the stage calls, bound to the form the architecture's map chooses
// (src/arch/arm/map.h).
#pragma once

#include <cstdint>

#include "math/fixed_point.h"

namespace aurvox::portable {

// (word * factor) >> 10 with the product limited to -2^41 .. 2^41 - 1, so
// that the result saturates at the 32-bit limits. The limit holds exactly
// when the product's upper word lies in -2^9 .. 2^9 - 1; then the result is
// its bits 10..41.
inline int32_t apply_q10(int32_t word, int16_t factor) {
    const int64_t p = int64_t{word} * factor;
    const auto hi = static_cast<int32_t>(p >> 32);
    if (static_cast<uint32_t>(hi) + 512u < 1024u) return static_cast<int32_t>(p >> 10);
    return hi < 0 ? kMin32 : kMax32;
}

// apply_q10 on both words of a bin. The limit holds exactly when bits 31..41
// of the result, r >> 22, equal the upper word (bits 32..41 are then its sign
// extension): one compare a word, both tested before either is stored.
inline void apply_q10_bin(int32_t *bin, int16_t factor) {
    const int64_t p0 = int64_t{bin[0]} * factor, p1 = int64_t{bin[1]} * factor;
    const auto r0 = static_cast<int32_t>(p0 >> 10), r1 = static_cast<int32_t>(p1 >> 10);
    if ((r0 >> 22) == static_cast<int32_t>(p0 >> 32) && (r1 >> 22) == static_cast<int32_t>(p1 >> 32)) {
        bin[0] = r0;
        bin[1] = r1;
        return;
    }
    bin[0] = apply_q10(bin[0], factor);
    bin[1] = apply_q10(bin[1], factor);
}

}  // namespace aurvox::portable

#if AURVOX_FORM_FREQ_GAIN == AURVOX_FORM_ARMV5E
#include "arch/arm/freq_gain_armv5e.h"
#endif
namespace aurvox::form { using AURVOX_FORM_NAMESPACE(AURVOX_FORM_FREQ_GAIN)::apply_q10_bin; }
