// The output limiter's loop (postproc.cpp), portable form, and the name
// AGC_PostProc calls, bound to the form the architecture's map chooses
// (src/arch/x86/map.h).
#pragma once

#include <cstdint>

#include "arch/map.h"
#include "math/fixed_point.h"

namespace aurvox::portable {

// The limiter over n samples: those in [-below, above] (span = below +
// above) pass as they are, the others meet the line of slope sigma32 (Q14)
// and offset -d, clamped to 16 bits.
inline void limit_samples(const int32_t *in, int16_t *out, int32_t n, int32_t sigma32, int32_t d, uint32_t below,
                          uint32_t span) {
    const int64_t sigma = sigma32;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t x = in[i];
        if (static_cast<uint32_t>(x) + below <= span) {
            out[i] = static_cast<int16_t>(x);  // within the 16-bit range and left alone by the line
        } else if (x > -65536 && x < 65536) {
            // |sigma x| < 2^31 and the line stays far inside 32 bits: the same
            // values in 32-bit arithmetic.
            const int32_t s = (sigma32 * x) >> 14;
            out[i] = x > 0 ? sat16(min32(s - d, x)) : (x < 0 ? sat16(max32(s + d, x)) : int16_t{0});
        } else if (x > 0) {
            const int32_t line = sat32(((sigma * x) >> 14) - d);
            out[i] = sat16(min32(line, x));
        } else if (x < 0) {
            const int32_t line = sat32(((sigma * x) >> 14) + d);
            out[i] = sat16(max32(line, x));
        } else {
            out[i] = 0;
        }
    }
}

}  // namespace aurvox::portable

namespace aurvox {

// portable::limit_samples out of line (postproc.cpp), on every build: the
// lane forms' rare blocks (a sample beyond 17 bits) and tails, kept out of
// their loops.
void limit_samples_portable(const int32_t *in, int16_t *out, int32_t n, int32_t sigma32, int32_t d, uint32_t below,
                            uint32_t span);

}  // namespace aurvox

#include AURVOX_FORM_HEADER(postproc, AURVOX_FORM_LIMITER)
namespace aurvox::form { using AURVOX_FORM_NAMESPACE(AURVOX_FORM_LIMITER)::limit_samples; }
