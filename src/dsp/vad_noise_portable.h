// The steps of the sub-band analysis (vad_noise.cpp) in portable form, and
// the names the stage calls, bound to the form the architecture's map
// chooses (src/arch/arm/map.h, src/arch/x86/map.h). Every form has all six
// steps under these names and signatures; a form that does not rewrite a
// step names the portable one. The steps use this build's primitives
// (aurvox::add_sat and the like, fixed_point.h), not their portable forms,
// which share the names in this namespace.
#pragma once

#include <cstdint>
#include <cstring>

#include "aurvox_agc_dsp.h"
#include "arch/map.h"
#include "dsp/stages_internal.h"
#include "math/fixed_point.h"
#include "math/kernels_internal.h"

namespace aurvox::portable {

// Bins to bands in place (bands never land above the bins they read):
// 1 bin per band up to bin 47, 2 up to 79, 4 above.
__attribute__((always_inline)) inline void group_bands(int16_t *amp, int32_t spec_len) {
    int32_t b = Aurvox_AGC_SubBandFreqPoint[0];  // bands 0..47 are bins 0..47
    for (int32_t k = Aurvox_AGC_SubBandFreqPoint[0]; k < Aurvox_AGC_SubBandFreqPoint[1]; k += 2) {
        amp[b++] = static_cast<int16_t>((amp[k] + amp[k + 1]) >> 1);
    }
    const int32_t last = Aurvox_AGC_SubBandFreqPoint[2] < spec_len ? Aurvox_AGC_SubBandFreqPoint[3]
                                                                   : Aurvox_AGC_SubBandFreqPoint[2];
    for (int32_t k = Aurvox_AGC_SubBandFreqPoint[1]; k < last; k += 4) {
        amp[b++] = static_cast<int16_t>((amp[k] + amp[k + 1] + amp[k + 2] + amp[k + 3]) >> 2);
    }
}

// Time smoothing of the band amplitudes: slow for a band that looked like
// noise last frame, fast for one well above its noise. af is the frame
// factor's share (Q15) that scales the per-band factors; smooth holds this
// frame's bands smoothed across frequency.
inline void smooth_bands(AGC_State *st, const int16_t *smooth, int32_t bands, int32_t af) {
    for (int32_t b = 0; b < bands; ++b) {
        const int32_t ab = band_alpha(st->asBandAmpPrev[b], st->asBandNoise[b], af);
        const int32_t mix = mul_w(2, add_w(mul_w(ab, st->asBandAmpSmth[b]), mul_w(32767 - ab, smooth[b])));
        const int32_t v = round_hi(mix);
        st->asBandAmpSmth[b] = static_cast<int16_t>(max32(v, 1));
        st->asBandAmpPrev[b] = smooth[b];
    }
}

// Minimum statistics: running minimum within the 10-frame sub-window, stored
// at its end into the 12-slot history; the floor is the least stored minimum
// (at least 2) and changes only when a sub-window completes.
__attribute__((always_inline)) inline void track_minimum(AGC_State *st, int32_t bands) {
    if (st->sMinSubCnt == 0) {
        std::memcpy(st->asBandMinSub, st->asBandAmpSmth, sizeof(int16_t) * static_cast<size_t>(bands));
    } else {
        for (int32_t b = 0; b < bands; ++b) {
            if (st->asBandAmpSmth[b] < st->asBandMinSub[b]) st->asBandMinSub[b] = st->asBandAmpSmth[b];
        }
    }
    st->sMinSubCnt = static_cast<int16_t>(st->sMinSubCnt + 1);
    if (st->sMinSubCnt < 10) return;
    st->sMinSubCnt = 0;
    for (int32_t b = 0; b < bands; ++b) {
        st->asBandMinHist[b * AGC_MIN_HIST_SLOTS + st->sMinHistIdx] = st->asBandMinSub[b];
    }
    st->sMinHistIdx = static_cast<int16_t>(st->sMinHistIdx + 1 == AGC_MIN_HIST_SLOTS ? 0 : st->sMinHistIdx + 1);
    for (int32_t b = 0; b < bands; ++b) {
        const int16_t *h = st->asBandMinHist + b * AGC_MIN_HIST_SLOTS;
        int32_t v = h[0];
        for (int j = 1; j < AGC_MIN_HIST_SLOTS; ++j) v = min32(v, h[j]);
        st->asBandNoiseFloor[b] = static_cast<int16_t>(max32(v, 2));
    }
}

// Speech flags: above twice the floor and above the floor plus 0.1 of the
// mean floor (tenth2, doubled). With 16-bit p and f, p 2^10 > f 2^11 is
// p > 2f, and p 2^11 (shl_sat(p, 11)) never saturates. Adds the noise
// estimates to *noise_sum on the way (a wrapping sum); returns the count of
// flagged bands among 8..63, the ones the frame decision counts.
__attribute__((always_inline)) inline int32_t speech_flags(const int16_t *smth, const int16_t *floor,
                                                           const int16_t *noise, int8_t *flags, int32_t bands,
                                                           int32_t tenth2, int32_t *noise_sum) {
    int32_t count = 0, sum = *noise_sum;
    auto flag_band = [&](int32_t b) {
        const int32_t p = smth[b];
        const int32_t f = floor[b];
        const bool c1 = p > 2 * f;
        const bool c2 = p * 2048 > aurvox::add_sat(2 * f, tenth2);
        flags[b] = (c1 && c2) ? 1 : 0;
        sum = add_w(sum, noise[b]);
        return int32_t{flags[b]};
    };
    // Bands below 8, 8..63 (counted) and above 63, in three runs.
    const int32_t counted_from = min32(8, bands), counted_to = min32(64, bands);
    for (int32_t b = 0; b < counted_from; ++b) flag_band(b);
    for (int32_t b = counted_from; b < counted_to; ++b) count += flag_band(b);
    for (int32_t b = counted_to; b < bands; ++b) flag_band(b);
    *noise_sum = sum;
    return count;
}

// Noise estimate: the floor scaled by the noise scale where the band is
// flagged, else the frequency-smoothed band value, at least 1; returns the
// saturating sum of the doubled squares (the noise power).
__attribute__((always_inline)) inline int32_t noise_estimate(int16_t *noise, const int16_t *floor,
                                                             const int16_t *smooth, const int8_t *flags,
                                                             int32_t bands, int16_t noise_scale) {
    int32_t acc = 0;
    for (int32_t b = 0; b < bands; ++b) {
        int32_t v;
        if (flags[b] == 1) {
            const int32_t scaled = aurvox::mul2_sat(noise_scale, floor[b]) >> 11;
            v = (scaled + 1) >> 1;  // floor * scale, rounded (scaled < 2^20)
        } else {
            v = smooth[b];
        }
        const auto nz = static_cast<int16_t>(min32(max32(v, 1), 32767));  // sat16, then at least 1
        noise[b] = nz;
        acc = aurvox::mac2_sat(acc, nz, nz);
    }
    return acc;
}

// The noise-to-amplitude ratio of each band, Q10: 1024 where the noise
// estimate reaches the band amplitude.
inline void noise_ratios(AGC_State *st, const int16_t *band, int32_t bands) {
    for (int32_t b = 0; b < bands; ++b) {
        const int16_t noise = st->asBandNoise[b];
        st->asBandNoiseRatio[b] =
            noise < band[b] ? wrap16(divide_pos<10>(noise, band[b])) : int16_t{1024};  // 1 <= noise < band
    }
}

}  // namespace aurvox::portable

#include AURVOX_FORM_HEADER(vad_noise, AURVOX_FORM_BANDS)
namespace aurvox::form {
namespace band_steps = AURVOX_FORM_NAMESPACE(AURVOX_FORM_BANDS);
using band_steps::group_bands, band_steps::noise_estimate, band_steps::noise_ratios, band_steps::smooth_bands,
      band_steps::speech_flags, band_steps::track_minimum;
}  // namespace aurvox::form
