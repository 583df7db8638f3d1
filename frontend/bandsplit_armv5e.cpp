// The decimator at 32 kHz and the interpolator on ARMv5E.
//
// The interpolator: the portable form multiplies 32-bit samples
// (one MLA and one load per product); while every sample is within
// kNarrowLimit the samples fit 16 bits, so here they are packed two to a
// word, and a word of two taps meets a word of two samples in two 16 x 16
// multiply-accumulates, the halves chosen by the instruction: one load of
// samples and one of taps feed four products (two outputs side by side).
// Every partial sum is bounded by the whole sum's bound (the narrow limit's,
// inside 32 bits), so the order of the products changes nothing.
//
// The decimator at 32 kHz: the samples its branch takes are every other
// one, the low halves of the words of a word-aligned window, so a word load
// brings one and a 16 x 16 multiply-accumulate picks it out; four
// outputs side by side share each word of samples (their windows are one
// word apart) and each word of two taps. The portable form folds the pairs
// that share a tap (two loads, an add and a multiply for two products); here
// a product costs a little more than one instruction.
#include "bandsplit_armv5e.h"

#if defined(AURVOX_BANDSPLIT_ARMV5E)
#include <arm_acle.h>

#include <array>
#include <cstdint>

namespace aurvox::frontend::armv5e {

namespace {

constexpr int kBranch = 2 * kSplitTaps;
using Word = int32_t __attribute__((may_alias, aligned(4)));

// Branch 1 and branch 2 (M = 3) in the order of the samples they meet:
// t[j] multiplies e[i - 2K + 1 + j] (branch 1 takes the taps reversed).
struct Taps {
    alignas(4) std::array<int16_t, kBranch> b1{}, b2{};
};

constexpr Taps window_taps(const int16_t (&g)[kBranch]) {
    Taps t;
    for (int j = 0; j < kBranch; ++j) {
        t.b1[j] = g[kBranch - 1 - j];
        t.b2[j] = g[j];
    }
    return t;
}

constexpr Taps kTaps32k = window_taps(taps::kInterpolate32k);
constexpr Taps kTaps48k = window_taps(taps::kInterpolate48k);

// The taps' address, hidden from the optimiser: knowing the constant table
// it would split each word of two taps back into two constants built one
// instruction at a time, where one load brings both.
template <typename T>
inline const Word *opaque_words(const T *p) {
    const Word *w = reinterpret_cast<const Word *>(p);
    asm("" : "+r"(w));
    return w;
}

inline int32_t round_q15(int32_t acc) { return (acc + (1 << 14)) >> 15; }

// Outputs i .. i + 3 of branch 1 at 32 kHz over the 16-bit window x (word
// aligned): a_o = sum t[j] x[j + o]. Outputs 1 and 3 take the halves of the
// words one sample along, 2 and 3 are 0 and 1 one word along: each word of
// taps feeds eight products.
inline void branch_quad(const int16_t *t, const int16_t *x, int32_t (&a)[4]) {
    const Word *tw = opaque_words(t);
    const Word *xw = reinterpret_cast<const Word *>(x);
    int32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0, w0 = xw[0], w1 = xw[1];
#pragma GCC unroll 20
    for (int j = 0; j < kBranch / 2; ++j) {
        const int32_t tp = tw[j], w2 = xw[j + 2];
        s0 = __smlabb(tp, w0, s0);
        s0 = __smlatt(tp, w0, s0);
        s1 = __smlabt(tp, w0, s1);
        s1 = __smlatb(tp, w1, s1);
        s2 = __smlabb(tp, w1, s2);
        s2 = __smlatt(tp, w1, s2);
        s3 = __smlabt(tp, w1, s3);
        s3 = __smlatb(tp, w2, s3);
        w0 = w1;
        w1 = w2;
    }
    a[0] = s0, a[1] = s1, a[2] = s2, a[3] = s3;
}

// The same for both branches at once (M = 3): each word of samples loaded
// once for the eight products.
inline void both_pairs(const Taps &t, const int16_t *x, int32_t (&a)[4]) {
    const Word *t1 = opaque_words(t.b1.data());
    const Word *t2 = opaque_words(t.b2.data());
    const Word *xw = reinterpret_cast<const Word *>(x);
    int32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0, w0 = xw[0];
#pragma GCC unroll 20
    for (int j = 0; j < kBranch / 2; ++j) {
        const int32_t p = t1[j], q = t2[j], w1 = xw[j + 1];
        s0 = __smlabb(p, w0, s0);
        s0 = __smlatt(p, w0, s0);
        s1 = __smlabt(p, w0, s1);
        s1 = __smlatb(p, w1, s1);
        s2 = __smlabb(q, w0, s2);
        s2 = __smlatt(q, w0, s2);
        s3 = __smlabt(q, w0, s3);
        s3 = __smlatb(q, w1, s3);
        w0 = w1;
    }
    a[0] = s0, a[1] = s1, a[2] = s2, a[3] = s3;
}

// The decimation branch at 32 kHz, two taps a word (its k-th tap meets the
// k-th even sample of the window, newest[-79 + 2k]), and the centre tap.
struct alignas(4) Dec32k {
    std::array<int16_t, kBranch> t{};
};
constexpr Dec32k dec32k() {
    Dec32k d;
    for (int k = 0; k < kBranch; ++k) d.t[k] = taps::kDecimate32k[kBranch - 1 - k];
    return d;
}
constexpr Dec32k kDec32k = dec32k();

// The decimation filter at 48 kHz over a window of 120 samples
// (newest[-119] .. newest[0]): in each group of six samples the taps sit on
// samples 0, 1 (word 0), 3 (word 1, high half) and 4 (word 2, low half), two
// words of taps a group: P = (tap 0, tap 1), Q = (tap 4, tap 3). The centre
// is on sample 59.
struct alignas(4) Dec48k {
    std::array<int16_t, 4 * kBranch / 2> t{};  // P0, Q0, P1, Q1, ..., as halves
};
constexpr Dec48k dec48k() {
    // The whole filter in the window's order, as the portable form sums it.
    std::array<int16_t, 120> w{};
    for (int k = 0; k < kBranch; ++k) {
        w[119 - (1 + 3 * k)] = taps::kDecimate48k[k];
        w[119 - (2 + 3 * k)] = taps::kDecimate48k[kBranch - 1 - k];
    }
    Dec48k d;
    for (int g = 0; g < 20; ++g) {
        d.t[4 * g] = w[6 * g];
        d.t[4 * g + 1] = w[6 * g + 1];
        d.t[4 * g + 2] = w[6 * g + 4];
        d.t[4 * g + 3] = w[6 * g + 3];
    }
    return d;
}
constexpr Dec48k kDec48k = dec48k();
constexpr int32_t kCentre48k = 10923;
constexpr int32_t kCentre32k = 16384;

inline int16_t q15_to_sample(int32_t acc) {
    const int32_t v = (acc + (1 << 14)) >> 15;
    return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

inline int32_t branch_one(const int16_t *t, const int16_t *x) {
    int32_t s = 0;
    for (int j = 0; j < kBranch; ++j) s += t[j] * x[j];
    return s;
}

}  // namespace

namespace {

// Four outputs at 48 kHz from a word-aligned window x: outputs 0 and 2 start
// on a word, 1 and 3 half a word later (three samples on), so those take the
// other halves of the same words.
size_t decimate48k(const Word *x, int16_t *out, size_t n) {
    const Word *t = opaque_words(kDec48k.t.data());
    size_t i = 0;
    for (; i + 4 <= n; i += 4, x += 6) {
        int32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
#pragma GCC unroll 20
        for (int g = 0; g < 20; ++g) {
            const int32_t p = t[2 * g], q = t[2 * g + 1];
            const Word *w = x + 3 * g;
            const int32_t w0 = w[0], w1 = w[1], w2 = w[2], w3 = w[3];
            s0 = __smlabb(p, w0, s0);  // sample 0
            s0 = __smlatt(p, w0, s0);  // 1
            s0 = __smlatt(q, w1, s0);  // 3
            s0 = __smlabb(q, w2, s0);  // 4
            s1 = __smlabt(p, w1, s1);  // sample 3 + 0
            s1 = __smlatb(p, w2, s1);  // 3 + 1
            s1 = __smlatb(q, w3, s1);  // 3 + 3
            s1 = __smlabt(q, w3, s1);  // 3 + 4
            const int32_t w4 = w[4], w5 = w[5], w6 = w[6];
            s2 = __smlabb(p, w3, s2);  // 6 + ...
            s2 = __smlatt(p, w3, s2);
            s2 = __smlatt(q, w4, s2);
            s2 = __smlabb(q, w5, s2);
            s3 = __smlabt(p, w4, s3);  // 9 + ...
            s3 = __smlatb(p, w5, s3);
            s3 = __smlatb(q, w6, s3);
            s3 = __smlabt(q, w6, s3);
        }
        // The centre, sample 59 of each window.
        out[i] = q15_to_sample(s0 + kCentre48k * (x[29] >> 16));
        out[i + 1] = q15_to_sample(s1 + kCentre48k * static_cast<int16_t>(x[31]));
        out[i + 2] = q15_to_sample(s2 + kCentre48k * (x[32] >> 16));
        out[i + 3] = q15_to_sample(s3 + kCentre48k * static_cast<int16_t>(x[34]));
    }
    return i;
}

}  // namespace

size_t split_decimate_block(const BandSplit &s, const int16_t *newest, int16_t *out, size_t n) {
    if (s.m == 3) {
        const int16_t *start = newest - (6 * kSplitTaps - 1);
        if (reinterpret_cast<uintptr_t>(start) % 4 != 0) return 0;
        return decimate48k(reinterpret_cast<const Word *>(start), out, n);
    }
    const int16_t *start = newest - (4 * kSplitTaps - 1);
    if (reinterpret_cast<uintptr_t>(start) % 4 != 0) return 0;
    const Word *t = opaque_words(kDec32k.t.data());
    const Word *x = reinterpret_cast<const Word *>(start);
    size_t i = 0;
    for (; i + 4 <= n; i += 4, x += 4) {
        // Output o of the four at tap k takes the low half of word o + k.
        int32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0, w0 = x[0], w1 = x[1], w2 = x[2];
#pragma GCC unroll 20
        for (int p = 0; p < kBranch / 2; ++p) {
            const int32_t tp = t[p], w3 = x[2 * p + 3], w4 = x[2 * p + 4];
            s0 = __smlabb(tp, w0, s0);  // tap 2p
            s1 = __smlabb(tp, w1, s1);
            s2 = __smlabb(tp, w2, s2);
            s3 = __smlabb(tp, w3, s3);
            s0 = __smlatb(tp, w1, s0);  // tap 2p + 1
            s1 = __smlatb(tp, w2, s1);
            s2 = __smlatb(tp, w3, s2);
            s3 = __smlatb(tp, w4, s3);
            w0 = w2;
            w1 = w3;
            w2 = w4;
        }
        // The centre: the high half of word 19 + o (newest[-40] of output o).
        out[i] = q15_to_sample(s0 + kCentre32k * (x[19] >> 16));
        out[i + 1] = q15_to_sample(s1 + kCentre32k * (x[20] >> 16));
        out[i + 2] = q15_to_sample(s2 + kCentre32k * (x[21] >> 16));
        out[i + 3] = q15_to_sample(s3 + kCentre32k * (x[22] >> 16));
    }
    return i;
}

bool merge_interpolate_narrow(const BandSplit &s, const int32_t *e, int32_t *out, size_t n) {
    constexpr size_t kChunk = 160;
    const Taps &t = s.m == 2 ? kTaps32k : kTaps48k;
    const int32_t m = s.m;
    alignas(4) int16_t x16[kBranch - 1 + kChunk + 3];
    for (size_t done = 0; done < n; done += kChunk) {
        const size_t len = n - done < kChunk ? n - done : kChunk;
        // The chunk's window as 16-bit samples, checked on the way (one
        // unsigned comparison a sample): beyond kNarrowLimit, the 64-bit form.
        const int32_t *src = e + done - (kBranch - 1);
        const size_t total = kBranch - 1 + len;
        uint32_t bad = 0;
#pragma GCC unroll 4
        for (size_t j = 0; j < total; ++j) {
            bad |= static_cast<uint32_t>(static_cast<uint32_t>(src[j]) + kNarrowLimit > 2u * kNarrowLimit);
            x16[j] = static_cast<int16_t>(src[j]);
        }
        if (bad) return false;  // what was written is written again by the 64-bit form
        x16[total] = x16[total + 1] = 0;  // read (their products unused) by the last pass

        const int32_t *copy = e + done - kSplitTaps;  // out[M i] = e[i - K]
        int32_t *o = out + done * static_cast<size_t>(m);
        size_t i = 0;
        if (m == 2) {
            for (; i + 4 <= len; i += 4, o += 8) {
                int32_t a[4];
                branch_quad(t.b1.data(), x16 + i, a);
                for (int q = 0; q < 4; ++q) {
                    o[2 * q] = copy[i + q];
                    o[2 * q + 1] = round_q15(a[q]);
                }
            }
        } else {
            for (; i + 2 <= len; i += 2, o += 6) {
                int32_t a[4];
                both_pairs(t, x16 + i, a);
                o[0] = copy[i];
                o[1] = round_q15(a[0]);
                o[2] = round_q15(a[2]);
                o[3] = copy[i + 1];
                o[4] = round_q15(a[1]);
                o[5] = round_q15(a[3]);
            }
        }
        for (; i < len; ++i, o += m) {
            o[0] = copy[i];
            o[1] = round_q15(branch_one(t.b1.data(), x16 + i));
            if (m == 3) o[2] = round_q15(branch_one(t.b2.data(), x16 + i));
        }
    }
    return true;
}

}  // namespace aurvox::frontend::armv5e
#endif
