// The x86-64 forms of the amplitude stage's bin loop (arch/x86/features_*):
// the SSE2 form and the AVX2 form, and the vector square root steps of each,
// called directly whatever the loader chose, against the plain forms of
// tests/support/reference.h and the portable square root, bit for bit. The AVX2 cases are skipped on a CPU
// without AVX2 (the loader then binds the SSE2 form, which is still tested).

#include <gtest/gtest.h>

#include <cstdint>

#include "math/cpu_x86.h"

#if AURVOX_X86_DISPATCH

#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "arch/x86/features_avx2.h"
#include "math/kernels_internal.h"
#include "support/amplitude_cases.h"
#include "support/reference.h"

namespace {

constexpr int32_t kMax32 = 2147483647;

bool has_avx2() { return aurvox::x86::cpu_has_avx2(); }

// Square roots of x[0..n), n a multiple of 8, by each form's steps.
using Roots = void (*)(const int32_t *x, int32_t *root, size_t n);

void roots_sse2(const int32_t *x, int32_t *root, size_t n) {
    for (size_t i = 0; i < n; i += 4) aurvox::sse2::sqrt32x32_rows(x + i, root + i, aurvox::kSqrtSeedRows);
}

AURVOX_TARGET_AVX2 void roots_avx2(const int32_t *x, int32_t *root, size_t n) {
    for (size_t i = 0; i < n; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(x + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(root + i), aurvox::avx2::sqrt32x32_rows(v, aurvox::kSqrtSeedRows));
    }
}

struct RootForm {
    const char *name;
    Roots roots;
    bool needs_avx2;
};

void PrintTo(const RootForm &form, std::ostream *os) { *os << form.name; }

const RootForm kRootForms[] = {{"sse2", &roots_sse2, false}, {"avx2", &roots_avx2, true}};

class X86SquareRoot : public ::testing::TestWithParam<RootForm> {
protected:
    void SetUp() override {
        if (GetParam().needs_avx2 && !has_avx2()) GTEST_SKIP() << "no AVX2 on this CPU";
    }

    // The roots of a block of words against the portable form; the block is
    // padded to whole vectors with the words repeated.
    static void expect_roots(std::vector<int32_t> x) {
        while (x.size() % 8 != 0) x.push_back(x.back());
        std::vector<int32_t> root(x.size());
        GetParam().roots(x.data(), root.data(), x.size());
        for (size_t i = 0; i < x.size(); ++i) {
            ASSERT_EQ(root[i], aurvox::sqrt32x32_rows(x[i], aurvox::kSqrtSeedRows)) << "x = " << x[i];
        }
    }
};

TEST_P(X86SquareRoot, EveryWordBelow2To24) {
    aurvox::cases::for_words_below_2_to_24(
        [](const std::vector<int32_t> &words) { ASSERT_NO_FATAL_FAILURE(expect_roots(words)); });
}

TEST_P(X86SquareRoot, IntervalEdgesExtremesAndSeededLargeWords) {
    std::vector<int32_t> x = aurvox::cases::root_edge_words();
    ASSERT_NO_FATAL_FAILURE(expect_roots(x));
    for (const int32_t v : x) ASSERT_EQ(aurvox::sqrt32x32_rows(v, aurvox::kSqrtSeedRows), aurvox::sqrt32x32(v)) << v;

    aurvox::cases::for_seeded_large_words(
        2, [](const std::vector<int32_t> &words) { ASSERT_NO_FATAL_FAILURE(expect_roots(words)); });
}

INSTANTIATE_TEST_SUITE_P(Forms, X86SquareRoot, ::testing::ValuesIn(kRootForms),
                         [](const ::testing::TestParamInfo<RootForm> &form) { return std::string(form.param.name); });

// ---- the whole bin loop -------------------------------------------------------

using BinLoop = int64_t (*)(const int32_t *, int16_t *, int32_t, int32_t);

struct Form {
    const char *name;
    BinLoop loop;
    bool needs_avx2;
};

void PrintTo(const Form &form, std::ostream *os) { *os << form.name; }

const Form kForms[] = {
    {"sse2", &aurvox::sse2::amplitudes_shr, false},
    {"avx2", &aurvox::avx2::amplitudes_shr, true},
};

// Words at the edges of the rounding and of the power's saturation.
const auto &kEdgeWords = aurvox::cases::kAmplitudeEdgeWords;

class X86BinLoop : public ::testing::TestWithParam<Form> {
protected:
    void SetUp() override {
        if (GetParam().needs_avx2 && !has_avx2()) GTEST_SKIP() << "no AVX2 on this CPU";
    }

    // One call of the form against the plain bins, amplitudes and the power
    // sum, added to a start value whose low word carries into the high word.
    static void expect_bins(const std::vector<int32_t> &spectrum, int32_t n, int32_t k, uint64_t start) {
        std::vector<int16_t> amp(static_cast<size_t>(n) + 1, 0x5A5A);
        const uint64_t got = start + static_cast<uint64_t>(GetParam().loop(spectrum.data(), amp.data(), n, k));
        uint64_t sum = start;
        for (int32_t i = 0; i < n; ++i) {
            int32_t p = 0;
            const int16_t want = ref::bin_amplitude(spectrum[2 * static_cast<size_t>(i)],
                                                    spectrum[2 * static_cast<size_t>(i) + 1], static_cast<int16_t>(k), &p);
            sum += static_cast<uint32_t>(p);
            ASSERT_EQ(amp[static_cast<size_t>(i)], want)
                << "bin " << i << " of " << n << ", k " << k << ", words " << spectrum[2 * static_cast<size_t>(i)]
                << ", " << spectrum[2 * static_cast<size_t>(i) + 1];
        }
        ASSERT_EQ(amp[static_cast<size_t>(n)], 0x5A5A) << "wrote past bin " << n - 1;
        ASSERT_EQ(got, sum) << "n " << n << ", k " << k;
    }
};

TEST_P(X86BinLoop, EveryPairOfEdgeWordsAtEveryShift) {
    std::vector<int32_t> spectrum;
    for (const int32_t re : kEdgeWords) {
        for (const int32_t im : kEdgeWords) {
            spectrum.push_back(re);
            spectrum.push_back(im);
        }
    }
    const auto n = static_cast<int32_t>(spectrum.size() / 2);
    for (int32_t k = 0; k <= 31; ++k) ASSERT_NO_FATAL_FAILURE(expect_bins(spectrum, n, k, 0));
    // All zero: every amplitude 0, the sum unchanged.
    std::vector<int32_t> silent(2 * 257, 0);
    ASSERT_NO_FATAL_FAILURE(expect_bins(silent, 257, 0, 0xFFFFFFFFu));
}

TEST_P(X86BinLoop, SeededSpectraEveryShiftAndLength) {
    // Words of every magnitude, a few of them edge words, over the shifts
    // 0..31 and the lengths of both rates, short ones and ones with a tail.
    std::mt19937 rng(77);
    const int32_t lengths[] = {257, 129, 1, 7, 8, 9, 15, 16, 17, 63, 255};
    std::vector<int32_t> spectrum(2 * 257);
    for (int round = 0; round < 6000; ++round) {
        const uint32_t span = rng() % 32;
        for (auto &w : spectrum) w = static_cast<int32_t>(rng()) >> span;
        for (int e = 0; e < 8; ++e) {
            spectrum[rng() % spectrum.size()] = kEdgeWords[rng() % std::size(kEdgeWords)];
            spectrum[rng() % spectrum.size()] = kMax32 - static_cast<int32_t>(rng() % 65536);
        }
        const int32_t n = round % 3 == 0 ? lengths[rng() % std::size(lengths)] : (round % 2 ? 257 : 129);
        const uint64_t start = round % 4 == 0 ? 0xFFFFFFFFu - rng() % 1000 : 0;
        ASSERT_NO_FATAL_FAILURE(expect_bins(spectrum, n, round % 32, start)) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, X86BinLoop, ::testing::ValuesIn(kForms),
                         [](const ::testing::TestParamInfo<Form> &form) { return std::string(form.param.name); });

}  // namespace

#else

TEST(X86BinLoop, NotBuiltHere) { GTEST_SKIP() << "no run-time choice of x86-64 forms in this build"; }

#endif
