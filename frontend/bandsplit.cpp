#include "bandsplit.h"

#include "bandsplit_armv5e.h"
#include "bandsplit_sse2.h"

#include <limits>

namespace aurvox::frontend {

namespace {

constexpr BandSplit kSplit32k{32000, 2, kSplitTaps, 16384, taps::kDecimate32k, taps::kInterpolate32k};
constexpr BandSplit kSplit48k{48000, 3, kSplitTaps, 10923, taps::kDecimate48k, taps::kInterpolate48k};

constexpr int32_t kBranch = 2 * kSplitTaps;

// Q15 sum to a sample: rounded half up, saturated.
inline int16_t q15_to_sample(int32_t acc) {
    const int32_t v = (acc + (1 << 14)) >> 15;  // arithmetic shift: C++20
    return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

template <typename Acc>
inline int32_t q15_to_word(Acc acc) {
    if constexpr (sizeof(Acc) == 4) return (acc + (1 << 14)) >> 15;
    const int64_t v = (acc + (1 << 14)) >> 15;
    constexpr int64_t hi = std::numeric_limits<int32_t>::max(), lo = std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v > hi ? hi : v < lo ? lo : v);
}

}  // namespace

const BandSplit *band_split(uint32_t rate) {
    if (rate == 32000) return &kSplit32k;
    if (rate == 48000) return &kSplit48k;
    return nullptr;
}

namespace {

// Decimation by M of n samples: out[i] from newest + M i back to 2 K M - 1
// samples before it. The branches' samples are M apart, the taps shared by
// the two samples of each pair (the branch's symmetry at M = 2, branch 2
// being branch 1 reversed at M = 3).
template <int M>
void decimate(const BandSplit &s, const int16_t *newest, int16_t *out, size_t n) {
    constexpr int32_t kPairs = M == 2 ? kSplitTaps : kBranch;
    const int16_t *dec = s.dec;
    const int32_t centre = s.centre;
    size_t i = 0;
    // Two outputs at a time: each tap is loaded once for both, and the
    // samples of the second are those of the first one tap along.
    for (; i + 1 < n; i += 2, newest += 2 * M) {
        int32_t acc0 = centre * int32_t{newest[-kSplitTaps * M]};
        int32_t acc1 = centre * int32_t{newest[M - kSplitTaps * M]};
        const int16_t *a = newest - 1;                            // tap k: 1 + M k back
        const int16_t *b = newest - (M - 1) - M * (kBranch - 1);  // its partner, oldest first
#pragma GCC unroll 40
        for (int32_t k = 0; k < kPairs; ++k) {
            const int32_t t = dec[k];
            acc0 += t * (int32_t{a[-M * k]} + b[M * k]);
            acc1 += t * (int32_t{a[M - M * k]} + b[M + M * k]);
        }
        out[i] = q15_to_sample(acc0);
        out[i + 1] = q15_to_sample(acc1);
    }
    for (; i < n; ++i, newest += M) {
        int32_t acc = centre * int32_t{newest[-kSplitTaps * M]};
        const int16_t *a = newest - 1;
        const int16_t *b = newest - (M - 1) - M * (kBranch - 1);
#pragma GCC unroll 40
        for (int32_t k = 0; k < kPairs; ++k) acc += dec[k] * (int32_t{a[-M * k]} + b[M * k]);
        out[i] = q15_to_sample(acc);
    }
}

// Interpolation by M of n samples. Every branch sum stays inside 32 bits
// while |e| <= kNarrowLimit (the worst sum of |taps| is below 2^31 /
// kNarrowLimit, a test checks it), so a frame of such samples is summed in
// 32 bits, any other in 64: the same values either way.
template <int M, typename Acc>
void interpolate(const int16_t *g, const int32_t *e, int32_t *out, size_t n) {
    for (size_t i = 0; i < n; ++i, out += M) {
        const int32_t *x = e + i;  // x[0] newest, x[-(2K-1)] oldest
        out[0] = x[-kSplitTaps];
        if constexpr (M == 2) {
            // Branch 1 is symmetric: fold the samples that share a tap.
            Acc acc = 0;
            const int32_t *a = x, *b = x - (kBranch - 1);
#pragma GCC unroll 20
            for (int32_t k = 0; k < kSplitTaps; ++k) acc += g[k] * (Acc{a[-k]} + b[k]);
            out[1] = q15_to_word(acc);
        } else {
            // Branch 2 is branch 1 reversed: one pass over the samples feeds both.
            Acc a1 = 0, a2 = 0;
#pragma GCC unroll 40
            for (int32_t k = 0; k < kBranch; ++k) {
                const Acc v = x[-k];
                a1 += g[k] * v;
                a2 += g[kBranch - 1 - k] * v;
            }
            out[1] = q15_to_word(a1);
            out[2] = q15_to_word(a2);
        }
    }
}

}  // namespace

int16_t split_decimate(const BandSplit &s, const int16_t *newest) {
    int16_t d;
    split_decimate_block(s, newest, &d, 1);
    return d;
}

void split_decimate_block_portable(const BandSplit &s, const int16_t *newest, int16_t *out, size_t n) {
    if (s.m == 2) {
        decimate<2>(s, newest, out, n);
    } else {
        decimate<3>(s, newest, out, n);
    }
}

static void merge_interpolate_wide(const BandSplit &s, const int32_t *e, int32_t *out, size_t n) {
    s.m == 2 ? interpolate<2, int64_t>(s.interp, e, out, n) : interpolate<3, int64_t>(s.interp, e, out, n);
}

void merge_interpolate_portable(const BandSplit &s, const int32_t *e, int32_t *out, size_t n) {
    bool narrow = true;
    for (const int32_t *p = e - (kBranch - 1); p < e + n; ++p) narrow = narrow && *p <= kNarrowLimit && *p >= -kNarrowLimit;
    if (!narrow) {
        merge_interpolate_wide(s, e, out, n);
    } else if (s.m == 2) {
        interpolate<2, int32_t>(s.interp, e, out, n);
    } else {
        interpolate<3, int32_t>(s.interp, e, out, n);
    }
}

// Which form runs where: SSE2 on x86 (every x86-64 has it), ARMv5E's 16-bit
// multiply-accumulates for the interpolator and the decimator on 32-bit little-endian ARM, the
// portable forms elsewhere.
void split_decimate_block(const BandSplit &s, const int16_t *newest, int16_t *out, size_t n) {
#if defined(__SSE2__)
    sse2::split_decimate_block(s, newest, out, n);
#elif defined(AURVOX_BANDSPLIT_ARMV5E)
    // At 48 kHz every other output's window starts on a word: one output
    // here first if this one's does not.
    size_t done = 0;
    if (s.m == 3 && n > 0 && reinterpret_cast<uintptr_t>(newest - (6 * kSplitTaps - 1)) % 4 != 0) {
        split_decimate_block_portable(s, newest, out, 1);
        done = 1;
    }
    done += armv5e::split_decimate_block(s, newest + s.m * static_cast<int32_t>(done), out + done, n - done);
    split_decimate_block_portable(s, newest + s.m * static_cast<int32_t>(done), out + done, n - done);
#else
    split_decimate_block_portable(s, newest, out, n);
#endif
}

void merge_interpolate(const BandSplit &s, const int32_t *e, int32_t *out, size_t n) {
#if defined(__SSE2__)
    if (sse2::merge_interpolate_narrow(s, e, out, n)) return;
    merge_interpolate_wide(s, e, out, n);
#elif defined(AURVOX_BANDSPLIT_ARMV5E)
    if (armv5e::merge_interpolate_narrow(s, e, out, n)) return;
    merge_interpolate_wide(s, e, out, n);
#else
    merge_interpolate_portable(s, e, out, n);
#endif
}

}  // namespace aurvox::frontend
