#include "bandsplit.h"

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

inline int32_t q15_to_word(int64_t acc) {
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

int16_t split_decimate(const BandSplit &s, const int16_t *newest) {
    const int16_t *dec = s.dec;
    int32_t acc = s.centre * int32_t{newest[-s.delay()]};
    if (s.m == 2) {
        // Branch 1 is symmetric: the samples 1 + 2k and 1 + 2(2K - 1 - k) back
        // share a tap. Pair sums are 17 bits, their products 32.
        const int16_t *a = newest - 1, *b = newest - 1 - 2 * (kBranch - 1);
        for (int32_t k = 0; k < kSplitTaps; ++k, a -= 2, b += 2) acc += dec[k] * (int32_t{*a} + *b);
    } else {
        // Branch 2 is branch 1 reversed: tap k serves the sample 1 + 3k back
        // and the sample 2 + 3(2K - 1 - k) back.
        const int16_t *a = newest - 1, *b = newest - 2 - 3 * (kBranch - 1);
        for (int32_t k = 0; k < kBranch; ++k, a -= 3, b += 3) acc += dec[k] * (int32_t{*a} + *b);
    }
    return q15_to_sample(acc);
}

void merge_interpolate(const BandSplit &s, const int32_t *e, int32_t *out, size_t n) {
    const int16_t *g = s.interp;
    const int32_t m = s.m;
    for (size_t i = 0; i < n; ++i, out += m) {
        const int32_t *x = e + i;  // x[0] newest, x[-(2K-1)] oldest
        out[0] = x[-kSplitTaps];
        if (m == 2) {
            // Branch 1 is symmetric: fold the samples that share a tap.
            int64_t acc = 0;
            for (int32_t k = 0; k < kSplitTaps; ++k) acc += g[k] * (int64_t{x[-k]} + x[k - (kBranch - 1)]);
            out[1] = q15_to_word(acc);
            continue;
        }
        // Branch 2 is branch 1 reversed: one pass over the samples feeds both.
        int64_t a1 = 0, a2 = 0;
        for (int32_t k = 0; k < kBranch; ++k) {
            const int64_t v = x[-k];
            a1 += g[k] * v;
            a2 += g[kBranch - 1 - k] * v;
        }
        out[1] = q15_to_word(a1);
        out[2] = q15_to_word(a2);
    }
}

}  // namespace aurvox::frontend
