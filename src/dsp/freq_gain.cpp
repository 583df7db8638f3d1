// Frequency-domain gain: per sub-band, the speech part of the band takes the
// frequency-path gain while its noise part passes at unity, weighted by a
// smoothed per-band noise weight; the band factors multiply every bin below
// the Nyquist bin.

#include "aurvox_agc_dsp.h"
#include "math/fixed_point.h"
#include "math/kernels_internal.h"

using namespace aurvox;

namespace {

constexpr int64_t kLimit41 = int64_t{1} << 41;

}  // namespace

extern "C" void AGC_FreqGainControl(AGC_State *st, int32_t *spectrum) {
    if (st->cCtrlMode != 0) return;  // the frame is being silenced

    // Linear factor of the frequency-path gain, Q10.
    const int32_t f = st->iFreqGainDb;
    int16_t g;
    if (f >= 0) {
        g = wrap16(db_to_lin_q10(f));
    } else {
        g = sat16(divide_q(1024, db_to_lin_q10(neg_w(f)), 10));
    }

    // Band weights: 0.3 target + 0.7 old, updated whether weighting is on or not.
    const int32_t bands = st->sSubBandNum;
    for (int32_t b = 0; b < bands; ++b) {
        const int32_t r = st->asBandNoiseRatio[b];
        const int32_t target = 1024 - (mul_w(st->sNoiseWeight, r) >> 10);
        st->asBandWeight[b] = wrap16((mul_w(307, target) >> 10) + (mul_w(717, st->asBandWeight[b]) >> 10));
    }

    // Band factors spread over their bins: 1, 2 and 4 bins per band.
    int16_t factor[AGC_BAND_CAPACITY];
    const int32_t zone_bands[3] = {
        Aurvox_AGC_SubBandNumInZone[0], Aurvox_AGC_SubBandNumInZone[1],
        Aurvox_AGC_SubBandNumInZone[2] + (st->cSampleRate == 1 ? Aurvox_AGC_SubBandNumInZone[3] : 0)};
    const int32_t bins_per_band[3] = {1, 2, 4};
    int32_t band = 0, bin = 0;
    for (int z = 0; z < 3; ++z) {
        for (int32_t i = 0; i < zone_bands[z]; ++i, ++band) {
            const int32_t r = st->asBandNoiseRatio[band];
            const int32_t gb = r + (mul_w(g, 1024 - r) >> 10);
            const int32_t w = st->sBandWeightOn != 0 ? st->asBandWeight[band] : 1024;
            const int16_t fac = wrap16(mul_w(gb, w) >> 10);
            for (int32_t k = 0; k < bins_per_band[z]; ++k) factor[bin++] = fac;
        }
    }

    // Both words of every bin below Nyquist, the product limited so that the
    // shifted result saturates at the 32-bit limits.
    const int32_t spec_len = st->sSpecLen < bin ? st->sSpecLen : bin;
    for (int32_t k = 0; k < 2 * spec_len; ++k) {
        int64_t p = int64_t{spectrum[k]} * factor[k >> 1];
        p = p > kLimit41 - 1 ? kLimit41 - 1 : (p < -kLimit41 ? -kLimit41 : p);
        spectrum[k] = static_cast<int32_t>(p >> 10);
    }
}
