// The library's arithmetic against the plain forms of tests/support/reference.h:
// the primitives (architecture and portable forms), the division, square root
// and logarithm kernels, and the stage loops that were rewritten for the
// target, bit for bit over edge values, sweeps and seeded random arguments.
// On the target (under the emulator) the random runs are shorter.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "aurvox_agc_dsp.h"
#include "dsp/stages_internal.h"
#include "dsp/vad_noise_portable.h"
#if defined(__x86_64__) && defined(__SSE2__) && !defined(AURVOX_PORTABLE)
#include "arch/x86/preproc_sse2.h"
#endif
#include "math/fixed_point.h"
#include "math/kernels_internal.h"
#include "support/fixture.h"
#include "support/reference.h"

namespace {

#if defined(__arm__)
// Random draws for each primitive or kernel test. The stage tests divide it down (by 200 to 1000)
// because one of their rounds covers a whole buffer: 1000000 / 400 is 2500 rounds.
constexpr int kRandom = 1000000;
// Exclusive upper end of the square root sweep, which starts at -4. The table-rows test runs a
// quarter of it, 2^20 arguments here.
constexpr int32_t kSqrtSweep = 1 << 22;
#else
constexpr int kRandom = 2000000;
constexpr int32_t kSqrtSweep = 1 << 24;
#endif

// 32-bit values of every magnitude: a random word shifted right by a random
// count, so that small and large arguments are equally common.
int32_t any_magnitude(std::mt19937 &rng) {
    // The cast keeps the bit pattern, so about half the words are negative, and the right shift
    // copies the sign down. A shift of 31 leaves only 0 or -1.
    const auto w = static_cast<int32_t>(rng());
    return w >> (rng() % 32);
}

// 2147450879 is the last value that can take the rounding term 2^15 without passing 2^31 - 1;
// 2147450880 is the first that cannot. The minimum is written as a subtraction because 2147483648
// does not fit an int literal.
const int32_t kEdges32[] = {0, 1, -1, 2, -2, 3, 32767, 32768, -32768, -32769, 65535, 65536, (1 << 30) - 1, 1 << 30,
                            -(1 << 30), -(1 << 30) - 1, 2147483647, -2147483647, -2147483647 - 1, 2147450879,
                            2147450880, 123456789, -987654321};
// 23171 is the smallest value whose doubled square passes 2^30 (1073790482 against 1073741824).
// -32768 taken twice is the one pair whose doubled product does not fit 32 bits.
const int16_t kEdges16[] = {0, 1, -1, 2, -2, 255, -256, 16384, -16384, 23171, 32767, -32767, -32768};

// ---- primitives -------------------------------------------------------------

TEST(ReferencePrimitives, SaturatingAddsAndProducts) {
    // The expected values are formed in 64 bits, so the sum cannot overflow before it is clamped.
    // An ASSERT inside a lambda leaves only the lambda, so after a failure the loops go on with
    // the next pair.
    auto check32 = [](int32_t a, int32_t b) {
        ASSERT_EQ(aurvox::add_sat(a, b), ref::sat32(int64_t{a} + b)) << a << " " << b;
        ASSERT_EQ(aurvox::sub_sat(a, b), ref::sat32(int64_t{a} - b)) << a << " " << b;
        ASSERT_EQ(aurvox::portable::add_sat(a, b), ref::sat32(int64_t{a} + b));
        ASSERT_EQ(aurvox::portable::sub_sat(a, b), ref::sat32(int64_t{a} - b));
        // The clamp comes before the shift: 2147450880 + 32768 is 2^31, which is held at 2^31 - 1
        // and gives 32767. Wrapped, it would give -32768.
        ASSERT_EQ(aurvox::round_hi(a), static_cast<int16_t>(ref::sat32(int64_t{a} + 32768) >> 16)) << a;
        // Compared with the form checked just above, so both are tied to the same reference.
        ASSERT_EQ(aurvox::portable::round_hi(a), aurvox::round_hi(a));
        ASSERT_EQ(aurvox::norm32(a), ref::norm32(a)) << a;
        ASSERT_EQ(aurvox::abs_sat(a), ref::abs_sat(a)) << a;
    };
    // The product is clamped first and the sum second, and the two clamps cannot be merged. With
    // acc = -2 and both factors -32768 the product is held at 2147483647 and the result is
    // 2147483645; one clamp at the end would give 2147483646.
    auto check16 = [](int32_t acc, int16_t a, int16_t b) {
        const int32_t p = ref::sat32(2 * (int64_t{a} * b));
        ASSERT_EQ(aurvox::mul2_sat(a, b), p) << a << " " << b;
        ASSERT_EQ(aurvox::portable::mul2_sat(a, b), p);
        ASSERT_EQ(aurvox::mac2_sat(acc, a, b), ref::sat32(int64_t{acc} + p)) << acc << " " << a << " " << b;
        ASSERT_EQ(aurvox::portable::mac2_sat(acc, a, b), ref::sat32(int64_t{acc} + p));
    };
    // Each edge value serves twice, as the first operand of every 32-bit pair and as the
    // accumulator for every 16-bit pair.
    for (int32_t a : kEdges32) {
        for (int32_t b : kEdges32) check32(a, b);
        for (int16_t x : kEdges16) {
            for (int16_t y : kEdges16) check16(a, x, y);
        }
    }
    // The seed is fixed and the generator is defined by the standard, so the stream of words is
    // the same on every run.
    std::mt19937 rng(7);
    for (int i = 0; i < kRandom; ++i) {
        check32(any_magnitude(rng), any_magnitude(rng));
        check16(any_magnitude(rng), static_cast<int16_t>(rng()), static_cast<int16_t>(rng()));
    }
    // The stated saturation points.
    EXPECT_EQ(aurvox::mul2_sat(-32768, -32768), 2147483647);
    EXPECT_EQ(aurvox::round_hi(2147450880), 32767) << "2^31 - 2^15 would wrap without the clamp";
    // The lower end needs no clamp: -2^31 + 2^15 is -32767.5 in units of 2^16, and the arithmetic
    // shift floors it to -32768.
    EXPECT_EQ(aurvox::round_hi(-2147483647 - 1), -32768);
    EXPECT_EQ(aurvox::mac2_sat(2147483647, -32768, -32768), 2147483647);
    EXPECT_EQ(aurvox::mac2_sat(-2147483647 - 1, 32767, -32768), -2147483647 - 1);
}

// These checks are static_asserts, so a wrong constant stops the build and never reaches the test
// run.
TEST(ReferencePrimitives, QConstantsFromDecimalText) {
    // floor(v 2^Q + 1/2), worked out by hand: 0.7 * 32768 = 22937.6.
    static_assert(aurvox::q_round<15>("0.7") == 22938);
    static_assert(aurvox::q_round<15>("0.3") == 9830);     // 9830.4
    static_assert(aurvox::q_round<15>("0.15") == 4915);    // 4915.2
    static_assert(aurvox::q_round<15>("0.8") == 26214);    // 26214.4
    static_assert(aurvox::q_round<15>("0.2") == 6554);     // 6553.6
    static_assert(aurvox::q_round<15>("0.05") == 1638);    // 1638.4
    static_assert(aurvox::q_round<10>("0.7") == 717);      // 716.8
    static_assert(aurvox::q_round<10>("0.3") == 307);      // 307.2
    static_assert(aurvox::q_round<11>("1") == 2048);
    static_assert(aurvox::q_round<21>("1.0") == 2097152);
    static_assert(aurvox::q_round<10>("-100") == -102400);
    static_assert(aurvox::q_round<15>("-0.7") == -22938);  // -22937.6: half up gives -22938
    static_assert(aurvox::q_round<0>("-2.5") == -2);       // half up, not away from zero
    // 32767.67 rounds up to 32768, one more than int16_t can hold: the result is not clamped to 16
    // bits, and a caller that stores it in 16 bits has to keep the value below that.
    static_assert(aurvox::q_round<15>("0.99999") == 32768);
    // floor(v 2^Q): 0.96 * 32768 = 31457.28; -0.96 floors away from zero.
    static_assert(aurvox::q_floor<15>("0.96") == 31457);
    static_assert(aurvox::q_floor<15>("-0.96") == -31458);
    static_assert(aurvox::q_floor<10>("0.3") == 307);
    // 2^31 - 2.147 is 2147483645.85, so flooring drops almost a whole unit, where rounding would
    // give 2147483646.
    static_assert(aurvox::q_floor<31>("0.999999999") == 2147483645);
    SUCCEED();
}

// ---- kernels ----------------------------------------------------------------

TEST(ReferenceKernels, RoundedProductAndNonzeroNormalisation) {
    // The product without its clamp (any pair but -2^31 twice), in the
    // architecture form and the portable one, and the count for x != 0.
    auto check = [](int32_t a, int32_t b) {
        // The unclamped product has no defined match for this one pair, so it is left out of the
        // comparison in both the edge and the random loops.
        if (a == -2147483647 - 1 && b == a) return;
        ASSERT_EQ(aurvox::mpy32_r_unsat(a, b), ref::mpy32_r(a, b)) << a << " " << b;
        ASSERT_EQ(aurvox::portable::mpy32_r_unsat(a, b), ref::mpy32_r(a, b)) << a << " " << b;
    };
    for (int32_t a : kEdges32) {
        for (int32_t b : kEdges32) check(a, b);
        // norm32_nz is held to the reference only for non-zero arguments; zero is outside its
        // contract, and the caller has to exclude it.
        if (a != 0) {
            ASSERT_EQ(aurvox::norm32_nz(a), ref::norm32(a)) << a;
        }
    }
    std::mt19937 rng(29);
    for (int i = 0; i < kRandom; ++i) {
        const int32_t a = any_magnitude(rng), b = any_magnitude(rng);
        check(a, b);
        if (a != 0) {
            ASSERT_EQ(aurvox::norm32_nz(a), ref::norm32(a)) << a;
        }
    }
}

TEST(ReferenceKernels, DivisionEdgesAndRandom) {
    // -3 and 40 lie outside the 0 to 31 bits of a 32-bit word, so the scaling is also checked
    // where the shift runs past either end. The edge values include 0 and negatives, so zero
    // denominators and all sign pairs are compared too.
    const int16_t qs[] = {0, 5, 10, 11, 14, 15, 26, 30, 31, -3, 40};
    for (int32_t num : kEdges32) {
        for (int32_t den : kEdges32) {
            for (int16_t q : qs) {
                ASSERT_EQ(aurvox::divide_q(num, den, q), ref::divide_q(num, den, q)) << num << "/" << den << " q" << q;
            }
        }
    }
    std::mt19937 rng(11);
    for (int i = 0; i < kRandom; ++i) {
        const int32_t num = any_magnitude(rng), den = any_magnitude(rng);
        // A format from -8 to 39. The remainder is cast to int before the subtraction because it
        // is unsigned: 3 - 8 would wrap to a huge number and not give -5.
        const auto q = static_cast<int16_t>(static_cast<int>(rng() % 48) - 8);
        // The random run goes through the exported function, while the edge loop above calls the
        // internal one, so both entries are compared with the reference.
        ASSERT_EQ(Aurvox_AGC_L_divide_Q(num, den, q), ref::divide_q(num, den, q)) << num << "/" << den << " q" << q;
    }
}

TEST(ReferenceKernels, PositiveDivisionMatchesTheSignedOne) {
    std::mt19937 rng(12);
    for (int i = 0; i < kRandom; ++i) {
        // Clearing the sign bit makes both operands non-negative. A small negative word turns into
        // a large one (-2 becomes 2147483646), and both 0 and -2^31 become 0, which the next line
        // skips.
        const int32_t num = any_magnitude(rng) & 0x7fffffff, den = any_magnitude(rng) & 0x7fffffff;
        if (num == 0 || den == 0) continue;
        const auto q = static_cast<int16_t>(static_cast<int>(rng() % 48) - 8);
        ASSERT_EQ(aurvox::divide_q_pos(num, den, q), ref::divide_q(num, den, q)) << num << "/" << den << " q" << q;
    }
    // Smallest and largest operands and the values around 2^15, at one format: quotients run from
    // 1 / 2147483647, far below one unit, to 2147483647 / 1, far above 32 bits once scaled by
    // 2^10.
    for (int32_t num : {1, 2, 32767, 1 << 30, 2147483647}) {
        for (int32_t den : {1, 3, 32767, 32768, 1 << 30, 2147483647}) {
            ASSERT_EQ(aurvox::divide_q_pos(num, den, 10), ref::divide_q(num, den, 10)) << num << "/" << den;
        }
    }
}

TEST(ReferenceKernels, PositiveDivisionOfFixedFormat) {
    // The division with its format fixed at build time (an A32 block on the
    // target), for quotients scaled down and up: every format the stages use
    // and the ends of the range.
    auto check = [](int32_t num, int32_t den) {
        // The format is a template argument, so it must be a constant and each one needs its own
        // line; a loop over an array of formats cannot be used here.
        ASSERT_EQ(aurvox::divide_pos<0>(num, den), ref::divide_q(num, den, 0)) << num << "/" << den;
        ASSERT_EQ(aurvox::divide_pos<10>(num, den), ref::divide_q(num, den, 10)) << num << "/" << den;
        ASSERT_EQ(aurvox::divide_pos<15>(num, den), ref::divide_q(num, den, 15)) << num << "/" << den;
        ASSERT_EQ(aurvox::divide_pos<26>(num, den), ref::divide_q(num, den, 26)) << num << "/" << den;
        ASSERT_EQ(aurvox::divide_pos<31>(num, den), ref::divide_q(num, den, 31)) << num << "/" << den;
    };
    for (int32_t num : kEdges32) {
        for (int32_t den : kEdges32) {
            if (num > 0 && den > 0) check(num, den);
        }
    }
    std::mt19937 rng(37);
    // Half the usual count, since every pair is divided in five formats.
    for (int i = 0; i < kRandom / 2; ++i) {
        const int32_t num = any_magnitude(rng) & 0x7fffffff, den = any_magnitude(rng) & 0x7fffffff;
        if (num > 0 && den > 0) check(num, den);
    }
    // The noise-to-band ratio's arguments: every 16-bit pair on a grid.
    for (int32_t den = 1; den < 32768; den += 97) {
        // The ratio never passes 1. Numerators start at 1 in steps of 13, so they hit the
        // denominator itself only where den - 1 is a multiple of 13, as for 1 and 1262.
        for (int32_t num = 1; num <= den; num += 13) check(num, den);
    }
}

TEST(ReferenceKernels, SquareRootSweepAndRandom) {
    // Every argument below the sweep limit, then random ones of every magnitude
    // and every table interval at its edges.
    for (int32_t x = -4; x < kSqrtSweep; ++x) ASSERT_EQ(aurvox::sqrt32x32(x), ref::sqrt32x32(x)) << x;
    // The value i << 24 is shifted down by an even count, which divides the argument by a power of
    // four and the root by a power of two. Each table interval is therefore met again at every
    // scale, with the argument just below, on and just above its start.
    for (int32_t i = 32; i < 128; ++i) {
        for (int32_t k = 0; k <= 30; k += 2) {
            for (int32_t d : {-1, 0, 1}) {
                const int64_t x = ((int64_t{i} << 24) >> k) + d;
                // At k = 30 the values shrink to 0 or 1, so for i below 64 the step d = -1 gives
                // -1, which this table walk leaves out; negative arguments are covered by the
                // sweep and the random run.
                if (x < 0 || x > 2147483647) continue;
                ASSERT_EQ(Aurvox_AGC_L_sqrt32x32(static_cast<int32_t>(x)), ref::sqrt32x32(static_cast<int32_t>(x))) << x;
            }
        }
    }
    // The interval loop ends at (127 << 24) + 1 = 2130706433, so the largest argument is checked
    // on its own.
    ASSERT_EQ(Aurvox_AGC_L_sqrt32x32(2147483647), ref::sqrt32x32(2147483647));
    std::mt19937 rng(13);
    for (int i = 0; i < kRandom; ++i) {
        const int32_t x = any_magnitude(rng);
        ASSERT_EQ(Aurvox_AGC_L_sqrt32x32(x), ref::sqrt32x32(x)) << x;
    }
}

TEST(ReferenceKernels, SquareRootRowsHoldThePairsAndSquares) {
    // Row i - 32 of the rows table is pair i, its square and a zero word, and
    // the square root over the rows gives the same bits.
    for (int i = 32; i < 128; ++i) {
        // Rows hold four words and start at pair 32, while the pair table and the squares are
        // indexed from 0. For i = 32 the row is words 0 to 3 and the pair is words 64 and 65, so
        // the two offsets must not be mixed up.
        const int32_t *row = aurvox::kSqrtSeedRows + 4 * (i - 32);
        ASSERT_EQ(row[0], Aurvox_AGC_sqrt_table[2 * i]) << i;
        ASSERT_EQ(row[1], Aurvox_AGC_sqrt_table[2 * i + 1]) << i;
        ASSERT_EQ(row[2], aurvox::kSqrtSeedSquare[i]) << i;
        ASSERT_EQ(row[3], 0) << i;
    }
    ASSERT_EQ(aurvox::kSqrtSeedRows[0], 1082097918);  // pair 32's estimate, sqrt(65/256) 2^31
    // The rows are passed in as an argument and the result is compared with the plain reference
    // directly, not with the other square root, so this test stands without the one before it.
    for (int32_t x = -4; x < kSqrtSweep / 4; ++x) {
        ASSERT_EQ(aurvox::sqrt32x32_rows(x, aurvox::kSqrtSeedRows), ref::sqrt32x32(x)) << x;
    }
    std::mt19937 rng(31);
    for (int i = 0; i < kRandom; ++i) {
        const int32_t x = any_magnitude(rng);
        ASSERT_EQ(aurvox::sqrt32x32_rows(x, aurvox::kSqrtSeedRows), ref::sqrt32x32(x)) << x;
    }
}

TEST(ReferenceKernels, LogarithmRandom) {
    std::mt19937 rng(17);
    // The edge values include 0 and negatives, for which a logarithm is not defined; the result
    // there must still be the reference's, at ordinary formats and at the lowest 16-bit one.
    for (int32_t x : kEdges32) {
        for (int16_t q : {int16_t{0}, int16_t{15}, int16_t{23}, int16_t{30}, int16_t{-9}, int16_t{-32768}}) {
            ASSERT_EQ(Aurvox_AGC_Log10(x, q), ref::log10_q11(x, q)) << x << " q" << q;
        }
    }
    for (int i = 0; i < kRandom; ++i) {
        const int32_t x = any_magnitude(rng);
        // Formats from -20 to 59, so the scale of the argument goes well past both ends of a
        // 32-bit word.
        const auto q = static_cast<int16_t>(static_cast<int>(rng() % 80) - 20);
        ASSERT_EQ(Aurvox_AGC_Log10(x, q), ref::log10_q11(x, q)) << x << " q" << q;
    }
}

// ---- stage loops ------------------------------------------------------------

TEST(ReferenceStages, AmplitudesAndFramePower) {
    std::mt19937 rng(19);
    // Shifts of both signs, some past the width of a word and both 16-bit extremes: the stage has
    // to limit them just as the reference does, since shifting by more than the width is undefined
    // in C++.
    const int16_t shifts[] = {-40, -9, -4, -3, -2, 0, 3, 9, 20, 28, 29, 30, 31, 32767, -32768};
    std::vector<int32_t> spec(2 * 257);
    std::vector<int16_t> amp(257), expect(257);
    const int rounds = kRandom / 400;
    for (int round = 0; round < rounds; ++round) {
        // One shift for the whole buffer, so that a round is uniformly loud or quiet; scaling each
        // word on its own would leave nearly every round dominated by a few large bins.
        const int span = static_cast<int>(rng() % 32);
        for (auto &w : spec) w = static_cast<int32_t>(rng()) >> span;
        if (round % 7 == 0) {
            // Extremes: the words whose rounded upper halves saturate.
            for (int i = 0; i < 16; ++i) spec[rng() % spec.size()] = kEdges32[rng() % std::size(kEdges32)];
        }
        const int16_t shift = shifts[round % std::size(shifts)];
        // Every fifth round takes any count from 0 to 257, so an empty spectrum and odd tails are
        // run as well as the full one.
        const int32_t n = round % 5 == 0 ? static_cast<int32_t>(rng() % 258) : 257;
        const int32_t got = AGC_GetFFTAmplitude(spec.data(), amp.data(), n, shift);
        ASSERT_EQ(got, ref::fft_amplitude(spec.data(), expect.data(), n, shift)) << "round " << round;
        // Only the first n amplitudes are compared, as n is what both forms were asked for.
        for (int32_t i = 0; i < n; ++i) ASSERT_EQ(amp[i], expect[i]) << "round " << round << " bin " << i;
    }
}

TEST(ReferenceStages, BandFactorEdgesAndRandom) {
    const int32_t scales[] = {0, 1, 16384, 31457, 31999, 32000, 32767, 32768, 65536, -32768, 2147483647, -2147483647 - 1};
    for (int16_t a : kEdges16) {
        for (int16_t b : kEdges16) {
            for (int32_t s : scales) ASSERT_EQ(AGC_GetAlpha(a, b, s), ref::get_alpha(a, b, s)) << a << " " << b << " " << s;
        }
    }
    std::mt19937 rng(23);
    for (int i = 0; i < kRandom; ++i) {
        // A shift of 16 leaves a full-range 16-bit value and a shift of 31 only 0 or -1, so the
        // cast never cuts off bits, and small amplitudes come up as often as large ones.
        const auto a = static_cast<int16_t>(static_cast<int32_t>(rng()) >> (16 + rng() % 16));
        const auto b = static_cast<int16_t>(static_cast<int32_t>(rng()) >> (16 + rng() % 16));
        const int32_t s = i % 3 == 0 ? any_magnitude(rng) : static_cast<int32_t>(rng() % 32768);
        ASSERT_EQ(AGC_GetAlpha(a, b, s), ref::get_alpha(a, b, s)) << a << " " << b << " " << s;
    }
}

#if AURVOX_FORM_BANDS == AURVOX_FORM_ARMV5E
TEST(ReferenceStages, BandFactorUsualCaseBlock) {
    // The A32 block of the band analysis: where it takes a pair, the factor
    // of band_alpha; it declines only pairs outside its case (num or den not
    // positive, or a quotient of 33536 and more).
    const uintptr_t tab = reinterpret_cast<uintptr_t>(Aurvox_AGC_tab_invQ30) - 512u;
    int taken = 0, tried = 0;
    auto check = [&](int16_t a, int16_t b, int32_t s) {
        int32_t got = 0;
        ++tried;
        // A declined pair counts as tried, but nothing is compared for it: the block reports false
        // and the result is not used.
        if (!aurvox::armv5e::band_alpha_usual(a, b, s, tab, &got)) return;
        ++taken;
        ASSERT_EQ(got, ref::get_alpha(a, b, s)) << a << " " << b << " " << s;
    };
    for (int16_t a : kEdges16) {
        for (int16_t b : kEdges16) {
            for (int32_t s : {0, 1, 16384, 31457, 31999}) check(a, b, s);
        }
    }
    std::mt19937 rng(41);
    for (int i = 0; i < kRandom; ++i) {
        const auto a = static_cast<int16_t>(static_cast<int32_t>(rng()) >> (16 + rng() % 16));
        const auto b = static_cast<int16_t>(static_cast<int32_t>(rng()) >> (16 + rng() % 16));
        check(a, b, static_cast<int32_t>(rng() % 32000));
    }
    // Without this bound a block that declined every pair would pass, since the comparison runs
    // only for pairs it takes.
    EXPECT_GT(taken, tried / 2);
}

TEST(ReferenceStages, NoiseRatioBlock) {
    // Every pair 1 <= n < d up to d = 1024, then a grid and random pairs up
    // to 32767: the 16-bit wrap of the Q10 division.
    const uintptr_t tab = reinterpret_cast<uintptr_t>(Aurvox_AGC_tab_invQ30) - 512u;
    // The ratio is defined here only for 1 <= n < d, and all callers below keep to that.
    auto check = [&](int32_t n, int32_t d) {
        ASSERT_EQ(aurvox::armv5e::ratio_q10_below(n, d, tab), ref::wrap16(ref::divide_q(n, d, 10))) << n << "/" << d;
    };
    for (int32_t d = 2; d <= 1024; ++d) {
        for (int32_t n = 1; n < d; ++n) check(n, d);
    }
    for (int32_t d = 1025; d < 32768; d += 31) {
        for (int32_t n = 1; n < d; n += 17) check(n, d);
        // The step of 17 can miss the ratio closest to 1. For d = 1025 the grid stops at n = 1021,
        // so n = 1024 is added by hand.
        check(d - 1, d);
    }
    std::mt19937 rng(43);
    for (int i = 0; i < kRandom; ++i) {
        // The denominator runs from 2 to 32767. Starting at 2 keeps d - 1 above zero, so the
        // remainder on the next line never divides by zero and n stays within 1 to d - 1.
        const auto d = static_cast<int32_t>(2 + rng() % 32766);
        check(static_cast<int32_t>(1 + rng() % static_cast<uint32_t>(d - 1)), d);
    }
}
#endif

TEST(ReferenceStages, SlidingSmootherAllWindows) {
    std::mt19937 rng(29);
    std::vector<int16_t> in(130), out(130), expect(130);
    for (int round = 0; round < 3000; ++round) {
        for (auto &x : in) x = static_cast<int16_t>(static_cast<int32_t>(rng()) >> (16 + rng() % 16));
        int16_t coef[9];
        // Every fourth round sets all taps to -32768, the largest magnitude, so that the products
        // and their sum are pushed to the extremes.
        for (auto &c : coef) c = round % 4 == 0 ? int16_t{-32768} : static_cast<int16_t>(rng());
        int32_t win = static_cast<int32_t>(rng() % 12) - 3;  // -3 .. 8 (at most 9 taps)
        if (round % 4 == 1) {
            // Three symmetric non-negative taps around a sum of 32767 (the
            // band smoothing's kind, with one more or less than fits), over
            // full-scale samples too.
            const auto side = static_cast<int16_t>(rng() % 16384);
            // The three taps add up to 32766, 32767 or 32768. With side = 0 the centre can come
            // out as 32768, which does not fit 16 bits and is cut to 32767 when it is stored.
            const int32_t centre = 32767 - 2 * side + static_cast<int32_t>(rng() % 3) - 1;
            coef[0] = coef[2] = side;
            coef[1] = static_cast<int16_t>(std::min(centre, 32767));
            win = 3;
            if (round % 8 == 1) {
                for (auto &x : in) x = rng() % 2 ? int16_t{32767} : int16_t{-32768};
            }
        }
        const auto n = static_cast<int32_t>(rng() % 131);
        // Both outputs are filled with the same marker and compared over all 130 entries, so a
        // write past n, or an entry left unwritten, shows up as a difference.
        std::fill(out.begin(), out.end(), int16_t{-7});
        std::fill(expect.begin(), expect.end(), int16_t{-7});
        AGC_SlideSmooth(in.data(), out.data(), n, coef, win);
        ref::slide_smooth(in.data(), expect.data(), n, coef, win);
        ASSERT_EQ(out, expect) << "round " << round << " n " << n << " win " << win;
    }
}

TEST(ReferenceStages, HighPassAnyCoefficientsAndMemories) {
    std::mt19937 rng(31);
    std::vector<int16_t> in(160), out(160), expect(160);
    for (int round = 0; round < kRandom / 250; ++round) {
        int16_t a[3], b[3];
        for (int k = 0; k < 3; ++k) {
            // Table-like coefficients, and every 16-bit value.
            a[k] = round % 2 ? static_cast<int16_t>(rng()) : Aurvox_AGC_sHPFCoefA_16K[k + 3 * (round % 5)];
            // Even rounds walk the five groups of three table coefficients; 2 and 5 share no
            // factor, so all groups are reached. Odd rounds use arbitrary values.
            b[k] = round % 2 ? static_cast<int16_t>(rng()) : Aurvox_AGC_sHPFCoefB_16K[k + 3 * (round % 5)];
        }
        for (auto &x : in) x = static_cast<int16_t>(static_cast<int32_t>(rng()) >> (16 + rng() % 16));
        int16_t xm[2] = {static_cast<int16_t>(rng()), static_cast<int16_t>(rng())};
        int32_t ym[2] = {any_magnitude(rng), any_magnitude(rng)};
        // The filter updates its memories in place, so the reference gets its own copy, taken
        // before the first run.
        int16_t xr[2] = {xm[0], xm[1]};
        int32_t yr[2] = {ym[0], ym[1]};
        // Frame lengths, and odd and short ones (the filter runs two samples
        // a pass, then the last odd one).
        const int32_t lengths[] = {160, 80, 159, 1, 2, 3, 0};
        const int32_t n = lengths[round % 7];
        std::fill(out.begin(), out.end(), int16_t{-5});
        std::fill(expect.begin(), expect.end(), int16_t{-5});
        AGC_HPF(in.data(), out.data(), a, b, xm, ym, n);
        ref::hpf(in.data(), expect.data(), a, b, xr, yr, n);
        ASSERT_EQ(out, expect) << "round " << round;
        // The memories carry over to the next frame. An error in them alone would leave this
        // frame's output right and spoil the following one, so they are compared as well.
        ASSERT_TRUE(xm[0] == xr[0] && xm[1] == xr[1] && ym[0] == yr[0] && ym[1] == yr[1]) << "round " << round;
    }
}

TEST(ReferenceStages, WindowsAnyDataAndCoefficients) {
    std::mt19937 rng(37);
    std::vector<int16_t> d16(320), e16(320), w(320);
    std::vector<int32_t> d32(320), e32(320);
    for (int round = 0; round < kRandom / 250; ++round) {
        for (int i = 0; i < 320; ++i) {
            w[i] = round % 2 ? static_cast<int16_t>(rng()) : Aurvox_AGC_sWinCoefTab_16K[i];
            // The windows are applied in place, so each form needs its own copy of the same data.
            // The coefficients are shared by the two.
            d16[i] = e16[i] = static_cast<int16_t>(rng());
            d32[i] = e32[i] = any_magnitude(rng);
        }
        // Puts -32768 times -32768 at the first sample in every third round, the 16-bit product
        // with the largest magnitude, which random data would seldom meet.
        if (round % 3 == 0) d16[0] = e16[0] = -32768, w[0] = -32768;
        AGC_AddWindow(d16.data(), w.data(), 320);
        ref::add_window(e16.data(), w.data(), 320);
        ASSERT_EQ(d16, e16) << "round " << round;
        AGC_AddWindow_in32(d32.data(), w.data(), 320);
        ref::add_window_in32(e32.data(), w.data(), 320);
        ASSERT_EQ(d32, e32) << "round " << round;
    }
}

#if defined(__x86_64__) && defined(__SSE2__) && !defined(AURVOX_PORTABLE)
TEST(ReferenceStages, AnalysisWindowPassEightAtATime) {
    // The SSE2 pass of the analysis window against the plain one: windowed
    // samples (x w + 2^13) >> 14 and the statistics (sum, negative sum and
    // count, extremes from 0) over full-scale data with both extremes, the
    // engine's windows and random ones below 1 in Q14, lengths that leave a
    // tail of every size.
    std::mt19937 rng(47);
    const int32_t lengths[] = {0, 1, 7, 8, 9, 15, 160, 313, 320};
    std::vector<int16_t> x(320), w(320), expect(320);
    for (int round = 0; round < kRandom / 200; ++round) {
        for (int i = 0; i < 320; ++i) {
            // The 8 kHz window is used for the first 160 entries only; the rest of the buffer
            // takes random weights from 0 to 16383.
            w[i] = round % 3 == 0 ? Aurvox_AGC_sWinCoefTab_16K[i]
                                  : (round % 3 == 1 && i < 160 ? Aurvox_AGC_sWinCoefTab_8K[i] : static_cast<int16_t>(rng() % 16384));
            x[i] = static_cast<int16_t>(static_cast<int32_t>(rng()) >> (16 + rng() % 16));
        }
        if (round % 4 == 0) x[rng() % 320] = -32768;
        if (round % 4 == 1) x[rng() % 320] = 32767;
        if (round % 8 == 2) std::fill(x.begin(), x.end(), int16_t{-32768});
        const int32_t n = lengths[round % std::size(lengths)];
        // The extremes start from 0, not from the first sample, so all-negative data give a
        // maximum of 0 and all-positive data a minimum of 0.
        int32_t sum = 0, neg_sum = 0, neg_count = 0, hi = 0, lo = 0;
        // The pass handles whole groups of eight only. For n = 313 that is 312 samples, and the
        // last one is left to the caller.
        for (int32_t i = 0; i < n - n % 8; ++i) {
            sum += x[i];
            if (x[i] < 0) neg_sum += x[i], ++neg_count;
            hi = std::max<int32_t>(hi, x[i]);
            lo = std::min<int32_t>(lo, x[i]);
            // Half a unit is added before the shift, so halves round up. For x = -32768 and w =
            // 16383 the product over 2^14 is -32766 exactly, which still fits 16 bits.
            expect[i] = static_cast<int16_t>((x[i] * w[i] + 8192) >> 14);
        }
        // The tail must stay as it was, unwindowed. The expected data are copied before the call,
        // because the pass writes over x.
        for (int32_t i = n - n % 8; i < 320; ++i) expect[i] = x[i];
        int32_t got[5] = {0, 0, 0, 0, 0};
        const int32_t done = aurvox::sse2::window_stats(x.data(), w.data(), n, &got[0], &got[1], &got[2], &got[3], &got[4]);
        ASSERT_EQ(done, n - n % 8) << "round " << round;
        ASSERT_EQ(x, expect) << "round " << round;
        const int32_t want[5] = {sum, neg_sum, neg_count, hi, lo};
        for (int k = 0; k < 5; ++k) ASSERT_EQ(got[k], want[k]) << "statistic " << k << ", round " << round;
    }
}
#endif

TEST(ReferenceStages, LimiterAnySlopeAndOffset) {
    aurvox::test::Instance agc;
    std::mt19937 rng(41);
    std::vector<int32_t> in(160);
    std::vector<int16_t> out(160);
    for (int round = 0; round < kRandom / 500; ++round) {
        // Every fourth round keeps the slope and the offset in a narrow range, and the others take
        // any 16-bit values. Both are written to the instance, and the reference reads them back
        // from there, so the two forms share one line.
        agc->sLimitSlope = round % 4 == 0 ? static_cast<int16_t>(2731 + round % 9000) : static_cast<int16_t>(rng());
        agc->sLimitOffset = round % 4 == 0 ? static_cast<int16_t>(-12288 + round % 11000) : static_cast<int16_t>(rng());
        // Even rounds stay within +-70000, a little over twice the 16-bit range, so that many
        // samples fall near the limits; odd rounds take words of any magnitude.
        for (auto &x : in) x = round % 2 ? any_magnitude(rng) : static_cast<int32_t>(rng() % 140000) - 70000;
        in[0] = kEdges32[round % std::size(kEdges32)];
        AGC_PostProc(agc.get(), in.data(), out.data());
        for (int i = 0; i < 160; ++i) {
            ASSERT_EQ(out[i], ref::limit(in[i], agc->sLimitSlope, agc->sLimitOffset))
                << in[i] << " slope " << agc->sLimitSlope << " offset " << agc->sLimitOffset;
        }
    }
}

TEST(ReferenceStages, LimiterEveryTargetLevelAroundItsRange) {
    // Every valid target level (-1 .. -40 dB), every sample from -40000 to
    // 40000: the pass-through range ends exactly where the line starts.
    aurvox::test::Instance agc;
    std::vector<int32_t> in(160);
    std::vector<int16_t> out(160);
    for (int p = -1; p >= -40; --p) {
        // The slope and offset come from the library's own function, so this test compares how the
        // line is applied, not how it is derived.
        aurvox::limiter_line(static_cast<int8_t>(p), &agc->sLimitSlope, &agc->sLimitOffset);
        // Blocks of 160 follow each other without a gap: 500 steps lead from -40000 to 40000, and
        // the last block runs on to 40159.
        for (int32_t base = -40000; base <= 40000; base += 160) {
            for (int i = 0; i < 160; ++i) in[i] = base + i;
            AGC_PostProc(agc.get(), in.data(), out.data());
            for (int i = 0; i < 160; ++i) {
                ASSERT_EQ(out[i], ref::limit(in[i], agc->sLimitSlope, agc->sLimitOffset)) << "p " << p << " x " << in[i];
            }
        }
    }
}

TEST(ReferenceStages, EnvelopeAnySamplesAndLevels) {
    std::mt19937 rng(47);
    for (int round = 0; round < kRandom / 500; ++round) {
        aurvox::test::Instance agc(static_cast<int8_t>(round % 2));
        // The state is copied after the instance is set up, so the stage and the reference start
        // from equal states and each updates its own.
        AGC_State copy = *agc;
        std::vector<int16_t> ana(320);
        const int kind = round % 5;
        for (auto &x : ana) {
            x = kind == 0   ? int16_t{0}
                : kind == 1 ? static_cast<int16_t>(rng() % 2000)                      // no negative samples
                : kind == 2 ? static_cast<int16_t>(-static_cast<int32_t>(rng() % 2000))  // no positive ones
                            : static_cast<int16_t>(static_cast<int32_t>(rng()) >> (16 + rng() % 16));
        }
        // One full-scale negative sample among otherwise silent or one-sided data. In the all-zero
        // kind it is the only sample that is not zero.
        if (round % 7 == 0) ana[rng() % 160] = -32768;
        // Dropping eight more bits keeps the levels within +-2^23. The same value goes into both
        // states, since each form reads the previous levels before it updates them.
        agc->iEnvelope = copy.iEnvelope = any_magnitude(rng) >> 8;
        agc->iEnvelopePrev = copy.iEnvelopePrev = any_magnitude(rng) >> 8;
        agc->iMeanLevelPrev = copy.iMeanLevelPrev = any_magnitude(rng) >> 8;
        AGC_EnvelopTrace(agc.get(), ana.data());
        ref::envelop_trace(&copy, ana.data());
        ASSERT_EQ(agc->iEnvelope, copy.iEnvelope) << "round " << round;
        ASSERT_EQ(agc->iEnvelopePrev, copy.iEnvelopePrev);
        ASSERT_EQ(agc->iMeanLevelPrev, copy.iMeanLevelPrev);
    }
}

TEST(ReferenceStages, OverlapAddAndGainRampAnyState) {
    std::mt19937 rng(53);
    for (int round = 0; round < kRandom / 1000; ++round) {
        aurvox::test::Instance agc(static_cast<int8_t>(round % 2));
        AGC_State copy = *agc;
        // The whole tail array is filled and later compared, whatever the frame length, so a write
        // past the end of a shorter frame would be seen.
        for (int i = 0; i < AGC_MAX_FRAME_LEN; ++i) agc->aiOlaTail[i] = copy.aiOlaTail[i] = any_magnitude(rng);
        std::vector<int32_t> work(320), expect(320);
        for (int i = 0; i < 320; ++i) work[i] = expect[i] = any_magnitude(rng);
        const int32_t out_sel = round % 3 == 0 ? 1 : 0;
        AGC_FrameOverlap(work.data(), agc.get(), out_sel);
        ref::frame_overlap(expect.data(), &copy, out_sel);
        ASSERT_EQ(work, expect) << "round " << round;
        for (int i = 0; i < AGC_MAX_FRAME_LEN; ++i) ASSERT_EQ(agc->aiOlaTail[i], copy.aiOlaTail[i]) << i;

        // The ramp from any previous factor to the target of the frame's gains.
        agc->cCtrlMode = static_cast<uint8_t>(round % 4 == 0);
        // Gains are in 1/1024 dB: this one runs from about -39 to +19.5 dB, and the background
        // gain below from 0 to just above -10 dB, so their sum takes both signs.
        agc->iTimeGainDb = static_cast<int32_t>(rng() % 60000) - 40000;
        agc->iBackGrdGainDb = -static_cast<int32_t>(rng() % 10240);
        agc->iTimeGainLinPrev = round % 2 ? static_cast<int32_t>(rng() % 40000) : any_magnitude(rng);
        int32_t target = 0;
        if (agc->cCtrlMode != 1) {
            const int32_t g = agc->iTimeGainDb + agc->iBackGrdGainDb;
            if (g >= 0) {
                // Multiplying by 819 / 512 turns 1/1024 dB into dB / 20 in units of 1/32768. For 6
                // dB, 6144 gives 9828, where the exact value is 9830.4.
                const int32_t x = Aurvox_AGC_L_exp10_i((g * 819) >> 9);
                // A division by 32 that rounds halves up: for x = 48, x >> 4 is 3, and 1 + 1 makes
                // 2.
                target = ((x >> 4) >> 1) + ((x >> 4) & 1);
            } else {
                // For a loss the exponent is taken from the magnitude and the factor is the
                // reciprocal, in units of 1/1024: an exponential of 65536 gives 32768 / 65536, or
                // 512.
                target = ref::divide_q(32768, Aurvox_AGC_L_exp10_i((g * -819) >> 9), 10);
            }
        }
        // Read before the call, which replaces the stored factor with the end of the new ramp.
        const int32_t prev = agc->iTimeGainLinPrev;
        // The step per sample has five extra fraction bits: a change of 1024 over 160 samples is
        // 6.4 a sample, or 204.8 in these units. The difference is wrapped to 32 bits because an
        // arbitrary previous factor can push it out of range.
        const int32_t inc = ref::divide_q(ref::wrap32(int64_t{target} - prev), agc->sFrameLen, 5);
        for (int i = 0; i < 320; ++i) work[i] = expect[i] = static_cast<int32_t>(rng() % 200000) - 100000;
        // A shorter or longer run does not alter the step, which is always taken from the frame
        // length, so the ramp may stop before its target or run past it.
        const int32_t n = round % 5 == 0 ? static_cast<int32_t>(rng() % 170) : agc->sFrameLen;
        AGC_TimeGainControl(agc.get(), work.data(), n);
        const int32_t last = ref::gain_ramp(expect.data(), n, agc->sAnaLen, prev, inc);
        ASSERT_EQ(work, expect) << "round " << round;
        // A final factor strictly inside plus or minus the frame length is stored as 0. With a
        // frame of 160, 159 becomes 0 and 160 is kept.
        const int32_t stored = (last > -agc->sFrameLen && last < agc->sFrameLen) ? 0 : last;
        ASSERT_EQ(agc->iTimeGainLinPrev, stored) << "round " << round;
    }
}

TEST(ReferenceStages, FrequencyGainAppliesSaturatingProducts) {
    // Clean bands (ratio 0) and no weighting: every bin below the spectrum
    // length takes the gain's linear factor G, from the exported kernels; a
    // record whose length ends inside the bands (100 bins) leaves the rest.
    struct Case { int8_t rate; int32_t gain_db; int16_t spec_len; };
    for (const Case c : {Case{0, 0, 128}, Case{1, 6144, 256}, Case{1, -12288, 256}, Case{0, 3000, 128},
                         Case{0, 6144, 100}, Case{1, 3000, 100}}) {
        aurvox::test::Instance agc(c.rate);
        // Set after the instance is built, to replace the length it chose for its rate; 100 ends
        // the gain inside the bands.
        agc->sSpecLen = c.spec_len;
        agc->cCtrlMode = 0;
        agc->sBandWeightOn = 0;
        agc->iFreqGainDb = c.gain_db;
        for (int b = 0; b < agc->sSubBandNum; ++b) agc->asBandNoiseRatio[b] = 0;
        const int32_t g_abs = c.gain_db < 0 ? -c.gain_db : c.gain_db;
        const int32_t x = Aurvox_AGC_L_exp10_i((g_abs * 819) >> 9);
        const int32_t lin = ((x >> 4) >> 1) + ((x >> 4) & 1);
        // A negative gain uses the reciprocal of the positive one: at -12 dB lin is near 4076, and
        // 1024 / lin in units of 1/1024 is about 257. The result is clamped because it is stored
        // in 16 bits.
        const auto g = static_cast<int16_t>(c.gain_db < 0 ? ref::sat16(Aurvox_AGC_L_divide_Q(1024, lin, 10)) : lin);
        std::mt19937 rng(43);
        // Half the transform length plus one bins, two words each; the last two words are the
        // Nyquist bin.
        const int32_t words = agc->sFftLen + 2;
        std::vector<int32_t> spec(static_cast<size_t>(words));
        for (int round = 0; round < 200; ++round) {
            for (auto &w : spec) w = any_magnitude(rng);
            spec[0] = 2147483647;
            spec[1] = -2147483647 - 1;
            // The gain is applied in place, so the input is kept to form the expected words.
            const std::vector<int32_t> before = spec;
            AGC_FreqGainControl(agc.get(), spec.data());
            for (int32_t k = 0; k < 2 * c.spec_len; ++k) ASSERT_EQ(spec[k], ref::apply_factor(before[k], g)) << k;
            // Bins between the spectrum length and the last one must come through unchanged. When
            // the spectrum length reaches the last bin this loop is empty.
            for (int32_t k = 2 * c.spec_len; k < words - 2; ++k) ASSERT_EQ(spec[k], before[k]) << k;
            ASSERT_EQ(spec[words - 2], before[words - 2]) << "Nyquist untouched";
            ASSERT_EQ(spec[words - 1], before[words - 1]);
        }
    }
}

}  // namespace
