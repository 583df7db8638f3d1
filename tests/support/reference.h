// The plain forms of the kernels and stage loops, written with 64-bit
// intermediates and explicit clamps exactly as the arithmetic is defined.
// The library's own forms are rewritten for the target (32-bit products,
// saturating instructions, hoisted work); the tests hold them to these,
// bit for bit, over exhaustive and large seeded argument sets.
#pragma once

#include <cstdint>

#include "aurvox_agc_dsp.h"

namespace ref {

constexpr int32_t kMax32 = 2147483647;
constexpr int32_t kMin32 = -2147483647 - 1;

constexpr int32_t sat32(int64_t v) { return v > kMax32 ? kMax32 : (v < kMin32 ? kMin32 : static_cast<int32_t>(v)); }
constexpr int16_t sat16(int64_t v) { return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v)); }
// Keeps the low 32 bits, so 2147483648 becomes -2147483648; sat32 would give 2147483647.
constexpr int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint64_t>(v)); }
constexpr int16_t wrap16(int64_t v) { return static_cast<int16_t>(static_cast<uint64_t>(v)); }

// Counts the left shifts x can take without losing its sign: 1 gives 30, -1 gives 31. Zero must
// return early, since doubling it would never end the loop.
constexpr int norm32(int32_t x) {
    if (x == 0) return 0;
    if (x == -1) return 31;
    int n = 0;
    int64_t v = x;
    while (v < (int64_t{1} << 30) && v >= -(int64_t{1} << 30)) {
        v *= 2;
        ++n;
    }
    return n;
}
// Exact while n is at most norm32(x), otherwise the limit on x's side: 3 has a norm of 29, so a
// shift by 30 gives kMax32. n must not be negative.
constexpr int32_t shl_sat(int32_t x, int n) {
    if (x == 0) return 0;
    if (n <= norm32(x)) return wrap32(int64_t{x} * (int64_t{1} << n));
    return x > 0 ? kMax32 : kMin32;
}
// C++ leaves a shift by 32 or more undefined, so those counts return the sign fill directly.
constexpr int32_t asr(int32_t x, int n) { return n >= 32 ? (x < 0 ? -1 : 0) : (x >> n); }
constexpr int32_t abs_sat(int32_t x) { return x == kMin32 ? kMax32 : (x < 0 ? -x : x); }

inline int32_t mpy32_r(int32_t a, int32_t b) {
    const int64_t p = int64_t{a} * b + (int64_t{1} << 30);
    // Only kMin32 times kMin32 reaches 2^62; every other rounded product fits after the shift.
    return p >= (int64_t{1} << 62) ? kMax32 : static_cast<int32_t>(p >> 31);
}

// Computes num / den in Qq: both are normalised, the reciprocal of den comes from a table and two
// correction steps, and the shifts are undone at the end.
inline int32_t divide_q(int32_t num, int32_t den, int16_t q) {
    const int kn = norm32(num);
    const int kd = norm32(den);
    const int32_t nn = wrap32(int64_t{num} << kn);
    const int32_t dn = wrap32(int64_t{den} << kd);
    const int64_t an = abs_sat(nn);
    const int64_t ad = abs_sat(dn);
    int64_t y = Aurvox_AGC_tab_invQ30[(ad >> 23) & 127];
    // An exact reciprocal makes ad * y equal 2^61. Shifted by 23 that is 2^38, a multiple of 2^32,
    // so wrap32 removes it and leaves just the signed error. The next line divides by the same
    // 2^38 (32 + 6 bits); the second pass does this with 2^37.
    int64_t err = wrap32((ad * y) >> 23);
    y = sat32(y - (((err * y) >> 32) >> 6));
    err = wrap32((ad * y) >> 24);
    y = sat32(y - (((err * y) >> 32) >> 5));
    const int64_t p = an * y;
    int32_t quot = p >= (int64_t{1} << 62) ? kMax32 : static_cast<int32_t>(p >> 31);
    if ((nn < 0) != (dn < 0)) quot = wrap32(-int64_t{quot});
    // quot is the normalised ratio in Q30. For num 1, den 2 and q 15, kn is 30 and kd is 29, so s
    // is -16 and a ratio of one becomes 16384, which is 0.5 in Q15.
    const int16_t s = wrap16(q - 30 + kd - kn);
    return s <= 0 ? asr(quot, -s) : shl_sat(quot, s);
}

inline int32_t sqrt32x32(int32_t x) {
    if (x <= 0) return 0;
    // The shift is made even because the root has to be shifted back by half of it. xn is then at
    // least 2^29, so i runs from 32 to 127.
    const int k = norm32(x) & ~1;
    const int32_t xn = wrap32(int64_t{x} << k);
    const int32_t i = xn >> 24;
    const int32_t s0 = Aurvox_AGC_sqrt_table[2 * i];
    const int32_t c = Aurvox_AGC_sqrt_table[2 * i + 1];
    // Each step adds c times the remaining error xn - s * s, with values read as Q31 fractions. An
    // input of 2^29 (0.25) therefore gives about 2^30 (0.5).
    const int32_t s1 = sat32(int64_t{s0} + mpy32_r(c, sat32(int64_t{xn} - mpy32_r(s0, s0))));
    const int32_t s2 = sat32(int64_t{s1} + mpy32_r(c, sat32(int64_t{xn} - mpy32_r(s1, s1))));
    return s2 >> (k / 2);
}

// One bin of the amplitude stage: amplitude for the block shift k = shift + 2.
inline int16_t bin_amplitude(int32_t re, int32_t im, int16_t k, int32_t *power) {
    const int32_t r = sat32(int64_t{re} + 32768) >> 16;
    const int32_t m = sat32(int64_t{im} + 32768) >> 16;
    const int32_t p = sat32(int64_t{sat32(2 * int64_t{r} * r)} + sat32(2 * int64_t{m} * m));
    *power = p;
    // Halving the power before the root scales the amplitude by 1/sqrt(2); the factor 23171, about
    // sqrt(2) in Q14, undoes that on the next line.
    const int32_t s = sqrt32x32(p >> 1);
    const int32_t t = int32_t{static_cast<int16_t>(sat32(int64_t{s} + 32768) >> 16)} * 23171;
    const int32_t v = k >= 0 ? asr(t, k) : shl_sat(t, -k);
    return sat16(v);
}

// Weights scale by b^2 / ((a - b)^2 + b^2): equal nonzero inputs give about scale itself, and b =
// 0 gives 0, even when a is 0 too, because a zero numerator stays zero in divide_q.
inline int16_t get_alpha(int16_t a, int16_t b, int32_t scale) {
    const int32_t num = sat32(2 * int64_t{b} * b);
    const int32_t diff = wrap16(a - b);
    const int32_t den = wrap32(int64_t{sat32(2 * int64_t{diff} * diff)} + num);
    const int32_t q = divide_q(num, den, 15);
    return sat16((int64_t{q} * scale + 16384) >> 15);
}

// Filters with 2 * half + 1 coefficients and copies half samples unchanged at both ends. A win of
// 5 or 4 gives half 2, so both read five coefficients. in and out must be separate buffers, as
// later sums read earlier inputs again.
inline void slide_smooth(const int16_t *in, int16_t *out, int32_t n, const int16_t *coef, int32_t win) {
    int32_t half = wrap16(win) >> 1;
    if (half < 0) half = 0;
    for (int32_t i = 0; i < half && i < n; ++i) out[i] = in[i];
    for (int32_t i = half; i < n - half; ++i) {
        int32_t acc = 0;
        // The sum is saturated after each term, so the order of the terms can change the result.
        for (int32_t k = 0; k <= 2 * half; ++k) acc = sat32(int64_t{acc} + sat32(2 * (int64_t{coef[k]} * in[i - half + k])));
        out[i] = static_cast<int16_t>(sat32(int64_t{acc} + 32768) >> 16);
    }
    for (int32_t i = n - half < 0 ? 0 : n - half; i < n; ++i) out[i] = in[i];
}

inline void hpf(const int16_t *in, int16_t *out, const int16_t *a, const int16_t *b, int16_t *xMem, int32_t *yMem,
                int32_t n) {
    int32_t x1 = xMem[0], x2 = xMem[1];
    int32_t y1 = yMem[0], y2 = yMem[1];
    // Just the low 16 bits of a positive n count: 65536 filters nothing.
    const uint32_t count = n <= 0 ? 0u : (static_cast<uint32_t>(n) & 0xffffu);
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t x0 = in[i];
        // The x terms are raised by 16 bits to line up with the finer y history, and 2048 rounds
        // the shift by 12. With b[0] = 2048 and the other terms zero, x0 = 100 gives y0 = 3276800
        // and an output of 100. The a terms are added, and a[0] is not read.
        const int64_t s = (int64_t{b[0]} * x0 + int64_t{b[1]} * x1 + int64_t{b[2]} * x2) * 65536 +
                          int64_t{a[1]} * y1 + int64_t{a[2]} * y2 + 2048;
        const int32_t y0 = wrap32(s >> 12);
        out[i] = static_cast<int16_t>(sat32(int64_t{shl_sat(y0, 1)} + 32768) >> 16);
        x2 = x1;
        x1 = x0;
        y2 = y1;
        y1 = y0;
    }
    // Index 0 holds the newest sample in both memories, so a stream split over several calls
    // continues without a break.
    xMem[0] = static_cast<int16_t>(x1);
    xMem[1] = static_cast<int16_t>(x2);
    yMem[0] = y1;
    yMem[1] = y2;
}

// Q10 factor applied to one spectrum word, the product limited to +-2^41.
inline int32_t apply_factor(int32_t word, int16_t factor) {
    int64_t p = int64_t{word} * factor;
    const int64_t lim = int64_t{1} << 41;
    // These are the widest limits that fit 32 bits after the shift by 10: 2^41 - 1 becomes
    // 2147483647 and -2^41 becomes -2147483648.
    p = p > lim - 1 ? lim - 1 : (p < -lim ? -lim : p);
    return static_cast<int32_t>(p >> 10);
}

inline void log2_parts(int32_t x, int16_t *exponent, int16_t *fraction) {
    const int k = norm32(x);
    const int32_t xn = wrap32(int64_t{x} << k);
    if (xn <= 0) {
        *exponent = 0;
        *fraction = 0;
        return;
    }
    // A normalised xn has 32 to 63 in its top bits, so i is 0 to 31. The next 15 bits, r,
    // interpolate inside that table step.
    const int32_t i = (xn >> 25) - 32;
    const int32_t r = (xn >> 10) & 32767;
    const int32_t slope = Aurvox_AGC_Log2Tab[2 * i];
    const int32_t base = Aurvox_AGC_Log2Tab[2 * i + 1];
    const int32_t v = sat32(int64_t{base} * 65536 - sat32(2 * (int64_t{slope} * r)));
    *exponent = static_cast<int16_t>(30 - k);
    *fraction = static_cast<int16_t>(v >> 16);
}

inline int16_t log10_q11(int32_t x, int16_t q) {
    if (x <= 0) return -20480;
    int16_t exponent = 0, fraction = 0;
    log2_parts(x, &exponent, &fraction);
    // l is log2(x / 2^q) in Q13, and 2466 is log10(2) in Q13. For exponent - q = 15 and a zero
    // fraction, l is 122880 and the result 9247, or 4.515 in Q11.
    const int32_t l = wrap32(int64_t{shl_sat(exponent - q, 13)} + (fraction >> 2));
    return wrap16(wrap32(2 * int64_t{wrap32(int64_t{l} * 2466)}) >> 16);
}

// The whole amplitude stage: amplitudes and the frame power level.
inline int32_t fft_amplitude(const int32_t *spectrum, int16_t *amp, int32_t n, int16_t shift) {
    int64_t acc = 0;
    const int16_t k = wrap16(shift + 2);
    for (int32_t i = 0; i < n; ++i) {
        int32_t p = 0;
        amp[i] = bin_amplitude(spectrum[2 * i], spectrum[2 * i + 1], k, &p);
        acc += p;
    }
    // The shift is counted twice because power grows with the square of the amplitude.
    return wrap32(int64_t{10} * log10_q11(wrap32(acc >> 8), wrap16(2 * shift - 9)));
}

inline void add_window(int16_t *data, const int16_t *window, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        // Drops 13 bits, then rounds the last one half up, so the window is Q14: 3 times 8192
        // gives t = 3 and a result of 2.
        const int32_t t = (int32_t{data[i]} * window[i]) >> 13;
        data[i] = sat16((t >> 1) + (t & 1));
    }
}

inline void add_window_in32(int32_t *data, const int16_t *window, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        // Unlike the 16-bit form, the product wraps to 32 bits before the shift and nothing is
        // saturated.
        const int32_t t = wrap32(int64_t{data[i]} * window[i]) >> 13;
        data[i] = (t >> 1) + (t & 1);
    }
}

// Soft limiter: min(x, line) above 0, max(x, line) below.
inline int16_t limit(int32_t x, int16_t slope, int16_t offset) {
    const int64_t sigma = slope;
    // With slope 8192 (0.5 in Q14) and offset -5000, d is -10000. x = 30000 meets the line at
    // 25000 and is lowered to it; x = 10000 lies below its line value of 15000 and passes
    // unchanged.
    const int32_t d = wrap16(2 * offset);
    if (x > 0) {
        const int32_t line = sat32(((sigma * x) >> 14) - d);
        return sat16(line < x ? line : x);
    }
    if (x < 0) {
        const int32_t line = sat32(((sigma * x) >> 14) + d);
        return sat16(line > x ? line : x);
    }
    return 0;
}

// Envelope tracking, with one branch per sample as the rule reads.
inline void envelop_trace(AGC_State *st, const int16_t *ana) {
    int32_t pos_sum = 0, neg_sum = 0;
    int16_t pos_cnt = 0, neg_cnt = 0;
    int32_t pos_max = 0, neg_min = 0;
    for (int32_t i = 0; i < st->sAnaLen; ++i) {
        const int32_t x = ana[i];
        if (x >= 0) {
            ++pos_cnt;
            pos_sum += x;
            pos_max = x > pos_max ? x : pos_max;
        } else {
            ++neg_cnt;
            neg_sum += x;
            neg_min = x < neg_min ? x : neg_min;
        }
    }
    // Means are in Q15. Zero samples count as positive, so either side can be empty, and the count
    // test keeps the divisor from being zero.
    const int32_t mp = pos_cnt > 0 ? divide_q(pos_sum, pos_cnt, 15) : 0;
    const int32_t mn = neg_cnt > 0 ? divide_q(-neg_sum, neg_cnt, 15) : 0;
    const int32_t neg_peak = neg_min == -32768 ? 32767 : -neg_min;
    const int32_t pk = pos_max > neg_peak ? pos_max : neg_peak;
    const int32_t mean = mp > mn ? mp : mn;
    // Ten times a Q11 log10 equals 20 * log10 in Q10, so levels are in 1/1024 dB and -102400
    // stands for -100 dB.
    const int32_t m = mean <= 0 ? -102400 : 10 * log10_q11(mean, 30);
    const int32_t p = pk <= 0 ? -102400 : 10 * log10_q11(pk, 15);
    const int32_t dm = sat32(int64_t{m} - st->iMeanLevelPrev);
    const int32_t dp = sat32(int64_t{p} - st->iEnvelopePrev);
    int32_t e;
    if (dm > 0) {
        // While the mean rises, the envelope climbs by at most 15 * dm: dm = 100 and dp = 4000 add
        // 1500. Otherwise a peak over 1 dB above the envelope is approached by half of dp, and any
        // lower peak is taken at once.
        e = 15 * int64_t{dm} < dp ? sat32(int64_t{st->iEnvelope} + 15 * int64_t{dm}) : p;
    } else {
        e = sat32(int64_t{st->iEnvelope} + 1024) < p ? sat32(int64_t{st->iEnvelope} + (dp >> 1)) : p;
    }
    st->iEnvelope = e;
    st->iEnvelopePrev = e;
    st->iMeanLevelPrev = m;
}

// Synthesis window, then overlap-add with the kept tail (16-bit output).
inline void frame_overlap(int32_t *work, AGC_State *st, int32_t outSel) {
    add_window_in32(work, st->cSampleRate == 0 ? Aurvox_AGC_sWinCoefTab_8K : Aurvox_AGC_sWinCoefTab_16K, st->sAnaLen);
    // A nonzero outSel stops after the window and leaves the kept tail untouched.
    if (outSel != 0 || st->sHistLen <= 0) return;
    for (int32_t i = 0; i < st->sHistLen; ++i) work[i] = sat32(int64_t{work[i]} + st->aiOlaTail[i]);
    // The new tail is already windowed. work must hold sFrameLen + sHistLen words.
    for (int32_t i = 0; i < st->sHistLen; ++i) st->aiOlaTail[i] = work[st->sFrameLen + i];
}

// The per-sample ramp of the time-domain gain from prev by inc (Q5) per
// sample, then the rest of the frame at the last factor; returns that factor.
inline int32_t gain_ramp(int32_t *frame, int32_t n, int32_t total, int32_t prev, int32_t inc) {
    int32_t gain = prev;
    for (int32_t i = 0; i < n; ++i) {
        // Each gain is derived from prev, not from the gain before it, so the bits lost in the
        // shift do not add up: inc = 16 adds 0, 1, 1, 2. With n = 0 the whole frame uses prev.
        gain = wrap32(int64_t{prev} + (wrap32(int64_t{i + 1} * inc) >> 5));
        frame[i] = wrap32((int64_t{gain} * frame[i]) >> 10);
    }
    for (int32_t i = n < 0 ? 0 : n; i < total; ++i) frame[i] = wrap32((int64_t{gain} * frame[i]) >> 10);
    return gain;
}

}  // namespace ref
