// Scalar kernels and arithmetic primitives: the stated values as tables of
// cases, then properties over seeded random arguments against references
// written with wider integers.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "aurvox_agc_dsp.h"
#include "math/cpu_x86.h"
#include "math/fixed_point.h"

using namespace aurvox;

namespace {

// ---- the x86-64 dispatch ------------------------------------------------------

#if AURVOX_X86_DISPATCH
// The loader binds the AVX2 forms when the resolver's CPUID reading says
// AVX2 is usable: it must agree with the compiler runtime's own reading (the
// suite runs once more under qemu's Nehalem model, where both say no).
TEST(CpuDispatch, Avx2DetectionAgreesWithCompilerRuntime) {
    __builtin_cpu_init();
    // The builtin returns an int that is not limited to 0 and 1, so it is turned into a bool
    // before the comparison.
    EXPECT_EQ(x86::cpu_has_avx2(), __builtin_cpu_supports("avx2") != 0);
}
#endif

// ---- primitives -------------------------------------------------------------

TEST(Primitives, Norm32MatchesDefinition) {
    struct Case { int32_t x; int n; };
    // The result is the left shift that brings the top significant bit next to the sign: 32767 <<
    // 16 is 0x7FFF0000, and one more shift would overflow. -(1 << 30) still allows one shift,
    // because it lands exactly on kMin32. Zero has no such bit and is defined as 0.
    const Case cases[] = {{0, 0}, {-1, 31}, {1, 30}, {2, 29}, {1 << 30, 0}, {kMax32, 0}, {kMin32, 0},
                          {-2, 30}, {-(1 << 30), 1}, {-(1 << 30) - 1, 0}, {32767, 16}, {32768, 15}, {-32768, 16}};
    for (const Case &c : cases) EXPECT_EQ(norm32(c.x), c.n) << c.x;
    std::mt19937 rng(1);
    for (int i = 0; i < 5000; ++i) {
        const auto x = static_cast<int32_t>(rng());
        if (x == 0 || x == -1) continue;
        const int64_t v = int64_t{x} << norm32(x);
        if (x > 0) EXPECT_TRUE(v >= (1 << 30) && v <= kMax32) << x;
        else EXPECT_TRUE(v >= kMin32 && v < -(1 << 30) + 0 + 1) << x;
    }
}

TEST(Primitives, SaturatingShiftAndRoundedProduct) {
    EXPECT_EQ(shl_sat(1, 30), 1 << 30);
    EXPECT_EQ(shl_sat(1, 31), kMax32);
    EXPECT_EQ(shl_sat(-1, 31), kMin32);
    EXPECT_EQ(shl_sat(-1, 32), kMin32);
    EXPECT_EQ(shl_sat(0, 40), 0);
    EXPECT_EQ(shl_sat(-3, 2), -12);
    // 64 << 25 is 2^31, one past the maximum, so it saturates; 40 << 25 still fits. Counts of 32
    // and above must work too, although the plain C++ shift is undefined there.
    EXPECT_EQ(shl_sat(64, 25), kMax32);
    EXPECT_EQ(shl_sat(40, 25), 40 << 25);
    // The Q15 product is rounded by adding 2^14 before the shift by 15. -32768 squared gives 32768
    // and is clipped to 32767; -1 * 27213 gives -10829 >> 15, which is -1 and not 0.
    EXPECT_EQ(mult_r(-32768, -32768), 32767);
    EXPECT_EQ(mult_r(16384, 16384), 8192);
    EXPECT_EQ(mult_r(-1, 27213), -1);
    // Rounds towards minus infinity, and counts past the word width leave just the sign: -1 or 0.
    EXPECT_EQ(asr(-5, 1), -3);
    EXPECT_EQ(asr(-5, 32), -1);
    EXPECT_EQ(asr(5, 40), 0);
    EXPECT_EQ(sat16(40000), 32767);
    EXPECT_EQ(sat16(-40000), -32768);
    EXPECT_EQ(sat32(int64_t{1} << 40), kMax32);
    // These two wrap modulo 2^32, unlike the saturating helpers above.
    EXPECT_EQ(add_w(kMax32, 1), kMin32);
    EXPECT_EQ(neg_w(kMin32), kMin32);
}

// ---- stated kernel values ---------------------------------------------------

TEST(Exponentials, StatedValues) {
    struct Case { int16_t x; int16_t q14; };
    // The argument is Q15 and the result Q14. The kernel is an approximation: 2^0 comes out as
    // 16444 where exact Q14 would be 16384, and the table pins that exact integer.
    for (const Case c : {Case{0, 16444}, {8192, 19456}, {16384, 23169}, {32767, 32701}, {-16384, 12526}}) {
        EXPECT_EQ(Aurvox_AGC_exp2_s(c.x), c.q14) << c.x;
    }
    EXPECT_EQ(Aurvox_AGC_L_exp10_s(0), 32888);
    EXPECT_EQ(Aurvox_AGC_L_exp10_s(32767), 327200);
    for (int16_t x : {int16_t{-1}, int16_t{-100}, int16_t{-32768}}) EXPECT_EQ(Aurvox_AGC_L_exp10_s(x), 0);

    struct Case32 { int32_t x; int32_t r; };
    // Argument and result are both Q15, and each further 32768 multiplies the result by ten, from
    // 32888 at zero. 157827 is the first argument whose true power exceeds 32 bits, since
    // 10^(157827 / 32768) * 2^15 passes 2^31.
    const Case32 cases[] = {{0, 32888}, {32768, 328880}, {65536, 3288800}, {98304, 32888000},
                            {131071, 327200000}, {157827, kMax32}, {200000, kMax32}, {kMax32, kMax32},
                            {65520, 3268640}};
    for (const Case32 &c : cases) EXPECT_EQ(Aurvox_AGC_L_exp10_i(c.x), c.r) << c.x;
    // 131072..157826 is ours to choose: it must grow and not overflow.
    int32_t last = 0;
    for (int32_t x = 131072; x <= 157826; x += 97) {
        const int32_t r = Aurvox_AGC_L_exp10_i(x);
        EXPECT_GE(r, last) << x;
        // A result that wrapped past the maximum would turn negative and fail here.
        EXPECT_GT(r, 0) << x;
        last = r;
    }
}

TEST(Logarithms, StatedValues) {
    struct Case { int32_t x; int16_t e; int16_t f; };
    for (const Case c : {Case{1, 0, 0}, {3, 1, 19167}, {10, 3, 10549}, {kMax32, 30, 32766}, {0, 0, 0}, {-5, 0, 0}}) {
        // Starting from 99 proves that the call writes both outputs, also for zero and negative
        // input where the expected values are 0.
        int16_t e = 99, f = 99;
        Aurvox_AGC_Log2(c.x, &e, &f);
        EXPECT_EQ(e, c.e) << c.x;
        EXPECT_EQ(f, c.f) << c.x;
    }
    struct Case10 { int32_t x; int16_t q; int16_t r; };
    // Results are Q11 and q is the number of fraction bits in x: 1 in Q10 is 2^-10, whose
    // logarithm -3.0103 times 2048 is -6165. Zero and negative input give the floor, -10 in Q11.
    const Case10 cases[] = {{10, 0, 2047}, {1, 0, 0}, {100, 0, 4095}, {32768, 15, 0}, {1, 10, -6165},
                            {kMax32, 0, 19111}, {0, 0, -20480}, {0, 30, -20480}, {-7, 3, -20480}};
    for (const Case10 &c : cases) EXPECT_EQ(Aurvox_AGC_Log10(c.x, c.q), c.r) << c.x << " q" << c.q;
}

TEST(Divide, StatedValues) {
    struct Case { int32_t n; int32_t d; int16_t q; int32_t r; };
    // The quotient is scaled by 2^q and may fall one short: 1/2 in Q15 gives 16383. Negative
    // quotients round down, so -7/2 is -4, and a result too large for 32 bits saturates.
    const Case cases[] = {
        {12, 4, 0, 2},       {1, 2, 15, 16383},   {1, 1, 30, 1073741823}, {kMax32, 1, 0, 2147483646},
        {6, 3, 0, 2},        {1, 3, 15, 10922},   {7, 2, 0, 3},           {-7, 2, 0, -4},
        {100, 7, 0, 14},     {kMax32, 1, 1, kMax32},
        // the start amplitude of the band arrays and the limiter knee divisions
        {1 << 26, 3268640, 0, 20},
    };
    for (const Case &c : cases) EXPECT_EQ(Aurvox_AGC_L_divide_Q(c.n, c.d, c.q), c.r) << c.n << "/" << c.d << " q" << c.q;
    // A zero divisor is not detected: about num * 2^(q - 30), 0 for 16-bit numerators.
    EXPECT_EQ(Aurvox_AGC_L_divide_Q(1000, 0, 15), 0);
}

TEST(MultiplyAndRoot, StatedValues) {
    // The product is shifted down by 31, so kMin32 squared would be 2^31 and has to be clipped.
    EXPECT_EQ(Aurvox_AGC_L_mpy_32(kMin32, kMin32), kMax32);
    EXPECT_EQ(Aurvox_AGC_L_mpy_32(1 << 30, 1 << 30), 536870912);
    struct Case { int32_t x; int32_t r; };
    // The result is sqrt(x * 2^31), which is 46340 for x = 1. Zero and negative input give 0.
    for (const Case c : {Case{1, 46340}, {2, 65536}, {4, 92681}, {100, 463409}, {1 << 30, 1518500295},
                         {kMax32, kMax32}, {0, 0}, {-1, 0}, {kMin32, 0}}) {
        EXPECT_EQ(Aurvox_AGC_L_sqrt32x32(c.x), c.r) << c.x;
    }
    struct CaseLL { int64_t x; int16_t n; };
    // Zero counts as 63 here, whereas norm32 returns 0 for it.
    for (const CaseLL c : {CaseLL{0, 63}, {-1, 63}, {1, 62}, {-2, 62}, {5, 60}, {int64_t{1} << 62, 0},
                           {INT64_MAX, 0}, {INT64_MIN, 0}}) {
        EXPECT_EQ(Aurvox_AGC_norm_ll(c.x), c.n) << c.x;
    }
}

// ---- properties over seeded random arguments --------------------------------

TEST(MultiplyAndRoot, Mpy32AgainstWideProduct) {
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        const auto a = static_cast<int32_t>(rng());
        const auto b = static_cast<int32_t>(rng());
        // The exact product fits 64 bits: |a b| <= 2^62.
        const int64_t exact = (int64_t{a} * b + (int64_t{1} << 30)) >> 31;
        // Only the upper side needs a clamp: the most negative product, kMin32 * kMax32, comes to
        // -2^31 + 1 and fits.
        const int64_t want = exact > kMax32 ? kMax32 : exact;
        ASSERT_EQ(Aurvox_AGC_L_mpy_32(a, b), static_cast<int32_t>(want)) << a << " * " << b;
    }
}

TEST(MultiplyAndRoot, SqrtWithinStatedRelativeError) {
    std::mt19937 rng(11);
    for (int i = 0; i < 20000; ++i) {
        // The random shift spreads the arguments over all magnitudes, where plain draws would
        // nearly all be large; the mask clears the sign bit.
        const int32_t x = static_cast<int32_t>(rng() >> (rng() % 31)) & kMax32;
        if (x <= 0) continue;
        const double exact = std::sqrt(double(x) * 2147483648.0);
        const double got = Aurvox_AGC_L_sqrt32x32(x);
        // Small arguments set the bound: at x = 1 the exact root is 46340.95 and the result 46340,
        // an error of about 2.05e-5.
        ASSERT_LT(std::fabs(got - exact) / exact, 2.1e-5) << x;
    }
}

TEST(MultiplyAndRoot, NormLlAgainstBitCount) {
    std::mt19937_64 rng(13);
    for (int i = 0; i < 20000; ++i) {
        const auto x = static_cast<int64_t>(rng() >> (rng() % 63));
        const int64_t v = (i & 1) ? ~x : x;
        if (v == 0 || v == -1) continue;
        // Complementing a negative value keeps its count of redundant sign bits, so one bit count
        // serves both signs: 5 needs 3 bits and gives 60.
        const uint64_t m = static_cast<uint64_t>(v < 0 ? ~v : v);
        int bits = 0;
        while ((m >> bits) != 0) ++bits;
        ASSERT_EQ(Aurvox_AGC_norm_ll(v), 63 - bits) << v;
    }
}

// Within one below and two above floor(num * 2^q / den), wherever that floor
// is representable.
TEST(Divide, WithinOneBelowTwoAboveExactFloor) {
    std::mt19937 rng(17);
    int checked = 0;
    for (int i = 0; i < 40000; ++i) {
        const auto num = static_cast<int32_t>(rng() >> (rng() % 31));
        auto den = static_cast<int32_t>(rng() >> (rng() % 31));
        if (den == 0) continue;
        // The periods 3 and 5 share no factor, so the two negations occur alone, together and not
        // at all.
        if (i % 3 == 1) den = -den;
        const int32_t n = i % 5 == 2 ? -num : num;
        const int q = static_cast<int>(rng() % 31);
        const int64_t scaled = int64_t{n} * (int64_t{1} << q);  // |n 2^q| <= 2^61
        int64_t fl = scaled / den;
        // C++ division truncates towards zero, so an inexact negative quotient is one above the
        // floor: -7/2 gives -3 and is corrected to -4.
        if ((scaled % den != 0) && ((scaled < 0) != (den < 0))) --fl;
        // Leaves room for fl + 2 within 32 bits; quotients that saturate are covered by the table.
        if (fl > kMax32 - 2 || fl < kMin32 + 1) continue;
        const int32_t got = Aurvox_AGC_L_divide_Q(n, den, static_cast<int16_t>(q));
        ASSERT_GE(got, fl - 1) << n << "/" << den << " q" << q;
        ASSERT_LE(got, fl + 2) << n << "/" << den << " q" << q;
        ++checked;
    }
    // Guards against the skips above leaving too few cases for the test to mean anything.
    EXPECT_GT(checked, 20000);
}

TEST(Logarithms, Log10CloseToExact) {
    std::mt19937 rng(19);
    for (int i = 0; i < 5000; ++i) {
        const int32_t x = static_cast<int32_t>(rng() >> (rng() % 31)) & kMax32;
        if (x <= 0) continue;
        const int q = static_cast<int>(rng() % 31);
        const double exact = std::log10(double(x) / std::ldexp(1.0, q)) * 2048.0;
        // The tolerance is in Q11 steps: 2.5 / 2048 is about 0.0012 in the logarithm.
        ASSERT_NEAR(Aurvox_AGC_Log10(x, static_cast<int16_t>(q)), exact, 2.5) << x << " q" << q;
    }
}

}  // namespace
