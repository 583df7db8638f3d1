// The NEON forms (src/arch/arm/*_neon.cpp), called directly whatever the
// loader chose, against the forms of their stages that run without NEON and
// against the plain forms of tests/support/reference.h, bit for bit; and the
// loader's choice itself against the CPU's hardware capabilities. Built on
// ARMv7-A hard-float and AArch64; skipped elsewhere and on a CPU without
// NEON (where the choice is still tested).

#include <gtest/gtest.h>

#include <cstdint>

#include "arch/arm/neon.h"

#if AURVOX_ARM_NEON

#include <sys/auxv.h>

#include <iterator>
#include <random>
#include <vector>

#include "arch/arm/features_neon.h"
#include "math/kernels_internal.h"
#include "support/reference.h"

namespace aurvox::arch {
void amplitude_bins_shr_base(const int32_t *, int16_t *, int32_t, int32_t, const int32_t *, uint32_t *, uint32_t *);
}
extern "C" auto aurvox_resolve_amplitude_bins_chosen(unsigned long) -> decltype(&aurvox::arch::amplitude_bins_shr_base);

namespace {

namespace arch = aurvox::arch;

constexpr int32_t kMax32 = 2147483647;
constexpr int32_t kMin32 = -2147483647 - 1;

bool has_neon() { return aurvox::neon::cpu_has_neon(getauxval(AT_HWCAP)); }

class NeonForms : public ::testing::Test {
protected:
    void SetUp() override {
        if (!has_neon()) GTEST_SKIP() << "no NEON on this CPU";
    }
};

// ---- the loader's choice ------------------------------------------------------

TEST(NeonChoice, FollowsTheHardwareCapabilities) {
    const unsigned long hwcap = getauxval(AT_HWCAP);
    EXPECT_EQ(aurvox_resolve_amplitude_bins_chosen(hwcap),
              has_neon() ? &arch::amplitude_bins_shr_neon : &arch::amplitude_bins_shr_base);
#if defined(__arm__)
    EXPECT_EQ(aurvox_resolve_amplitude_bins_chosen(0), &arch::amplitude_bins_shr_base);
    EXPECT_EQ(aurvox_resolve_amplitude_bins_chosen(aurvox::neon::kHwcapNeon), &arch::amplitude_bins_shr_neon);
#endif
}

// ---- square root of the amplitudes -------------------------------------------

// The roots of a block of words against the portable form; the block is
// padded to whole vectors with the words repeated.
void expect_roots(std::vector<int32_t> x) {
    while (x.size() % 4 != 0) x.push_back(x.back());
    std::vector<int32_t> root(x.size());
    arch::sqrt32x32_rows_neon(x.data(), root.data(), static_cast<int32_t>(x.size()), aurvox::kSqrtSeedRows);
    for (size_t i = 0; i < x.size(); ++i) {
        ASSERT_EQ(root[i], aurvox::sqrt32x32_rows(x[i], aurvox::kSqrtSeedRows)) << "x = " << x[i];
    }
}

TEST_F(NeonForms, SquareRootEveryWordBelow2To24) {
    // Every normalisation shift from 6 up and every interval, densely.
    constexpr int32_t kBlock = 1 << 16;
    std::vector<int32_t> x(kBlock);
    for (int32_t base = 0; base < (1 << 24); base += kBlock) {
        for (int32_t i = 0; i < kBlock; ++i) x[static_cast<size_t>(i)] = base + i;
        ASSERT_NO_FATAL_FAILURE(expect_roots(x));
    }
}

TEST_F(NeonForms, SquareRootIntervalEdgesExtremesAndSeededLargeWords) {
    // Both sides of every interval's lower edge at every even shift, the
    // words where the corrections saturate (the top of the last interval),
    // zero and negative words (root 0).
    std::vector<int32_t> x = {0, -1, kMin32, kMin32 + 1, -(1 << 24), 1, 2, 3, kMax32, kMax32 - 1, (1 << 30) - 1, 1 << 30};
    for (int32_t i = 32; i <= 128; ++i) {
        for (int k = 0; k <= 30; k += 2) {
            for (int64_t d = -1; d <= 1; ++d) {
                const int64_t v = ((int64_t{i} << 24) >> k) + d;
                if (v >= 0 && v <= kMax32) x.push_back(static_cast<int32_t>(v));
            }
        }
    }
    for (int32_t d = 0; d < 4096; ++d) x.push_back(kMax32 - d);
    ASSERT_NO_FATAL_FAILURE(expect_roots(x));
    // Words from 2^24 up: xn then has low bits the sweep above leaves zero.
    std::mt19937 rng(2024);
    x.assign(1 << 21, 0);
    for (int round = 0; round < 4; ++round) {
        for (auto &v : x) v = static_cast<int32_t>((1u << 24) + rng() % (2147483648u - (1u << 24)));
        ASSERT_NO_FATAL_FAILURE(expect_roots(x));
    }
}

// ---- bin amplitudes -----------------------------------------------------------

// Words at the edges of the rounding and of the power's saturation: the
// rounded upper half saturates from 2^31 - 2^15 up; -2^31 rounds to -32768
// and 2 (r^2 + m^2) saturates from r^2 + m^2 = 2^30 (for instance 23170 and
// 23171 in both halves).
const int32_t kEdgeWords[] = {0,          1,           -1,          32767,      32768,        -32768,
                              -32769,     65535,       65536,       kMax32,     kMax32 - 1,   kMin32,
                              kMin32 + 1, 2147450879,  2147450880,  2147450881, -2147450880,  -2147450881,
                              23170 << 16, 23171 << 16, -(23170 << 16), -(23171 << 16), 46341 << 15, 1 << 30};

// One call of the NEON form against the plain bins and the form without
// NEON: amplitudes, nothing written past bin n - 1, and the power sum added
// to a start value whose low word carries into the high word.
void expect_bins(const std::vector<int32_t> &spectrum, int32_t n, int32_t k, uint64_t start) {
    std::vector<int16_t> amp(static_cast<size_t>(n) + 1, 0x5A5A), base(amp);
    uint32_t lo = static_cast<uint32_t>(start), hi = static_cast<uint32_t>(start >> 32);
    uint32_t base_lo = lo, base_hi = hi;
    arch::amplitude_bins_shr_neon(spectrum.data(), amp.data(), n, k, aurvox::kSqrtSeedRows, &lo, &hi);
    arch::amplitude_bins_shr_base(spectrum.data(), base.data(), n, k, aurvox::kSqrtSeedRows, &base_lo, &base_hi);
    uint64_t sum = start;
    for (int32_t i = 0; i < n; ++i) {
        const size_t b = static_cast<size_t>(i);
        int32_t p = 0;
        const int16_t want = ref::bin_amplitude(spectrum[2 * b], spectrum[2 * b + 1], static_cast<int16_t>(k), &p);
        sum += static_cast<uint32_t>(p);
        ASSERT_EQ(amp[b], want) << "bin " << i << " of " << n << ", k " << k << ", words " << spectrum[2 * b] << ", "
                                << spectrum[2 * b + 1];
        ASSERT_EQ(base[b], want) << "form without NEON, bin " << i;
    }
    ASSERT_EQ(amp[static_cast<size_t>(n)], 0x5A5A) << "wrote past bin " << n - 1;
    ASSERT_EQ((uint64_t{hi} << 32) | lo, sum) << "n " << n << ", k " << k;
    ASSERT_EQ((uint64_t{base_hi} << 32) | base_lo, sum) << "form without NEON, n " << n << ", k " << k;
}

TEST_F(NeonForms, AmplitudesEveryPairOfEdgeWordsAtEveryShift) {
    std::vector<int32_t> spectrum;
    for (const int32_t re : kEdgeWords) {
        for (const int32_t im : kEdgeWords) {
            spectrum.push_back(re);
            spectrum.push_back(im);
        }
    }
    const auto n = static_cast<int32_t>(spectrum.size() / 2);
    for (int32_t k = 0; k <= 31; ++k) ASSERT_NO_FATAL_FAILURE(expect_bins(spectrum, n, k, 0));
    std::vector<int32_t> silent(2 * 257, 0);
    ASSERT_NO_FATAL_FAILURE(expect_bins(silent, 257, 0, 0xFFFFFFFFu));
}

TEST_F(NeonForms, AmplitudesEveryUpperHalfOfTheRealWord) {
    // Every rounded upper half r of the real word beside imaginary halves
    // from 0 to the top: powers of every magnitude, every interval of the
    // root's seed and every normalisation shift.
    const int32_t ims[] = {0, 1, 2, 3, 7, 100, 181, 1000, 4096, 12345, 23170, 23171, 30000, 32767, -32768, -5};
    std::vector<int32_t> spectrum(2 * 65536);
    for (const int32_t im : ims) {
        for (int32_t r = -32768; r <= 32767; ++r) {
            const auto b = static_cast<size_t>(r + 32768);
            // Low halves at both ends of the rounding (none below -2^31).
            const int32_t low = r == -32768 ? 0 : (r & 1 ? 32767 : -32768);
            spectrum[2 * b] = static_cast<int32_t>(int64_t{r} * 65536 + low);
            spectrum[2 * b + 1] = static_cast<int32_t>(static_cast<uint32_t>(im) << 16);
        }
        ASSERT_NO_FATAL_FAILURE(expect_bins(spectrum, 65536, static_cast<int32_t>(im & 15), 0)) << "im " << im;
    }
}

TEST_F(NeonForms, AmplitudesSeededSpectraEveryShiftAndLength) {
    // Words of every magnitude, a few of them edge words, over the shifts
    // 0..31 and the lengths of both rates, short ones and ones with a tail.
    std::mt19937 rng(77);
    const int32_t lengths[] = {257, 129, 0, 1, 2, 3, 4, 5, 7, 8, 9, 11, 15, 16, 17, 63, 255};
    std::vector<int32_t> spectrum(2 * 257);
    for (int round = 0; round < 6000; ++round) {
        const uint32_t span = rng() % 32;
        for (auto &w : spectrum) w = static_cast<int32_t>(rng()) >> span;
        for (int e = 0; e < 8; ++e) {
            spectrum[rng() % spectrum.size()] = kEdgeWords[rng() % std::size(kEdgeWords)];
            spectrum[rng() % spectrum.size()] = kMax32 - static_cast<int32_t>(rng() % 65536);
        }
        const int32_t n = round % 3 == 0 ? lengths[rng() % std::size(lengths)] : (round % 2 ? 256 : 128);
        const uint64_t start = round % 4 == 0 ? 0xFFFFFFFFu - rng() % 1000 : 0;
        ASSERT_NO_FATAL_FAILURE(expect_bins(spectrum, n, round % 32, start)) << "round " << round;
    }
}

}  // namespace

#else

TEST(NeonForms, NotBuiltHere) { GTEST_SKIP() << "no NEON forms in this build"; }

#endif
