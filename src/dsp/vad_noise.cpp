// Sub-band voice activity and noise estimate: band amplitudes smoothed across
// frequency and time, a minimum-statistics noise floor over 12 sub-windows of
// 10 frames, per-band speech flags and the frame decision, the per-band noise
// estimate and noise-to-amplitude ratio, and the frame SNR.
//
// The truncations below decide which bands count as speech; they are kept
// exactly (plain arithmetic wraps, the named sums saturate).

#include <cstring>

#include "aurvox_agc_dsp.h"
#include "dsp/stages_internal.h"
#include "dsp/subband.h"
#include "math/fixed_point.h"
#include "math/kernels_internal.h"
#include "dsp/vad_noise_portable.h"
#include "dsp/vad_noise_x86.h"
#include "arch/arm/vad_noise_neon.h"

using namespace aurvox;

#if !AURVOX_X86_DISPATCH
namespace {

// Bins to bands in place (bands never land above the bins they read):
// 1 bin per band up to bin 47, 2 up to 79, 4 above.
void group_bands(int16_t *amp, int32_t spec_len) {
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

// Minimum statistics: running minimum within the 10-frame sub-window, stored
// at its end into the 12-slot history; the floor is the least stored minimum
// (at least 2) and changes only when a sub-window completes.
void track_minimum(AGC_State &st, int32_t bands) {
    if (st.sMinSubCnt == 0) {
        std::memcpy(st.asBandMinSub, st.asBandAmpSmth, sizeof(int16_t) * static_cast<size_t>(bands));
    } else {
        for (int32_t b = 0; b < bands; ++b) {
            if (st.asBandAmpSmth[b] < st.asBandMinSub[b]) st.asBandMinSub[b] = st.asBandAmpSmth[b];
        }
    }
    st.sMinSubCnt = static_cast<int16_t>(st.sMinSubCnt + 1);
    if (st.sMinSubCnt < 10) return;
    st.sMinSubCnt = 0;
    for (int32_t b = 0; b < bands; ++b) st.asBandMinHist[b * AGC_MIN_HIST_SLOTS + st.sMinHistIdx] = st.asBandMinSub[b];
    st.sMinHistIdx = static_cast<int16_t>(st.sMinHistIdx + 1 == AGC_MIN_HIST_SLOTS ? 0 : st.sMinHistIdx + 1);
    for (int32_t b = 0; b < bands; ++b) {
        const int16_t *h = st.asBandMinHist + b * AGC_MIN_HIST_SLOTS;
        int32_t v = h[0];
        for (int j = 1; j < AGC_MIN_HIST_SLOTS; ++j) v = min32(v, h[j]);
        st.asBandNoiseFloor[b] = static_cast<int16_t>(max32(v, 2));
    }
}

// Speech flags: above twice the floor and above the floor plus 0.1 of the
// mean floor (tenth2, doubled). With 16-bit p and f, p 2^10 > f 2^11 is
// p > 2f, and p 2^11 (shl_sat(p, 11)) never saturates. Adds the noise
// estimates to *noise_sum on the way; returns the count of flagged bands
// among 8..63, the ones the frame decision counts.
__attribute__((always_inline)) inline int32_t speech_flags(const int16_t *smth, const int16_t *floor,
                                                           const int16_t *noise, int8_t *flags, int32_t bands,
                                                           int32_t tenth2, int32_t *noise_sum) {
    int32_t count = 0, sum = *noise_sum;
    auto flag_band = [&](int32_t b) {
        const int32_t p = smth[b];
        const int32_t f = floor[b];
        const bool c1 = p > 2 * f;
        const bool c2 = p * 2048 > add_sat(2 * f, tenth2);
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
            const int32_t scaled = mul2_sat(noise_scale, floor[b]) >> 11;
            v = (scaled + 1) >> 1;  // floor * scale, rounded (scaled < 2^20)
        } else {
            v = smooth[b];
        }
        const auto nz = static_cast<int16_t>(min32(max32(v, 1), 32767));  // sat16, then at least 1
        noise[b] = nz;
        acc = mac2_sat(acc, nz, nz);
    }
    return acc;
}

}  // namespace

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
    return speech_flags(smth, floor, noise, flags, n, tenth2, noise_sum);
}
int32_t noise_estimate_base(int16_t *noise, const int16_t *floor, const int16_t *smooth, const int8_t *flags,
                            int32_t n, int16_t noise_scale) {
    return noise_estimate(noise, floor, smooth, flags, n, noise_scale);
}
void group_bands_base(int16_t *amp, int32_t spec_len) { group_bands(amp, spec_len); }
void track_minimum_base(AGC_State *st, int32_t n) { track_minimum(*st, n); }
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
#endif

extern "C" void AGC_GetFreqVadAndNoise(AGC_State *st, const int32_t *spectrum, int8_t *flags) {
#if AURVOX_X86_DISPATCH
    // x86-64: the same steps with the band loops in SSE2 or AVX2 lanes
    // (vad_noise_x86.cpp); the steps below stay the reference.
    x86::freq_vad_and_noise(st, spectrum, flags);
#else
    const int32_t bands = st->sSubBandNum;
    int16_t amp[AGC_BAND_CAPACITY];      // bin amplitudes, then band amplitudes B
    int16_t smooth[AGC_BAND_CAPACITY];   // B smoothed across bands, S

    // 1-2. Amplitudes, frame power (dB Q11) and band grouping.
    const int32_t frame_power = AGC_GetFFTAmplitude(spectrum, amp, st->sSpecLen, st->sFftShift);
#if AURVOX_ARM_NEON
    arch::group_bands_chosen(amp, st->sSpecLen);
#else
    group_bands(amp, st->sSpecLen);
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
    track_minimum(*st, bands);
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
    const int32_t count = speech_flags(st->asBandAmpSmth, st->asBandNoiseFloor, st->asBandNoise, flags, bands,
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
    const int32_t acc = noise_estimate(st->asBandNoise, st->asBandNoiseFloor, smooth, flags, bands, st->sNoiseScale);
    form::noise_ratios(st, band, bands);
#endif

    // 11. Frame SNR, dB Q11, never negative.
    const int32_t noise_power = acc <= 0 ? -204800 : mul_w(10, log10_q11(acc, 23));
    st->iFrameSnr = frame_power > noise_power ? sub_w(frame_power, noise_power) : 0;
#endif
}
