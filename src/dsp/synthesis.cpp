// The 16-bit output's synthesis of a processed frame: the overlap-add
// (overlap.cpp), the time-domain gain over the frame's first half
// (time_gain.cpp) and the output limiter (postproc.cpp), in that order. Where
// the build's form runs the three in one pass (synthesis_portable.h), the
// usual geometry takes it, with the stages' own arguments and the same words
// in the tail, the time factor and the output.

#include "aurvox_agc_dsp.h"
#include "dsp/stages_internal.h"
#include "dsp/synthesis_portable.h"

void aurvox::synthesis16(AGC_State *st, int32_t *work, int16_t *out) {
    if (form::synthesis16_fused && st->sHistLen == st->sFrameLen && st->sHistLen > 0 &&
        st->sAnaLen == 2 * st->sFrameLen) {
        int32_t prev = 0, inc = 0, sigma = 0, d = 0;
        uint32_t below = 0, span = 0;
        time_gain_ramp(st, &prev, &inc);
        limiter_range(st, &sigma, &d, &below, &span);
        time_gain_keep(st, form::synthesis16_pass(work, window_for(*st), st->aiOlaTail, st->sFrameLen, prev, inc,
                                                  sigma, d, below, span, out));
        return;
    }
    AGC_FrameOverlap(work, st, 0);
    time_gain_first(st, work, st->sFrameLen);  // 16-bit output reads the first sFrameLen words only
    AGC_PostProc(st, work, out);
}
