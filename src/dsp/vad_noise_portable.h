// Two steps of the sub-band analysis (vad_noise.cpp) in portable form, and
// the names the stage calls, bound to the form the architecture's map
// chooses (src/arch/arm/map.h).
#pragma once

#include <cstdint>

#include "aurvox_agc_dsp.h"
#include "dsp/stages_internal.h"
#include "math/fixed_point.h"
#include "math/kernels_internal.h"

namespace aurvox::portable {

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

#if AURVOX_FORM_BANDS == AURVOX_FORM_ARMV5E
#include "arch/arm/vad_noise_armv5e.h"
#endif
namespace aurvox::form {
using AURVOX_FORM_NAMESPACE(AURVOX_FORM_BANDS)::noise_ratios;
using AURVOX_FORM_NAMESPACE(AURVOX_FORM_BANDS)::smooth_bands;
}
