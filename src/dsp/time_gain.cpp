// Control mode (silence the frame or not) and the time-domain gain: the
// decibel gains become a linear Q10 factor, reached along a straight line
// across the frame from where the previous frame ended, so gain changes never
// step. In control mode 1 the factor goes to zero instead.

#include "aurvox_agc_dsp.h"
#include "math/fixed_point.h"
#include "math/kernels_internal.h"

#include "dsp/time_gain_portable.h"

#include "math/cpu_x86.h"
#if AURVOX_X86_DISPATCH
#include "dsp/synthesis_x86.h"
#endif
#include "arch/arm/synthesis_neon.h"

#if AURVOX_ARM_NEON
// On ARMv7-A and AArch64 the loader binds the ramp to its NEON form
// (src/arch/arm/synthesis_neon.cpp) or to this build's own (form::gain_ramp).
int32_t aurvox::arch::time_gain_base(int32_t *frame, int32_t n, int32_t end, int32_t prev, int32_t inc) {
    return form::gain_ramp(frame, n, end, prev, inc);
}
namespace aurvox::arch {
AURVOX_NEON_IFUNC(time_gain_chosen, time_gain_base, time_gain_neon);
}  // namespace aurvox::arch
#endif

using namespace aurvox;

extern "C" {

void AGC_CtrlModeJudge(AGC_State *st, int32_t request) {
    const int32_t quiet = shl_sat(st->cVadLevelThr, 10);
    const bool gate = st->cAutoTimeCtrl == 1 && sub_w(st->iLevelSmth, st->iTimeGainDb) < quiet;
    st->cCtrlMode = (gate || request == 1) ? 1 : 0;
}

}  // extern "C"

namespace {

// The frame's linear target factor, Q10: 0 in control mode 1.
inline int32_t ramp_target(const AGC_State *st) {
    int32_t target = 0;  // linear, Q10
    if (st->cCtrlMode != 1) {
        const int32_t g = add_w(st->iTimeGainDb, st->iBackGrdGainDb);
        if (g >= 0) {
            target = db_to_lin_q10(g);
        } else {
            // 10^(g/20) as 1 / 10^(-g/20): the exponential only takes exponents >= 0.
            target = divide_q(32768, Aurvox_AGC_L_exp10_i(mul_w(g, -819) >> 9), 10);
        }
    }
    return target;
}

// The ramp over frame[0, n), then the last factor over frame[n, end).
void time_gain(AGC_State *st, int32_t *frame, int32_t n, int32_t end) {
    const int32_t target = ramp_target(st);
    const int32_t prev = st->iTimeGainLinPrev;
    const int32_t inc = divide_q(sub_w(target, prev), st->sFrameLen, 5);  // per sample, Q5 finer
#if AURVOX_X86_DISPATCH
    const int32_t gain = x86::time_gain(frame, n, end, prev, inc);
#elif AURVOX_ARM_NEON
    const int32_t gain = arch::time_gain_chosen(frame, n, end, prev, inc);
#else
    const int32_t gain = form::gain_ramp(frame, n, end, prev, inc);
#endif
    // A factor within one frame length of zero is the residue of a fade: store
    // 0 so that the following silenced frames stay exactly zero.
    st->iTimeGainLinPrev = (gain > -st->sFrameLen && gain < st->sFrameLen) ? 0 : gain;
}

}  // namespace

#if AURVOX_X86_DISPATCH
void aurvox::time_gain_ramp(const AGC_State *st, int32_t *prev, int32_t *inc) {
    *prev = st->iTimeGainLinPrev;
    *inc = divide_q(sub_w(ramp_target(st), *prev), st->sFrameLen, 5);
}

void aurvox::time_gain_keep(AGC_State *st, int32_t gain) {
    st->iTimeGainLinPrev = (gain > -st->sFrameLen && gain < st->sFrameLen) ? 0 : gain;
}

// The portable loops of time_gain() with their arguments, the reference of
// the x86 forms (synthesis_x86.h).
int32_t aurvox::time_gain_portable(int32_t *frame, int32_t n, int32_t end, int32_t prev, int32_t inc) {
    return portable::gain_ramp(frame, n, end, prev, inc);
}
#endif

namespace aurvox {

void time_gain_first(AGC_State *st, int32_t *frame, int32_t n) { time_gain(st, frame, n, n); }

}  // namespace aurvox

extern "C" void AGC_TimeGainControl(AGC_State *st, int32_t *frame, int32_t n) { time_gain(st, frame, n, st->sAnaLen); }
