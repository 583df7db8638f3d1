// Frequency-domain gain: per sub-band, the speech part of the band takes the
// frequency-path gain while its noise part passes at unity, weighted by a
// smoothed per-band noise weight; the band factors multiply every bin below
// the Nyquist bin.

#include "aurvox_agc_dsp.h"
#include "math/fixed_point.h"
#include "math/kernels_internal.h"

#include "dsp/freq_gain_portable.h"


using namespace aurvox;

// The portable loops of the band steps out of line, the reference of their
// lane forms (freq_gain_portable.h).
void aurvox::band_weights_portable(int16_t *weight, const int16_t *ratio, int32_t bands, int32_t noise_weight) {
    portable::band_weights(weight, ratio, bands, noise_weight);
}

void aurvox::band_factor_row_portable(int16_t *fac, const int16_t *ratio, const int16_t *weight, int32_t bands,
                                      int16_t g) {
    for (int32_t b = 0; b < bands; ++b) fac[b] = portable::band_factor(ratio[b], g, weight != nullptr ? weight[b] : 1024);
}

void aurvox::band_factors_portable(int32_t *spectrum, const int16_t *fac, int32_t n1, int32_t n2, int32_t n4) {
    int32_t *w = spectrum;
    for (int32_t i = 0; i < n1; ++i, w += 2) portable::apply_q10_bin(w, *fac++);
    for (int32_t i = 0; i < n2; ++i, w += 4) {
        portable::apply_q10_bin(w, *fac);
        portable::apply_q10_bin(w + 2, *fac++);
    }
    for (int32_t i = 0; i < n4; ++i, w += 8) {
        for (int k = 0; k < 8; k += 2) portable::apply_q10_bin(w + k, *fac);
        ++fac;
    }
}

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
    form::band_weights(st->asBandWeight, st->asBandNoiseRatio, st->sSubBandNum, st->sNoiseWeight);

    // Band factors applied to their bins: 1, 2 and 4 bins per band; both
    // words of every bin below Nyquist.
    const int32_t spec_len = st->sSpecLen;
    const int32_t zone_bands[3] = {
        Aurvox_AGC_SubBandNumInZone[0], Aurvox_AGC_SubBandNumInZone[1],
        Aurvox_AGC_SubBandNumInZone[2] + (st->cSampleRate == 1 ? Aurvox_AGC_SubBandNumInZone[3] : 0)};
    const int32_t bins_per_band[3] = {1, 2, 4};
    if (zone_bands[0] + 2 * zone_bands[1] + 4 * zone_bands[2] <= spec_len) {
        // Every band's bins lie below Nyquist: zone by zone, the bins per band fixed.
        form::band_gains(st, spectrum, zone_bands, g);
        return;
    }
    int32_t band = 0, bin = 0;
    for (int z = 0; z < 3; ++z) {
        for (int32_t i = 0; i < zone_bands[z]; ++i, ++band) {
            const int16_t fac = portable::band_factor(st->asBandNoiseRatio[band], g,
                                                      band_weighting_on(st) ? st->asBandWeight[band] : 1024);
            const int32_t end = min32(bin + bins_per_band[z], spec_len);
            for (; bin < end; ++bin) {
                spectrum[2 * bin] = portable::apply_q10(spectrum[2 * bin], fac);
                spectrum[2 * bin + 1] = portable::apply_q10(spectrum[2 * bin + 1], fac);
            }
        }
    }
}
