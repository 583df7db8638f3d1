// The 16-bit output's synthesis of a processed frame: the overlap-add
// (overlap.cpp), the time-domain gain over the frame's first half
// (time_gain.cpp) and the output limiter (postproc.cpp), in that order. Its
// portable form calls the three stages; on x86-64 the usual geometry runs
// the three in one pass over the frame (synthesis_x86.cpp), with the stages'
// own arguments and the same words in the tail, the time factor and the
// output.

#include "aurvox_agc_dsp.h"
#include "dsp/stages_internal.h"
#include "math/cpu_x86.h"
#include "dsp/synthesis_x86.h"

void aurvox::synthesis16(AGC_State *st, int32_t *work, int16_t *out) {
#if AURVOX_X86_DISPATCH
    if (st->sHistLen == st->sFrameLen && st->sHistLen > 0 && st->sAnaLen == 2 * st->sFrameLen) {
        int32_t prev = 0, inc = 0, sigma = 0, d = 0;
        uint32_t below = 0, span = 0;
        time_gain_ramp(st, &prev, &inc);
        limiter_range(st, &sigma, &d, &below, &span);
        time_gain_keep(st, x86::synthesis16(work, window_for(*st), st->aiOlaTail, st->sFrameLen, prev, inc, sigma, d,
                                             below, span, out));
        return;
    }
#endif
    AGC_FrameOverlap(work, st, 0);
    time_gain_first(st, work, st->sFrameLen);  // 16-bit output reads the first sFrameLen words only
    AGC_PostProc(st, work, out);
}
