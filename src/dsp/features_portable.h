// The bin amplitudes' loop (features.cpp, AGC_GetFFTAmplitude) and the two
// loops of the correlation (AGC_GetXcorrCoe), portable form, and the names
// the stage calls, bound to the forms the architecture's map chooses
// (src/arch/arm/map.h, src/arch/x86/map.h).
#pragma once

#include <cstdint>

#include "aurvox_agc_dsp.h"
#include "arch/map.h"
#include "math/fixed_point.h"
#include "math/kernels_internal.h"

namespace aurvox::portable {

// One bin: the rounded upper halves of re and im, their power in Q31 (added to
// *acc), and the amplitude t * 2^-k with t = round_hi(sqrt(p / 2)) / sqrt(2).
// t lies in [0, 2^30), so for k >= 0 the shift is a plain one (k of 31 and
// more gives 0, as the engine's shift rule does) and its 16-bit clamp only
// has an upper side.
template <bool kLeft>
inline void amplitudes(const int32_t *spectrum, int16_t *amp, int32_t n, int32_t k, int64_t *acc) {
    int64_t sum = 0;
    const int32_t *rows = pinned(kSqrtSeedRows);
    for (int32_t i = 0; i < n; ++i) {
        const int16_t r = round_hi(spectrum[2 * i]);
        const int16_t m = round_hi(spectrum[2 * i + 1]);
        const int32_t p = mac2_sat(mul2_sat(r, r), m, m);                     // Q31
        sum += p;
        const int32_t t = mul16(round_hi(sqrt32x32_rows(p >> 1, rows)), 23171);  // / sqrt(2), Q15
        if constexpr (kLeft) {
            amp[i] = sat16(shl_sat(t, k));
        } else {
            const int32_t v = t >> k;
            amp[i] = static_cast<int16_t>(min32(v, 32767));
        }
    }
    *acc = sum;
}

// n >= 0 bins with a right shift k = 0..31: the amplitudes into amp, the
// sum of the bin powers (Q31 each) returned.
inline int64_t amplitudes_shr(const int32_t *spectrum, int16_t *amp, int32_t n, int32_t k) {
    int64_t acc = 0;
    amplitudes<false>(spectrum, amp, n, k, &acc);
    return acc;
}

// The difference profile of bands 7..63 into d,
// sat16((b[k+8] >> 2) - (b[k+7] >> 2)); returns its wrapping sum.
inline int32_t xcorr_profile(const int16_t *bands, int16_t *d) {
    int32_t sum = 0;
    for (int k = 0; k < AGC_XCORR_LEN; ++k) {
        d[k] = sat16((bands[k + 8] >> 2) - (bands[k + 7] >> 2));
        sum = add_w(sum, d[k]);
    }
    return sum;
}

// The mean-removed profile e = wrap16(d - mean), its energy and its cross
// sum with the previous profile (wrapping sums), then e into prev.
inline void xcorr_sums(const int16_t *d, int16_t mean, int16_t *prev, int32_t *energy, int32_t *cross) {
    int32_t en = 0, cr = 0;
    for (int k = 0; k < AGC_XCORR_LEN; ++k) {
        const int16_t e = wrap16(d[k] - mean);
        en = add_w(en, e * e);
        cr = add_w(cr, e * prev[k]);
        prev[k] = e;
    }
    *energy = en;
    *cross = cr;
}

}  // namespace aurvox::portable

#include AURVOX_FORM_HEADER(features, AURVOX_FORM_AMPLITUDES)
#include AURVOX_FORM_HEADER(features, AURVOX_FORM_XCORR)
namespace aurvox::form {
using AURVOX_FORM_NAMESPACE(AURVOX_FORM_AMPLITUDES)::amplitudes_shr;
using AURVOX_FORM_NAMESPACE(AURVOX_FORM_XCORR)::xcorr_profile;
using AURVOX_FORM_NAMESPACE(AURVOX_FORM_XCORR)::xcorr_sums;
}  // namespace aurvox::form
