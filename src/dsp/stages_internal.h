// Stage helpers shared inside the library, not exported.
#pragma once

#include <cstdint>

#include "aurvox_agc_dsp.h"
#include "math/fixed_point.h"
#include "math/kernels_internal.h"

namespace aurvox {

// Output limiter line from the target level p (dBFS, -40..-1): slope in Q14
// and half the offset, both saturated to 16 bits.
void limiter_line(int8_t p, int16_t *slope, int16_t *offset);

// Analysis/synthesis window of the instance's sample rate.
inline const int16_t *window_for(const AGC_State &st) {
    return st.cSampleRate == 0 ? Aurvox_AGC_sWinCoefTab_8K : Aurvox_AGC_sWinCoefTab_16K;
}

// Per-band smoothing factor scale * b^2 / ((a - b)^2 + b^2), Q15; inline so
// that the per-band loop of the analysis does not pay a call for it. The sum
// of the two doubled squares is plain 32-bit (it wraps for large a - b).
inline int16_t band_alpha(int16_t a, int16_t b, int32_t scale) {
    const int32_t num = mul2_sat(b, b);
    const int16_t diff = wrap16(a - b);
    const int32_t den = add_w(mul2_sat(diff, diff), num);
    const int32_t q = num > 0 && den > 0 ? divide_pos<15>(num, den) : divide_q(num, den, 15);
    // The usual case: 0 <= q <= 32770 (num <= den, and the quotient is at
    // most two above the floor) and 0 <= scale < 32000 give a rounded
    // product of at most 32001, which needs no clamp.
    if (static_cast<uint32_t>(q) <= 32770u && static_cast<uint32_t>(scale) < 32000u) {
        return static_cast<int16_t>((q * scale + 16384) >> 15);
    }
    // |q| < 2^16 and |scale| <= 2^15 keep the rounded product inside 32 bits.
    if (static_cast<uint32_t>(q) + 65535u < 131071u && static_cast<uint32_t>(scale) + 32768u < 65537u) {
        return sat16((q * scale + 16384) >> 15);
    }
    return sat16((int64_t{q} * scale + 16384) >> 15);
}

// One band of the band analysis' time smoothing, the portable steps: the
// mix of the old smoothed value and smooth[b] by the band's factor, at
// least 1; prev[b] becomes smooth[b].
inline void smooth_band(int16_t *smth, int16_t *prev, const int16_t *noise, const int16_t *smooth, int32_t b,
                        int32_t af) {
    const int32_t ab = band_alpha(prev[b], noise[b], af);
    const int32_t mix = mul_w(2, add_w(mul_w(ab, smth[b]), mul_w(32767 - ab, smooth[b])));
    smth[b] = static_cast<int16_t>(max32(round_hi(mix), 1));
    prev[b] = smooth[b];
}

// AGC_TimeGainControl on frame[0, n) only, for a frame whose words from n on
// are not output (16-bit output reads the first n): the same words there
// and the same state.
void time_gain_first(AGC_State *st, int32_t *frame, int32_t n);

// The stages' own arguments of their loops, for a form that runs them in one
// pass (synthesis.cpp): the time gain's first factor and step and the factor
// it keeps after the frame (time_gain.cpp), the limiter's line and pass range
// (postproc.cpp).
void time_gain_ramp(const AGC_State *st, int32_t *prev, int32_t *inc);
void time_gain_keep(AGC_State *st, int32_t gain);
void limiter_range(const AGC_State *st, int32_t *sigma, int32_t *d, uint32_t *below, uint32_t *span);

// The 16-bit output of a processed frame (not a bypass mode) from its
// synthesis frame in work: AGC_FrameOverlap, time_gain_first over the first
// sFrameLen words, AGC_PostProc into out, or its form's one pass
// (synthesis.cpp).
void synthesis16(AGC_State *st, int32_t *work, int16_t *out);

inline bool is_bypass(uint8_t mode) { return mode == AURVOX_AGC_MODE_BYPASS || mode == AURVOX_AGC_MODE_BYPASS_B; }

}  // namespace aurvox
