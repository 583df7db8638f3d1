// The upper band's gain over a frame: the product of two ramps (the time
// gain's and the highest band's factor, both linear Q10), each
// base + floor((j + j0) delta / den) at sample j.
#pragma once

#include <cstddef>
#include <cstdint>

namespace aurvox::frontend {

struct RampSpec {
    int32_t base, delta, den, j0;  // den > 0
};

// gain[j] = (T_j F_j) >> 10 for j < n, T and F the ramps t and f, the
// product formed in 32 bits (wrapping) and shifted arithmetically. The
// fastest form this build has (SSE2 on x86); the portable form is the
// reference.
void gain_ramp(int32_t *gain, size_t n, const RampSpec &t, const RampSpec &f);
void gain_ramp_portable(int32_t *gain, size_t n, const RampSpec &t, const RampSpec &f);

}  // namespace aurvox::frontend
