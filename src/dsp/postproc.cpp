// Output soft limiter: 32-bit synthesis samples to 16-bit PCM.
//
// Beyond the knee the samples follow a line of gentler slope through
// (39322, 31130), i.e. 1.2 and 0.95 of full scale, mirrored for negative
// samples. The knee is where that line meets the identity: with a line that
// lies above the identity up to the knee and below it after, out = min(x,
// line(x)) for x > 0 (max for x < 0) is continuous and monotonic for every
// target level. For targets of -1 .. -3 dB the line meets the identity at
// 29491 (0.9 of full scale) and this equals a fixed knee at 29491 exactly; for
// lower targets a fixed knee would make the curve jump down at 29491.

#include "aurvox_agc_dsp.h"
#include "dsp/stages_internal.h"
#include "math/fixed_point.h"
#include "math/kernels_internal.h"

#include "dsp/postproc_portable.h"

using namespace aurvox;

namespace aurvox {

void limiter_line(int8_t p, int16_t *slope, int16_t *offset) {
    // m = 10^(p/20) + 0.2 of full scale, at most 0.9: 1638 is 0.05 in Q15.
    const int32_t knee = divide_q(1 << 30, Aurvox_AGC_L_exp10_i(p * -1638), 0);
    int32_t m = 6554 + knee;
    m = min32(m, 29491);
    *slope = sat16(divide_q(31130 - m, 39322 - m, 14));         // Q14
    *offset = sat16(((int32_t{*slope} * 19661) >> 14) - 15565);              // half the offset
}

}  // namespace aurvox

namespace {

// The range [-below, above] of samples that the limiter passes unchanged.
// With a slope under 1 (0 <= sigma < 2^14) and a line offset -d >= 0, the
// line lies at or above the identity from 0 up to one point and below it
// after (floor(sigma x / 2^14) - x never increases with x), and mirrored
// for negative samples; the range ends at the first sample the line moves,
// or at the 16-bit limits. Other slopes or offsets give an empty range.
// The ends are estimated with the divider (16384 D / (16384 - sigma), within
// a few units) and settled with the exact comparisons of the limiter.
struct PassRange {
    int32_t below = 0, above = 0;  // 0 alone: 0 maps to 0 in every case
};

// Inlined into the limiter and into limiter_range, as it was when the limiter
// was its only caller.
[[gnu::always_inline]] inline PassRange pass_range(int32_t sigma, int32_t d) {
    PassRange r;
    if (sigma < 0 || sigma >= 16384 || d > 0) return r;
    const int32_t big_d = -d;  // 0 .. 32768
    auto line_at_or_above = [&](int32_t x) { return ((sigma * x) >> 14) - d >= x; };
    auto line_at_or_below = [&](int32_t x) { return ((sigma * x) >> 14) + d <= x; };  // x < 0
    int32_t hi = min32(max32(divide_q_pos(max32(16384 * big_d, 1), 16384 - sigma, 0), 0), 32767);
    while (hi < 32767 && line_at_or_above(hi + 1)) ++hi;
    while (hi > 0 && !line_at_or_above(hi)) --hi;
    int32_t lo = min32(max32(divide_q_pos(16384 * (big_d + 1), 16384 - sigma, 0), 0), 32768);
    while (lo < 32768 && line_at_or_below(-(lo + 1))) ++lo;
    while (lo > 0 && !line_at_or_below(-lo)) --lo;
    r.below = lo;
    r.above = hi;
    return r;
}

// The limiter's slope, offset and pass range of the instance.
[[gnu::always_inline]] inline void limiter_of(const AGC_State *st, int32_t *sigma, int32_t *d, uint32_t *below, uint32_t *span) {
    *sigma = st->sLimitSlope;
    *d = wrap16(2 * st->sLimitOffset);  // in [-24576, 0]
    const PassRange pass = pass_range(*sigma, *d);
    *below = static_cast<uint32_t>(pass.below);
    *span = *below + static_cast<uint32_t>(pass.above);
}

}  // namespace

void aurvox::limiter_range(const AGC_State *st, int32_t *sigma, int32_t *d, uint32_t *below, uint32_t *span) {
    limiter_of(st, sigma, d, below, span);
}

void aurvox::limit_samples_portable(const int32_t *in, int16_t *out, int32_t n, int32_t sigma32, int32_t d,
                                    uint32_t below, uint32_t span) {
    portable::limit_samples(in, out, n, sigma32, d, below, span);
}

extern "C" void AGC_PostProc(const AGC_State *st, const int32_t *in, int16_t *out) {
    int32_t sigma32 = 0, d = 0;
    uint32_t below = 0, span = 0;
    limiter_of(st, &sigma32, &d, &below, &span);
    const int32_t n = st->sFrameLen;
    form::limit_samples(in, out, n, sigma32, d, below, span);
}
