// Sub-band voice activity and noise estimate: band amplitudes smoothed across
// frequency and time, a minimum-statistics noise floor over 12 sub-windows of
// 10 frames, per-band speech flags and the frame decision, the per-band noise
// estimate and noise-to-amplitude ratio, and the frame SNR.
//
// The truncations below decide which bands count as speech; they are kept
// exactly (plain arithmetic wraps, the named sums saturate).

#include "aurvox_agc_dsp.h"
#include "dsp/stages_internal.h"
#include "dsp/subband.h"
#include "math/fixed_point.h"
#include "math/kernels_internal.h"
#include "dsp/vad_noise_portable.h"

using namespace aurvox;

extern "C" void AGC_GetFreqVadAndNoise(AGC_State *st, const int32_t *spectrum, int8_t *flags) {
    const int32_t bands = st->sSubBandNum;
    int16_t amp[AGC_BAND_CAPACITY];      // bin amplitudes, then band amplitudes B
    int16_t smooth[AGC_BAND_CAPACITY];   // B smoothed across bands, S

    // 1-2. Amplitudes, frame power (dB Q11) and band grouping.
    const int32_t frame_power = AGC_GetFFTAmplitude(spectrum, amp, st->sSpecLen, st->sFftShift);
    form::group_bands(amp, st->sSpecLen);
    const int16_t *band = amp;

    // 3-4. Spectral-shape correlation; smoothing across bands.
    AGC_GetXcorrCoe(band, st);
    AGC_SlideSmooth(band, smooth, bands, kBandSmoothCoef, 3);

    // 5. Frame smoothing factor from the change of the total band amplitude;
    // 0.96 of it (31457 in Q15, truncated) scales the per-band factors.
    constexpr int16_t kFactorScale = q_floor<15>("0.96");
    const int32_t cur = AGC_GetSumINT16(band, bands);
    const int32_t prev = AGC_GetSumINT16(st->asBandAmpSmth, bands);
    st->sFrameAlpha = AGC_GetAlpha_c(prev, cur, st->sFrameAlpha);
    const int32_t af = mul2_sat(st->sFrameAlpha, kFactorScale) >> 16;

    // 6. Time smoothing: slow for a band that looked like noise last frame,
    // fast for one well above its noise.
    form::smooth_bands(st, smooth, bands, af);

    // 7. Noise floor.
    form::track_minimum(st, bands);

    // 8. Speech flags: above twice the floor and above the floor plus 0.1 of
    // the mean floor. Only bands 8..63 count towards the frame decision.
    // With 16-bit p and f, p 2^10 > f 2^11 is p > 2f, and shl_sat(p, 11) never
    // saturates; the doubled 0.1 mean floor does not depend on the band.
    // The floor's sum serves the mean (as AGC_GetMeanINT16 forms it) and step 9;
    // the sum of last frame's noise estimate is taken on the way.
    const int32_t floor_sum = AGC_GetSumINT16(st->asBandNoiseFloor, bands);
    const int32_t mean_floor = bands > 0 ? sat16(divide_q(floor_sum, bands, 0)) : 0;
    const int32_t tenth2 = add_sat(mul16(205, mean_floor), mul16(205, mean_floor));
    int32_t noise_sum = 0;
    const int32_t count = form::speech_flags(st->asBandAmpSmth, st->asBandNoiseFloor, st->asBandNoise, flags, bands,
                                       tenth2, &noise_sum);

    // 9. Noise scale (Q11) and the spectral decision.
    if (count <= 20) {
        st->iSpecVad = 0;
    } else {
        const int32_t r = floor_sum <= 0 ? 0 : sat16(divide_q(noise_sum, floor_sum, 11));
        constexpr int16_t kOld = q_round<15>("0.7"), kNew = q_round<15>("0.3");  // 22938, 9830
        const int32_t mixed = mac2_sat(mul2_sat(st->sNoiseScale, kOld), static_cast<int16_t>(r), kNew);
        st->sNoiseScale = round_hi(mixed);  // 0.7 old + 0.3 r
        st->iSpecVad = 1;
    }

    // 10. Noise estimate and the noise power, then the ratios (two passes:
    // each keeps its arrays in registers).
    const int32_t acc = form::noise_estimate(st->asBandNoise, st->asBandNoiseFloor, smooth, flags, bands, st->sNoiseScale);
    form::noise_ratios(st, band, bands);

    // 11. Frame SNR, dB Q11, never negative.
    const int32_t noise_power = acc <= 0 ? -204800 : mul_w(10, log10_q11(acc, 23));
    st->iFrameSnr = frame_power > noise_power ? sub_w(frame_power, noise_power) : 0;
}
