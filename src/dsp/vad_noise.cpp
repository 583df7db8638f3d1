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
#include "arch/arm/vad_noise_neon.h"

using namespace aurvox;

#if AURVOX_ARM_NEON
// On ARMv7-A and AArch64 these steps are chosen by the loader: the NEON forms
// (src/arch/arm/vad_noise_neon.cpp) or this build's own.
namespace aurvox::arch {
void smooth_bands_base(AGC_State *st, const int16_t *smooth, int32_t n, int32_t af) {
    form::smooth_bands(st, smooth, n, af);
}
void noise_ratios_base(AGC_State *st, const int16_t *band, int32_t n) { form::noise_ratios(st, band, n); }
int32_t speech_flags_base(const int16_t *smth, const int16_t *floor, const int16_t *noise, int8_t *flags, int32_t n,
                          int32_t tenth2, int32_t *noise_sum) {
    return form::speech_flags(smth, floor, noise, flags, n, tenth2, noise_sum);
}
int32_t noise_estimate_base(int16_t *noise, const int16_t *floor, const int16_t *smooth, const int8_t *flags,
                            int32_t n, int16_t noise_scale) {
    return form::noise_estimate(noise, floor, smooth, flags, n, noise_scale);
}
void group_bands_base(int16_t *amp, int32_t spec_len) { form::group_bands(amp, spec_len); }
void track_minimum_base(AGC_State *st, int32_t n) { form::track_minimum(st, n); }
void group_bands_chosen(int16_t *, int32_t);
void track_minimum_chosen(AGC_State *, int32_t);
AURVOX_NEON_IFUNC(group_bands_chosen, group_bands_base, group_bands_neon);
AURVOX_NEON_IFUNC(track_minimum_chosen, track_minimum_base, track_minimum_neon);
int32_t speech_flags_chosen(const int16_t *, const int16_t *, const int16_t *, int8_t *, int32_t, int32_t, int32_t *);
int32_t noise_estimate_chosen(int16_t *, const int16_t *, const int16_t *, const int8_t *, int32_t, int16_t);
void smooth_bands_chosen(AGC_State *, const int16_t *, int32_t, int32_t);
void noise_ratios_chosen(AGC_State *, const int16_t *, int32_t);
AURVOX_NEON_IFUNC(speech_flags_chosen, speech_flags_base, speech_flags_neon);
AURVOX_NEON_IFUNC(noise_estimate_chosen, noise_estimate_base, noise_estimate_neon);
AURVOX_NEON_IFUNC(smooth_bands_chosen, smooth_bands_base, smooth_bands_state_neon);
AURVOX_NEON_IFUNC(noise_ratios_chosen, noise_ratios_base, noise_ratios_state_neon);
}  // namespace aurvox::arch
#endif

extern "C" void AGC_GetFreqVadAndNoise(AGC_State *st, const int32_t *spectrum, int8_t *flags) {
    const int32_t bands = st->sSubBandNum;
    int16_t amp[AGC_BAND_CAPACITY];      // bin amplitudes, then band amplitudes B
    int16_t smooth[AGC_BAND_CAPACITY];   // B smoothed across bands, S

    // 1-2. Amplitudes, frame power (dB Q11) and band grouping.
    const int32_t frame_power = AGC_GetFFTAmplitude(spectrum, amp, st->sSpecLen, st->sFftShift);
#if AURVOX_ARM_NEON
    arch::group_bands_chosen(amp, st->sSpecLen);
#else
    form::group_bands(amp, st->sSpecLen);
#endif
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
#if AURVOX_ARM_NEON
    arch::smooth_bands_chosen(st, smooth, bands, af);
#else
    form::smooth_bands(st, smooth, bands, af);
#endif

    // 7. Noise floor.
#if AURVOX_ARM_NEON
    arch::track_minimum_chosen(st, bands);
#else
    form::track_minimum(st, bands);
#endif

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
#if AURVOX_ARM_NEON
    const int32_t count = arch::speech_flags_chosen(st->asBandAmpSmth, st->asBandNoiseFloor, st->asBandNoise, flags,
                                                    bands, tenth2, &noise_sum);
#else
    const int32_t count = form::speech_flags(st->asBandAmpSmth, st->asBandNoiseFloor, st->asBandNoise, flags, bands,
                                       tenth2, &noise_sum);
#endif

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
#if AURVOX_ARM_NEON
    const int32_t acc = arch::noise_estimate_chosen(st->asBandNoise, st->asBandNoiseFloor, smooth, flags, bands,
                                                    st->sNoiseScale);
    arch::noise_ratios_chosen(st, band, bands);
#else
    const int32_t acc = form::noise_estimate(st->asBandNoise, st->asBandNoiseFloor, smooth, flags, bands, st->sNoiseScale);
    form::noise_ratios(st, band, bands);
#endif

    // 11. Frame SNR, dB Q11, never negative.
    const int32_t noise_power = acc <= 0 ? -204800 : mul_w(10, log10_q11(acc, 23));
    st->iFrameSnr = frame_power > noise_power ? sub_w(frame_power, noise_power) : 0;
}
