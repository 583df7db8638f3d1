// Control mode (silence the frame or not) and the time-domain gain: the
// decibel gains become a linear Q10 factor, reached along a straight line
// across the frame from where the previous frame ended, so gain changes never
// step. In control mode 1 the factor goes to zero instead.

#include "aurvox_agc_dsp.h"
#include "math/fixed_point.h"
#include "math/kernels_internal.h"

#include "dsp/time_gain_portable.h"

#include "dsp/stages_internal.h"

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

// The ramp from the factor the previous frame ended with to the frame's
// target, by a step per sample (Q5 finer).
[[gnu::always_inline]] inline void ramp_of(const AGC_State *st, int32_t *prev, int32_t *inc) {
    const int32_t target = ramp_target(st);
    *prev = st->iTimeGainLinPrev;
    *inc = divide_q(sub_w(target, *prev), st->sFrameLen, 5);
}

// A factor within one frame length of zero is the residue of a fade: store 0
// so that the following silenced frames stay exactly zero.
[[gnu::always_inline]] inline void keep_factor(AGC_State *st, int32_t gain) {
    st->iTimeGainLinPrev = (gain > -st->sFrameLen && gain < st->sFrameLen) ? 0 : gain;
}

// The ramp over frame[0, n), then the last factor over frame[n, end).
void time_gain(AGC_State *st, int32_t *frame, int32_t n, int32_t end) {
    int32_t prev = 0, inc = 0;
    ramp_of(st, &prev, &inc);
    const int32_t gain = form::gain_ramp(frame, n, end, prev, inc);
    keep_factor(st, gain);
}

}  // namespace

void aurvox::time_gain_ramp(const AGC_State *st, int32_t *prev, int32_t *inc) { ramp_of(st, prev, inc); }

void aurvox::time_gain_keep(AGC_State *st, int32_t gain) { keep_factor(st, gain); }

namespace aurvox {

void time_gain_first(AGC_State *st, int32_t *frame, int32_t n) { time_gain(st, frame, n, n); }

}  // namespace aurvox

extern "C" void AGC_TimeGainControl(AGC_State *st, int32_t *frame, int32_t n) { time_gain(st, frame, n, st->sAnaLen); }
