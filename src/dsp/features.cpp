// Spectral features of one frame: bin amplitudes and frame power, the
// inter-frame correlation of band-difference profiles, and the frame-wide
// and per-band smoothing factors.
//
// "Plain" arithmetic wraps in 32 bits; a 16 x 16 product takes the low 16
// bits of each operand as signed values (mul16).

#include "aurvox_agc_dsp.h"
#include "math/fixed_point.h"
#include "dsp/stages_internal.h"
#include "math/kernels_internal.h"
#include "dsp/features_portable.h"

using namespace aurvox;

extern "C" {

// amp[i] ~ |X_i| * 2^-(shift + 4); returns 10 log10 of the summed bin power
// with the block scaling removed, dB in Q11. An empty or silent spectrum
// gives -204800.
int32_t AGC_GetFFTAmplitude(const int32_t *spectrum, int16_t *amp, int32_t n, int16_t shift) {
    int64_t acc = 0;
    const int16_t k = wrap16(shift + 2);
    if (k >= 0) {
        acc = form::amplitudes_shr(spectrum, amp, n, min32(k, 31));
    } else {
        portable::amplitudes<true>(spectrum, amp, n, -k, &acc);
    }
    const int32_t x = wrap32(acc >> 8);
    const int16_t q = wrap16(2 * shift - 9);
    return mul_w(10, log10_q11(x, q));
}

// Smoothed magnitude of the normalised correlation between this frame's
// mean-removed band-difference profile (bands 7..63) and the previous one's.
void AGC_GetXcorrCoe(const int16_t *bands, AGC_State *st) {
    int16_t d[AGC_XCORR_LEN];
    const int32_t sum = form::xcorr_profile(bands, d);
    const int16_t mean = wrap16(divide_q(sum, AGC_XCORR_LEN, 0));
    int32_t energy = 0, cross = 0;
    form::xcorr_sums(d, mean, st->asXcorrDiffPrev, &energy, &cross);
    const int32_t energy_prev = st->iXcorrEnergyPrev;
    st->iXcorrEnergyPrev = energy;

    // sqrt(Ep * E) from the normalised 64-bit product: exact for an odd
    // normalisation count, 1/sqrt(2) of it for an even one.
    const int64_t prod = int64_t{energy_prev} * energy;
    const int n = Aurvox_AGC_norm_ll(prod);
    const int32_t x = n >= 32 ? shl_sat(wrap32(prod), n - 32)
                              : wrap32(static_cast<int64_t>(static_cast<uint64_t>(prod) << n) >> 32);
    const int32_t den = asr(sqrt32x32(x), n >> 1);
    int32_t c = 0;
    if (den != 0) {
        const int32_t q = divide_q(cross, den, 15);
        c = q < 0 ? neg_w(q) : q;
    }
    // 0.8 old + 0.2 new, the new weight as twice 0.1 (3277).
    constexpr int32_t kOld = q_round<15>("0.8"), kTenth = q_round<15>("0.1");  // 26214, 3277
    st->iXcorrCoe = add_w(mul_w(kOld, st->iXcorrCoe), mul_w(2 * kTenth, c)) >> 15;
}

// Frame smoothing factor in Q15: 0.7 old + 0.3 / (1 + (prev/cur - 1)^2).
int16_t AGC_GetAlpha_c(int32_t prev, int32_t cur, int16_t alphaPrev) {
    int32_t raw = 32767;
    if (cur > 0) {
        const int32_t q = divide_q(prev, cur, 26);                // prev/cur, Q26
        const int16_t t = round_hi(q);                                         // Q10, rounded
        const auto d = static_cast<int16_t>(sub_sat(shl_w(t, 16), 1 << 26) >> 16);  // ratio - 1, Q10
        const int32_t den = add_sat(mul2_sat(d, d), 2097152);                   // 1 + (r-1)^2, Q21
        raw = divide_q(2097152, den, 15);
    }
    const int16_t a = sat16(raw);
    constexpr int32_t kOld = q_round<15>("0.7"), kNewHalf = q_round<15>("0.15");  // 22938, 4915
    const int32_t y = add_w(mul16(kOld, alphaPrev), 2 * mul16(kNewHalf, a));
    return round_hi(shl_sat(y, 1));
}

// Per-band factor scale * b^2 / ((a - b)^2 + b^2), Q15.
int16_t AGC_GetAlpha(int16_t a, int16_t b, int32_t scale) { return band_alpha(a, b, scale); }

}  // extern "C"
