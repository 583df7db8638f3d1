// The frequency gain's steps (freq_gain.cpp), portable forms, and the names
// the stage calls, bound to the forms the architecture's map chooses
// (src/arch/arm/map.h, src/arch/x86/map.h): the bin step, and the band loops.
#pragma once

#include <cstdint>

#include "arch/map.h"
#include "aurvox_agc_dsp.h"
#include "dsp/rise_hold.h"
#include "math/fixed_point.h"
#include "math/kernels_internal.h"

namespace aurvox::portable {

// (word * factor) >> 10 with the product limited to -2^41 .. 2^41 - 1, so
// that the result saturates at the 32-bit limits. The limit holds exactly
// when the product's upper word lies in -2^9 .. 2^9 - 1; then the result is
// its bits 10..41.
inline int32_t apply_q10(int32_t word, int16_t factor) {
    const int64_t p = int64_t{word} * factor;
    const auto hi = static_cast<int32_t>(p >> 32);
    if (static_cast<uint32_t>(hi) + 512u < 1024u) return static_cast<int32_t>(p >> 10);
    return hi < 0 ? kMin32 : kMax32;
}

// apply_q10 on both words of a bin. The limit holds exactly when bits 31..41
// of the result, r >> 22, equal the upper word (bits 32..41 are then its sign
// extension): one compare a word, both tested before either is stored.
inline void apply_q10_bin(int32_t *bin, int16_t factor) {
    const int64_t p0 = int64_t{bin[0]} * factor, p1 = int64_t{bin[1]} * factor;
    const auto r0 = static_cast<int32_t>(p0 >> 10), r1 = static_cast<int32_t>(p1 >> 10);
    if ((r0 >> 22) == static_cast<int32_t>(p0 >> 32) && (r1 >> 22) == static_cast<int32_t>(p1 >> 32)) {
        bin[0] = r0;
        bin[1] = r1;
        return;
    }
    bin[0] = apply_q10(bin[0], factor);
    bin[1] = apply_q10(bin[1], factor);
}

}  // namespace aurvox::portable

#include AURVOX_FORM_HEADER(freq_gain, AURVOX_FORM_FREQ_GAIN)
namespace aurvox::form { using AURVOX_FORM_NAMESPACE(AURVOX_FORM_FREQ_GAIN)::apply_q10_bin; }

// The band loops of the stage, in lanes on some architectures
// (AURVOX_FORM_BAND_GAINS): the band weights' update and the band gains
// applied to their bins. Their portable forms are below; the lane forms take
// the out-of-line ones, declared after them, for their tails and as their
// reference.
namespace aurvox::portable {

// Factor of one band, Q10: the noise part r passes at unity, the speech
// part takes G, then the band weight.
inline int16_t band_factor(int32_t r, int32_t g, int32_t w) {
    const int32_t gb = r + (mul_w(g, 1024 - r) >> 10);
    return wrap16(mul_w(gb, w) >> 10);
}

// The band weights' update over bands entries, Q10: weight = 0.3 target +
// 0.7 weight with target = 1024 - (noise_weight ratio) >> 10, each product
// shifted on its own, the sum wrapped to 16 bits; noise_weight is a 16-bit
// value (the record's).
inline void band_weights(int16_t *weight, const int16_t *ratio, int32_t bands, int32_t noise_weight) {
    const int32_t k_new = in_register(q_round<10>("0.3")), k_old = in_register(q_round<10>("0.7"));  // 307, 717
    for (int32_t b = 0; b < bands; ++b) {
        const int32_t r = ratio[b];
        const int32_t target = 1024 - (mul_w(noise_weight, r) >> 10);
        weight[b] = wrap16((mul_w(k_new, target) >> 10) + (mul_w(k_old, weight[b]) >> 10));
    }
}

// One zone of `count` bands of kBins bins each, from `band` and its first bin.
template <int kBins, bool kWeighted>
inline void apply_zone(const AGC_State &st, int32_t *words, int32_t band, int32_t count, int16_t g) {
    for (int32_t i = 0; i < count; ++i, ++band, words += 2 * kBins) {
        const int16_t fac = band_factor(st.asBandNoiseRatio[band], g, kWeighted ? st.asBandWeight[band] : 1024);
#pragma GCC unroll 4
        for (int k = 0; k < 2 * kBins; k += 2) form::apply_q10_bin(words + k, fac);
    }
}

// The three zones: 1, 2 and 4 bins per band (inlined into the stage's one
// call, the loops' constants kept in registers).
template <bool kWeighted>
[[gnu::always_inline]] inline void apply_zones(const AGC_State &st, int32_t *spectrum, const int32_t *zone_bands, int16_t g) {
    apply_zone<1, kWeighted>(st, spectrum, 0, zone_bands[0], g);
    apply_zone<2, kWeighted>(st, spectrum + 2 * zone_bands[0], zone_bands[0], zone_bands[1], g);
    apply_zone<4, kWeighted>(st, spectrum + 2 * (zone_bands[0] + 2 * zone_bands[1]), zone_bands[0] + zone_bands[1],
                             zone_bands[2], g);
}

// The band factors of the instance's ratios and weights (weighted where the
// instance says so) for the Q10 gain g, applied to the bins of
// zone_bands[0..2] bands of 1, 2 and 4 bins, all below the Nyquist bin; each
// bin through the bin step (form::apply_q10_bin).
[[gnu::always_inline]] inline void band_gains(const AGC_State *st, int32_t *spectrum, const int32_t *zone_bands, int16_t g) {
    if (band_weighting_on(st)) {
        apply_zones<true>(*st, spectrum, zone_bands, g);
    } else {
        apply_zones<false>(*st, spectrum, zone_bands, g);
    }
}

}  // namespace aurvox::portable

namespace aurvox {

// The portable loops out of line (freq_gain.cpp), on every build: the lane
// forms' tails and reference: portable::band_weights.
void band_weights_portable(int16_t *weight, const int16_t *ratio, int32_t bands, int32_t noise_weight);

// The bands' Q10 factors (portable::band_factor), weight 1024 for every band
// where weight is null.
void band_factor_row_portable(int16_t *fac, const int16_t *ratio, const int16_t *weight, int32_t bands, int16_t g);

// The factors fac (one per band) applied to the bins of n1 bands of one bin,
// n2 of two and n4 of four (two words a bin), in that order, each word w
// becoming sat32((w f) >> 10) (portable::apply_q10_bin).
void band_factors_portable(int32_t *spectrum, const int16_t *fac, int32_t n1, int32_t n2, int32_t n4);

}  // namespace aurvox

#include AURVOX_FORM_HEADER(freq_gain, AURVOX_FORM_BAND_GAINS)
namespace aurvox::form {
using AURVOX_FORM_NAMESPACE(AURVOX_FORM_BAND_GAINS)::band_gains;
using AURVOX_FORM_NAMESPACE(AURVOX_FORM_BAND_GAINS)::band_weights;
}  // namespace aurvox::form
