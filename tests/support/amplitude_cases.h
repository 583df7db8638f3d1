// Words that find faults in the forms of the bin amplitudes and their square
// root, shared by the tests of every architecture's forms.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace aurvox::cases {

// Spectrum words at the edges of the rounding and of the power's saturation:
// the rounded upper half saturates from 2^31 - 2^15 up; -2^31 rounds to
// -32768 and 2 (r^2 + m^2) saturates from r^2 + m^2 = 2^30 (for instance
// 23170 and 23171 in both halves).
inline constexpr int32_t kAmplitudeEdgeWords[] = {
    0,           1,           -1,          32767,          32768,          -32768,     -32769,      65535,
    65536,       2147483647,  2147483646,  -2147483647 - 1, -2147483647,   2147450879, 2147450880,  2147450881,
    -2147450880, -2147450881, 23170 << 16, 23171 << 16,    -(23170 << 16), -(23171 << 16), 46341 << 15, 1 << 30};

// Words for the square root: both sides of every interval's lower edge at
// every even shift, the words where the corrections saturate (the top of the
// last interval), zero and negative words (root 0).
inline std::vector<int32_t> root_edge_words() {
    constexpr int32_t kMax = 2147483647, kMin = -2147483647 - 1;
    std::vector<int32_t> x = {0, -1, kMin, kMin + 1, -(1 << 24), 1, 2, 3, kMax, kMax - 1, (1 << 30) - 1, 1 << 30};
    for (int32_t i = 32; i <= 128; ++i) {
        for (int k = 0; k <= 30; k += 2) {
            for (int64_t d = -1; d <= 1; ++d) {
                const int64_t v = ((int64_t{i} << 24) >> k) + d;
                if (v >= 0 && v <= kMax) x.push_back(static_cast<int32_t>(v));
            }
        }
    }
    for (int32_t d = 0; d < 4096; ++d) x.push_back(kMax - d);
    return x;
}

// The square root's sweeps, a block of words at a time to check(x), which
// compares a form with the portable root; they stop at the first failure.
// Every word below 2^24: every normalisation shift from 6 up and every
// interval, densely, 2^16 words a block.
template <class Check>
void for_words_below_2_to_24(Check check) {
    constexpr int32_t kBlock = 1 << 16;
    std::vector<int32_t> x(kBlock);
    for (int32_t base = 0; base < (1 << 24) && !::testing::Test::HasFatalFailure(); base += kBlock) {
        for (int32_t i = 0; i < kBlock; ++i) x[static_cast<size_t>(i)] = base + i;
        check(x);
    }
}

// Seeded words from 2^24 up, whose normalised word has the low bits the
// sweep above leaves zero: `rounds` blocks of 2^21 words.
template <class Check>
void for_seeded_large_words(int rounds, Check check) {
    std::mt19937 rng(2024);
    std::vector<int32_t> x(1 << 21);
    for (int round = 0; round < rounds && !::testing::Test::HasFatalFailure(); ++round) {
        for (auto &v : x) v = static_cast<int32_t>((1u << 24) + rng() % (2147483648u - (1u << 24)));
        check(x);
    }
}

}  // namespace aurvox::cases
