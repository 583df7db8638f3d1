// The time-gain ramp (time_gain.cpp), portable form, and the name the stage
// calls, bound to the form the architecture's map chooses
// (src/arch/arm/map.h, src/arch/x86/map.h).
#pragma once

#include <cstdint>

#include "arch/map.h"
#include "math/fixed_point.h"

namespace aurvox::portable {

// A word times a Q10 factor: the low 32 bits of (gain * word) >> 10.
inline int32_t gained(int32_t gain, int32_t x) { return wrap32((int64_t{gain} * x) >> 10); }

// The factor of sample i of the ramp from prev by inc, prev + (((i + 1) inc)
// >> 5) with the product wrapping as the running sum does.
inline int32_t ramp_at(int32_t prev, int32_t inc, int32_t i) { return add_w(prev, mul_w(i + 1, inc) >> 5); }

// frame[from, end) times the last factor.
inline void gain_hold(int32_t *frame, int32_t from, int32_t end, int32_t gain) {
    for (int32_t i = from < 0 ? 0 : from; i < end; ++i) frame[i] = gained(gain, frame[i]);
}

// frame[0, n) along the ramp from prev by inc (Q5 finer) a sample: the factor
// of sample i is prev + (step >> 5) with step the wrapping running sum of
// inc; then frame[n, end) at the last factor, which is returned.
inline int32_t gain_ramp(int32_t *frame, int32_t n, int32_t end, int32_t prev, int32_t inc) {
    int32_t gain = prev;
    int32_t step = 0;  // (i + 1) * inc, plain 32-bit: a running sum wraps the same way
    for (int32_t i = 0; i < n; ++i) {
        step = add_w(step, inc);
        gain = add_w(prev, step >> 5);
        frame[i] = gained(gain, frame[i]);
    }
    gain_hold(frame, n, end, gain);
    return gain;
}

}  // namespace aurvox::portable

#include AURVOX_FORM_HEADER(time_gain, AURVOX_FORM_TIME_GAIN)
namespace aurvox::form { using AURVOX_FORM_NAMESPACE(AURVOX_FORM_TIME_GAIN)::gain_ramp; }
