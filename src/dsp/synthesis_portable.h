// The 16-bit output's synthesis of the usual geometry in one pass
// (synthesis.cpp), portable form, and the names the stage calls, bound to the
// form the architecture's map chooses (src/arch/x86/map.h).
//
// The step, synthesis16_pass, is the three stages' loops in order over a
// frame of hop f with a tail of f words and an analysis length of 2f: the
// overlap-add (portable::overlap_add), the time-gain ramp over work[0, f)
// (portable::gain_ramp with end = f) and the limiter of work[0, f) into out
// (portable::limit_samples); it returns the ramp's last factor. A form may
// leave work as it was (the frame driver reads only out and the tail).
// synthesis16_fused says whether the stage takes the step: the portable form
// does not, and the stage calls the three stages instead, each with its own
// form; the portable step stays the reference of the fused ones.
#pragma once

#include <cstdint>

#include "arch/map.h"
#include "dsp/overlap_portable.h"
#include "dsp/postproc_portable.h"
#include "dsp/time_gain_portable.h"

namespace aurvox::portable {

inline constexpr bool synthesis16_fused = false;

inline int32_t synthesis16_pass(int32_t *work, const int16_t *w, int32_t *tail, int32_t f, int32_t prev, int32_t inc,
                                int32_t sigma, int32_t d, uint32_t below, uint32_t span, int16_t *out) {
    overlap_add(work, w, tail, f);
    const int32_t gain = gain_ramp(work, f, f, prev, inc);
    limit_samples(work, out, f, sigma, d, below, span);
    return gain;
}

}  // namespace aurvox::portable

#include AURVOX_FORM_HEADER(synthesis, AURVOX_FORM_SYNTHESIS)
namespace aurvox::form {
using AURVOX_FORM_NAMESPACE(AURVOX_FORM_SYNTHESIS)::synthesis16_fused;
using AURVOX_FORM_NAMESPACE(AURVOX_FORM_SYNTHESIS)::synthesis16_pass;
}  // namespace aurvox::form
