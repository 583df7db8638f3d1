// The ARM steps the map binds to a run-time choice (AURVOX_FORM_ARM_CHOSEN,
// src/arch/arm/map.h): each arm::<step> is a GNU indirect function that the
// loader binds to the step's NEON form where the CPU has NEON
// (src/arch/arm/neon.h) and to this build's form of the step without NEON
// elsewhere (AURVOX_FORM_<STAGE>_WITHOUT_NEON: the ARMv5E form on armhf
// where there is one, else the portable step), both with the portable
// step's signature. This file is built without NEON, as the forms it falls
// back on must be, and so are the few NEON forms here that finish a NEON
// loop with the portable step; an empty object on other builds.

#include "arch/arm/neon.h"

#if AURVOX_ARM_NEON

#include "dsp/features_portable.h"
#include "dsp/freq_gain_portable.h"
#include "dsp/hpf_portable.h"
#include "dsp/overlap_portable.h"
#include "dsp/postproc_portable.h"
#include "dsp/preproc_portable.h"
#include "dsp/time_gain_portable.h"
#include "dsp/transform_portable.h"
#include "dsp/vad_noise_portable.h"
#include "math/kernels_internal.h"
#include "math/vector_portable.h"

// The forms without NEON, where they are not the portable headers' own.
#include AURVOX_FORM_HEADER(hpf, AURVOX_FORM_HPF_WITHOUT_NEON)
#include AURVOX_FORM_HEADER(features, AURVOX_FORM_AMPLITUDES_WITHOUT_NEON)
#include AURVOX_FORM_HEADER(vad_noise, AURVOX_FORM_BANDS_WITHOUT_NEON)
#include AURVOX_FORM_HEADER(overlap, AURVOX_FORM_OVERLAP_WITHOUT_NEON)
#include AURVOX_FORM_HEADER(time_gain, AURVOX_FORM_TIME_GAIN_WITHOUT_NEON)

// The NEON forms made of a NEON loop and the portable step for what it
// leaves: the signatures of the portable steps.
namespace aurvox::neon {

int64_t amplitudes_shr(const int32_t *spectrum, int16_t *amp, int32_t n, int32_t k) {
    uint32_t lo = 0, hi = 0;
    arch::amplitude_bins_shr_neon(spectrum, amp, n, k, kSqrtSeedRows, &lo, &hi);
    return static_cast<int64_t>((uint64_t{hi} << 32) | lo);
}

int32_t sum16(const int16_t *p, int32_t n) {
    int32_t done = 0;
    const int32_t sum = arch::sum16_blocks_neon(p, n, &done);
    return add_w(sum, portable::sum16(p + done, n - done));
}

void smooth3_symmetric(const int16_t *in, int16_t *out, int32_t n, int16_t c0, int16_t c1) {
    portable::smooth3_symmetric(in, out, n, c0, c1, arch::smooth3_symmetric_neon(in, out, n, c0, c1));
}

}  // namespace aurvox::neon

namespace aurvox::arm {

// The form without NEON of STAGE's steps.
#define AURVOX_WITHOUT_NEON(stage) AURVOX_FORM_NAMESPACE(AURVOX_FORM_##stage##_WITHOUT_NEON)

void hpf_run_without_neon(const int16_t *in, int16_t *out, uint32_t count, int32_t b0, int32_t b1, int32_t b2,
                          int32_t a1, int32_t a2, HpfMemories *m) {
    AURVOX_WITHOUT_NEON(HPF)::hpf_run(in, out, count, b0, b1, b2, a1, a2, m);
}
AURVOX_NEON_IFUNC(hpf_run, hpf_run_without_neon, neon::hpf_run);

int64_t amplitudes_shr_without_neon(const int32_t *spectrum, int16_t *amp, int32_t n, int32_t k) {
    return AURVOX_WITHOUT_NEON(AMPLITUDES)::amplitudes_shr(spectrum, amp, n, k);
}
AURVOX_NEON_IFUNC(amplitudes_shr, amplitudes_shr_without_neon, neon::amplitudes_shr);

int32_t xcorr_profile_without_neon(const int16_t *bands, int16_t *d) {
    return AURVOX_WITHOUT_NEON(XCORR)::xcorr_profile(bands, d);
}
void xcorr_sums_without_neon(const int16_t *d, int16_t mean, int16_t *prev, int32_t *energy, int32_t *cross) {
    AURVOX_WITHOUT_NEON(XCORR)::xcorr_sums(d, mean, prev, energy, cross);
}
AURVOX_NEON_IFUNC(xcorr_profile, xcorr_profile_without_neon, neon::xcorr_profile);
AURVOX_NEON_IFUNC(xcorr_sums, xcorr_sums_without_neon, neon::xcorr_sums);

int32_t sum16_without_neon(const int16_t *p, int32_t n) { return AURVOX_WITHOUT_NEON(VECTOR)::sum16(p, n); }
void smooth3_symmetric_without_neon(const int16_t *in, int16_t *out, int32_t n, int16_t c0, int16_t c1) {
    AURVOX_WITHOUT_NEON(VECTOR)::smooth3_symmetric(in, out, n, c0, c1);
}
AURVOX_NEON_IFUNC(sum16, sum16_without_neon, neon::sum16);
AURVOX_NEON_IFUNC(smooth3_symmetric, smooth3_symmetric_without_neon, neon::smooth3_symmetric);

void group_bands_without_neon(int16_t *amp, int32_t spec_len) {
    AURVOX_WITHOUT_NEON(BANDS)::group_bands(amp, spec_len);
}
void smooth_bands_without_neon(AGC_State *st, const int16_t *smooth, int32_t n, int32_t af) {
    AURVOX_WITHOUT_NEON(BANDS)::smooth_bands(st, smooth, n, af);
}
void track_minimum_without_neon(AGC_State *st, int32_t n) { AURVOX_WITHOUT_NEON(BANDS)::track_minimum(st, n); }
int32_t speech_flags_without_neon(const int16_t *smth, const int16_t *floor, const int16_t *noise, int8_t *flags,
                                  int32_t n, int32_t tenth2, int32_t *noise_sum) {
    return AURVOX_WITHOUT_NEON(BANDS)::speech_flags(smth, floor, noise, flags, n, tenth2, noise_sum);
}
int32_t noise_estimate_without_neon(int16_t *noise, const int16_t *floor, const int16_t *smooth, const int8_t *flags,
                                    int32_t n, int16_t noise_scale) {
    return AURVOX_WITHOUT_NEON(BANDS)::noise_estimate(noise, floor, smooth, flags, n, noise_scale);
}
void noise_ratios_without_neon(AGC_State *st, const int16_t *band, int32_t n) {
    AURVOX_WITHOUT_NEON(BANDS)::noise_ratios(st, band, n);
}
AURVOX_NEON_IFUNC(group_bands, group_bands_without_neon, arch::group_bands_neon);
AURVOX_NEON_IFUNC(smooth_bands, smooth_bands_without_neon, arch::smooth_bands_state_neon);
AURVOX_NEON_IFUNC(track_minimum, track_minimum_without_neon, arch::track_minimum_neon);
AURVOX_NEON_IFUNC(speech_flags, speech_flags_without_neon, arch::speech_flags_neon);
AURVOX_NEON_IFUNC(noise_estimate, noise_estimate_without_neon, arch::noise_estimate_neon);
AURVOX_NEON_IFUNC(noise_ratios, noise_ratios_without_neon, arch::noise_ratios_state_neon);

int32_t window_stats_without_neon(int16_t *ana, const int16_t *w, int32_t n, int32_t *sum, int32_t *neg_sum,
                                  int32_t *neg_count, int32_t *hi, int32_t *lo) {
    return AURVOX_WITHOUT_NEON(WINDOW)::window_stats(ana, w, n, sum, neg_sum, neg_count, hi, lo);
}
AURVOX_NEON_IFUNC(window_stats, window_stats_without_neon, arch::window_stats_neon);

void band_weights_without_neon(int16_t *weight, const int16_t *ratio, int32_t bands, int32_t noise_weight) {
    AURVOX_WITHOUT_NEON(BAND_GAINS)::band_weights(weight, ratio, bands, noise_weight);
}
void band_gains_without_neon(const AGC_State *st, int32_t *spectrum, const int32_t *zone_bands, int16_t g) {
    AURVOX_WITHOUT_NEON(BAND_GAINS)::band_gains(st, spectrum, zone_bands, g);
}
AURVOX_NEON_IFUNC(band_weights, band_weights_without_neon, arch::band_weights_neon);
AURVOX_NEON_IFUNC(band_gains, band_gains_without_neon, arch::band_gains_neon);

void overlap_add_without_neon(int32_t *work, const int16_t *w, int32_t *tail, int32_t f) {
    AURVOX_WITHOUT_NEON(OVERLAP)::overlap_add(work, w, tail, f);
}
AURVOX_NEON_IFUNC(overlap_add, overlap_add_without_neon, arch::overlap_add_neon);

int32_t gain_ramp_without_neon(int32_t *frame, int32_t n, int32_t end, int32_t prev, int32_t inc) {
    return AURVOX_WITHOUT_NEON(TIME_GAIN)::gain_ramp(frame, n, end, prev, inc);
}
AURVOX_NEON_IFUNC(gain_ramp, gain_ramp_without_neon, arch::time_gain_neon);

void limit_samples_without_neon(const int32_t *in, int16_t *out, int32_t n, int32_t sigma32, int32_t d,
                                uint32_t below, uint32_t span) {
    AURVOX_WITHOUT_NEON(LIMITER)::limit_samples(in, out, n, sigma32, d, below, span);
}
AURVOX_NEON_IFUNC(limit_samples, limit_samples_without_neon, arch::limit_neon);

uint32_t or_magnitudes32_without_neon(const int32_t *x, int n) {
    return AURVOX_WITHOUT_NEON(TRANSFORM)::or_magnitudes32(x, n);
}
AURVOX_NEON_IFUNC(or_magnitudes32, or_magnitudes32_without_neon, arch::or_magnitudes32_neon);

int peak_norm16_without_neon(const int16_t *x, int n) { return AURVOX_WITHOUT_NEON(TRANSFORM)::peak_norm16(x, n); }
AURVOX_NEON_IFUNC(peak_norm16, peak_norm16_without_neon, arch::peak_norm16_neon);

#undef AURVOX_WITHOUT_NEON

}  // namespace aurvox::arm

#endif
