// Vector statistics and the sliding smoother.

#include <gtest/gtest.h>

#include <vector>

#include "aurvox_agc_dsp.h"

namespace {

TEST(Vector, MeanGoesThroughTheDivisionKernel) {
    struct Case { std::vector<int16_t> v; int16_t mean; };
    const Case cases[] = {
        {{5}, 4},
        {{4, 4, 4, 4}, 3},
        {std::vector<int16_t>(8, 100), 99},
        {std::vector<int16_t>(10, 100), 100},
        {{3, 3, 3}, 3},
        {{1, 2, 3, 4}, 2},
        {{-4, -4, -4, -4}, -4},
        {{32767, 32767, 32767}, 32767},
        {{-32768, -32768}, -32768},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AGC_GetMeanINT16(c.v.data(), static_cast<int32_t>(c.v.size())), c.mean) << c.v.size();
    }
    EXPECT_EQ(AGC_GetMeanINT16(nullptr, 0), 0);
    EXPECT_EQ(AGC_GetMeanINT16(nullptr, -3), 0);
}

TEST(Vector, SumsAndExtremes) {
    const int8_t c[] = {-128, 127, 5};
    const int16_t s[] = {-32768, 32767, 7, -7, 100};
    const int32_t l[] = {-102400, -5, -70000};
    EXPECT_EQ(AGC_GetSumInt8(c, 3), 4);
    EXPECT_EQ(AGC_GetSumInt8(c, 0), 0);
    EXPECT_EQ(AGC_GetSumINT16(s, 5), 99);
    EXPECT_EQ(AGC_GetSumINT16(s, -1), 0);
    // Every length around the eight-value passes: 0..19 values of 32767
    // then -32768, whose sums are known in closed form.
    int16_t run[19];
    for (int i = 0; i < 19; ++i) run[i] = i % 2 == 0 ? int16_t{32767} : int16_t{-32768};
    for (int32_t n = 0; n <= 19; ++n) EXPECT_EQ(AGC_GetSumINT16(run, n), n % 2 == 0 ? -n / 2 : 32767 - n / 2) << n;
    // The 108 bands of full scale: 3538836, far from any wrap.
    int16_t full[108];
    for (auto &v : full) v = 32767;
    EXPECT_EQ(AGC_GetSumINT16(full, 108), 3538836);
    EXPECT_EQ(AGC_GetMinINT16(s, 5), -32768);
    EXPECT_EQ(AGC_GetMaxINT16(s, 5), 32767);
    EXPECT_EQ(AGC_GetMinINT16(s + 2, 1), 7);
    EXPECT_EQ(AGC_GetMaxINT16(s + 3, 1), -7);
    EXPECT_EQ(AGC_GetMaxINT32(l, 3), -5);
    EXPECT_EQ(AGC_GetMaxINT32(l + 2, 1), -70000);
}

TEST(Vector, SlideSmoothRestoresTheLostUnit) {
    const int16_t coef[3] = {9830, 13107, 9830};  // sums to 32767
    std::vector<int16_t> in(20, 1000), out(20, -1);
    AGC_SlideSmooth(in.data(), out.data(), 20, coef, 3);
    for (int16_t v : out) EXPECT_EQ(v, 1000);
}

TEST(Vector, SlideSmoothWeightsEdgesAndWindows) {
    const int16_t coef[3] = {9830, 13107, 9830};
    const int16_t in[5] = {0, 1000, 0, -1000, 32767};
    int16_t out[5];
    AGC_SlideSmooth(in, out, 5, coef, 3);
    EXPECT_EQ(out[0], 0);        // edges copied
    EXPECT_EQ(out[4], 32767);
    EXPECT_EQ(out[1], 400);      // 0.4 * 1000, rounded
    EXPECT_EQ(out[2], 0);        // 0.3 * 1000 - 0.3 * 1000
    EXPECT_EQ(out[3], 9430);     // (-0.4 * 1000 + 0.3 * 32767), rounded

    // win 1 and 0: a single tap weighted by coef[0].
    const int16_t half[1] = {16384};
    for (int32_t win : {0, 1}) {
        int16_t o[5];
        AGC_SlideSmooth(in, o, 5, half, win);
        EXPECT_EQ(o[1], 500);
        EXPECT_EQ(o[4], 16384);
    }
    // An even window of 2 has three taps, like 3.
    AGC_SlideSmooth(in, out, 5, coef, 2);
    EXPECT_EQ(out[1], 400);
    // No middle section: both edges copy, nothing is read past n.
    int16_t two[2];
    AGC_SlideSmooth(in, two, 2, coef, 3);
    EXPECT_EQ(two[0], 0);
    EXPECT_EQ(two[1], 1000);
}

}  // namespace
