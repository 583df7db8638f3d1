// Every entry of every rule-based table, recomputed from its rule here.

#include <gtest/gtest.h>

#include <cmath>

#include "aurvox_agc_dsp.h"
#include "math/kernels_internal.h"
#include "platform/fft_twiddle.h"

namespace {

// Unsigned 128-bit values from 64-bit halves: 32-bit targets have no __int128.
struct U128 {
    uint64_t hi, lo;
    bool operator<=(const U128 &o) const { return hi != o.hi ? hi < o.hi : lo <= o.lo; }
};

U128 mul64(uint64_t a, uint64_t b) {
    const uint64_t a0 = a & 0xffffffffu, a1 = a >> 32, b0 = b & 0xffffffffu, b1 = b >> 32;
    const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const uint64_t mid = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
    return {p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32), (mid << 32) | (p00 & 0xffffffffu)};
}

U128 pow2(int k) { return k >= 64 ? U128{uint64_t{1} << (k - 64), 0} : U128{0, uint64_t{1} << k}; }

// round(sqrt(2^k / den)) for a result below 2^32, exactly: the r with
// (2r - 1)^2 den <= 2^(k+2) < (2r + 1)^2 den.
int64_t round_sqrt_pow2_over(int k, uint64_t den) {
    auto r = static_cast<uint64_t>(std::sqrt(std::ldexp(1.0, k) / double(den)));
    const U128 four_x = pow2(k + 2);
    while (mul64((2 * r + 1) * (2 * r + 1), den) <= four_x) ++r;
    while (r > 0 && !(mul64((2 * r - 1) * (2 * r - 1), den) <= four_x)) --r;
    return static_cast<int64_t>(r);
}

TEST(Tables, InverseSeedRule) {
    for (int i = 0; i < 128; ++i) {
        EXPECT_EQ(Aurvox_AGC_tab_invQ30[i], (int64_t{1} << 39) / (257 + 2 * i)) << i;
    }
    EXPECT_EQ(Aurvox_AGC_tab_invQ30[0], 2139127680);
    EXPECT_EQ(Aurvox_AGC_tab_invQ30[3], 2090326288);
    EXPECT_EQ(Aurvox_AGC_tab_invQ30[127], 1075843080);
}

TEST(Tables, SqrtSeedRule) {
    for (int i = 0; i < 128; ++i) {
        // m = (2i + 1) / 256
        // estimate = round(2^31 sqrt(m)) = round(sqrt(2^54 (2i + 1))),
        // factor = round(2^30 / sqrt(m)) = round(sqrt(2^68 / (2i + 1))).
        const uint64_t radicand = (uint64_t{1} << 54) * uint64_t(2 * i + 1);
        auto est = static_cast<uint64_t>(std::sqrt(double(radicand)));
        while (est * est > radicand) --est;
        while ((est + 1) * (est + 1) <= radicand) ++est;
        if (radicand - est * est > est) ++est;  // round half up: sqrt >= est + 1/2
        // Below pair 32 the factor exceeds 2^31 and saturates.
        const int64_t fac = i < 32 ? 2147483647 : round_sqrt_pow2_over(68, uint64_t(2 * i + 1));
        if (i < 32) {
            EXPECT_GT(std::ldexp(1.0, 34) / std::sqrt(2.0 * i + 1), 2147483647.0);
        }
        EXPECT_EQ(Aurvox_AGC_sqrt_table[2 * i], est) << i;
        EXPECT_EQ(Aurvox_AGC_sqrt_table[2 * i + 1], fac) << i;
    }
    EXPECT_EQ(Aurvox_AGC_sqrt_table[0], 134217728);
    EXPECT_EQ(Aurvox_AGC_sqrt_table[64], 1082097918);
    EXPECT_EQ(Aurvox_AGC_sqrt_table[65], 2130900515);
    EXPECT_EQ(Aurvox_AGC_sqrt_table[128], 1524420351);
    EXPECT_EQ(Aurvox_AGC_sqrt_table[129], 1512603139);
    EXPECT_EQ(Aurvox_AGC_sqrt_table[255], 1075845140);
}

TEST(Tables, SqrtSeedSquaresRule) {
    // Entry i is pair i's estimate squared in Q31, rounded half up: the
    // estimate is below 2^31, so the square fits an unsigned 64-bit product.
    for (int i = 0; i < 128; ++i) {
        const auto e = static_cast<uint64_t>(Aurvox_AGC_sqrt_table[2 * i]);
        EXPECT_EQ(aurvox::kSqrtSeedSquare[i], static_cast<int64_t>((e * e + (uint64_t{1} << 30)) >> 31)) << i;
    }
    // m 2^31 = (2i + 1) 2^23 up to the estimate's rounding: pair 32 squares to
    // exactly 65 * 2^23, pair 44 to one more than 89 * 2^23.
    EXPECT_EQ(aurvox::kSqrtSeedSquare[32], 545259520);
    EXPECT_EQ(aurvox::kSqrtSeedSquare[44], 746586113);
    EXPECT_EQ(aurvox::kSqrtSeedSquare[59], 998244351);
}

TEST(Tables, Log2TableIsConsistentAndClose) {
    // slope_i = -(T[i+1] - T[i]) with T[32] = 32767, and T near 32768 log2(1 + i/32).
    for (int i = 0; i < 32; ++i) {
        const int next = i == 31 ? 32767 : Aurvox_AGC_Log2Tab[2 * i + 3];
        EXPECT_EQ(Aurvox_AGC_Log2Tab[2 * i], -(next - Aurvox_AGC_Log2Tab[2 * i + 1])) << i;
        EXPECT_NEAR(Aurvox_AGC_Log2Tab[2 * i + 1], 32768.0 * std::log2(1.0 + i / 32.0), 2.0) << i;
    }
    EXPECT_EQ(Aurvox_AGC_Log2Tab[0], -1455);
    EXPECT_EQ(Aurvox_AGC_Log2Tab[63], 32023);
}

TEST(Tables, WindowRule) {
    const struct { const int16_t *tab; int n; } windows[] = {{Aurvox_AGC_sWinCoefTab_8K, 160},
                                                             {Aurvox_AGC_sWinCoefTab_16K, 320}};
    for (const auto &w : windows) {
        for (int i = 0; i < w.n; ++i) {
            const long double v = 16384.0L * std::sin(3.14159265358979323846264338327950288L * (i + 1) / (w.n + 1));
            EXPECT_EQ(w.tab[i], static_cast<int>(std::floor(v))) << w.n << ":" << i;
            EXPECT_EQ(w.tab[i], w.tab[w.n - 1 - i]);
        }
        EXPECT_EQ(w.tab[w.n / 2], 16383);
    }
    EXPECT_EQ(Aurvox_AGC_sWinCoefTab_8K[3], 1277);
    EXPECT_EQ(Aurvox_AGC_sWinCoefTab_16K[3], 641);
}

TEST(Tables, TwiddleRule) {
    for (int k = 0; k < 512; ++k) {
        const long double v = std::ldexp(1.0L, 30) * std::cos(2.0L * 3.14159265358979323846264338327950288L * k / 512);
        EXPECT_EQ(aurvox::kFftCosQ30[k], static_cast<int32_t>(std::llround(v))) << k;
    }
}

TEST(Tables, HighPassButterworthRule) {
    const struct { const int16_t *a; const int16_t *b; double fs; } sets[] = {
        {Aurvox_AGC_sHPFCoefA_8K, Aurvox_AGC_sHPFCoefB_8K, 8000.0},
        {Aurvox_AGC_sHPFCoefA_16K, Aurvox_AGC_sHPFCoefB_16K, 16000.0}};
    const double cutoffs[5] = {80, 120, 150, 300, 500};
    for (const auto &s : sets) {
        for (int m = 0; m < 5; ++m) {
            const double k = std::tan(M_PI * cutoffs[m] / s.fs);
            const double d = 1 + std::sqrt(2.0) * k + k * k;
            const long b0 = std::lround(2048.0 / d);
            EXPECT_EQ(s.a[3 * m], -4096);
            EXPECT_EQ(s.a[3 * m + 1], std::lround(4096.0 * 2.0 * (1 - k * k) / d)) << s.fs << " mode " << m + 1;
            EXPECT_EQ(s.a[3 * m + 2], std::lround(-4096.0 * (1 - std::sqrt(2.0) * k + k * k) / d)) << m + 1;
            EXPECT_EQ(s.b[3 * m], b0) << s.fs << " mode " << m + 1;
            EXPECT_EQ(s.b[3 * m + 1], -2 * b0);
            EXPECT_EQ(s.b[3 * m + 2], b0);
        }
    }
}

TEST(Tables, SubBands) {
    const int16_t point[5] = {48, 80, 128, 256, 512}, step[5] = {1, 2, 4, 4, 4}, num[5] = {48, 16, 12, 32, 64};
    for (int z = 0; z < 5; ++z) {
        EXPECT_EQ(Aurvox_AGC_SubBandFreqPoint[z], point[z]);
        EXPECT_EQ(Aurvox_AGC_SubBandStep[z], step[z]);
        EXPECT_EQ(Aurvox_AGC_SubBandNumInZone[z], num[z]);
        // bands per zone = bins of the zone / bins per band
        EXPECT_EQ(num[z] * step[z], point[z] - (z ? point[z - 1] : 0));
    }
}

}  // namespace
