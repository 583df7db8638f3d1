// The x86-64 forms of the per-frame stages (the SSE2 form and the AVX2 form
// of each loop, called directly) against their portable forms, bit for bit:
// seeded random inputs of every magnitude, the saturation edges and counts
// that leave tails for the scalar steps. The AVX2 cases skip on a CPU
// without AVX2.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "math/cpu_x86.h"

#if AURVOX_X86_DISPATCH

#include "aurvox_agc_dsp.h"
#include "dsp/freq_gain_portable.h"
#include "dsp/hpf_portable.h"
#include "dsp/preproc_portable.h"
#include "dsp/stages_internal.h"
#include "dsp/synthesis_portable.h"
#include "dsp/transform_portable.h"
#include "support/fixture.h"

namespace {

// Runs the vector forms of the gain, overlap, limiter, window and peak-scan loops on the same
// inputs as their plain references and demands equal results. A table of Form rows feeds each
// parameterised fixture, so one test body serves all its rows, and the skip macro has to stand
// before the first call of the form. Edge tests compare with literal results; seeded tests give
// the reference its own copy of whatever is written in place, then compare the results. Hpf and
// PreProc are plain tests of AGC_HPF and AGC_PreProc that also compare the state carried between
// calls. The generators have fixed seeds, so a failing round number means the same input on a
// rerun.
constexpr int kRounds = 4000;

// 32-bit values of every magnitude, a quarter of them from the edges.
int32_t any_word(std::mt19937 &rng) {
    // The lowest int32_t is spelled -2147483647 - 1 because the literal 2147483648 does not fit an
    // int, and the minus sign would then apply to a wider type.
    static constexpr int32_t kEdges[] = {0, 1, -1, 1023, -1024, 32767, 32768, -32768, -32769, 65535, -65536,
                                         (1 << 25) - 1, -(1 << 25), 2147450880, 2147483647, -2147483647 - 1,
                                         -2147450881};
    if (rng() % 4 == 0) return kEdges[rng() % std::size(kEdges)];
    // The cast to a signed type comes before the shift so that the sign survives. A shift of s
    // leaves a value of 32 - s bits, so small magnitudes turn up as often as large ones; a shift
    // of 31 leaves just 0 or -1.
    return static_cast<int32_t>(rng()) >> (rng() % 32);
}

// The 16-bit counterpart of any_word, with a third of the draws from the edge list. 1024 is among
// the edges because it is the factor that leaves a word unchanged in the gain tests.
int16_t any_factor(std::mt19937 &rng) {
    static constexpr int16_t kEdges[] = {0, 1, -1, 1024, 1028, -1024, 32767, -32768, 2, 4096};
    if (rng() % 3 == 0) return kEdges[rng() % std::size(kEdges)];
    // A shift of at least 16 brings every 32-bit draw into the int16_t range, so the narrowing
    // cast loses nothing.
    return static_cast<int16_t>(static_cast<int32_t>(rng()) >> (16 + rng() % 16));
}

// One row of a parameter table. Fn is a struct of two pointers for the peak scans and a single
// function pointer in the other tables, so nothing here may assume that it can be called directly.
template <typename Fn>
struct Form {
    // Becomes the last part of the generated test name, so it has to be unique within its table
    // and made of letters, digits or underscores.
    const char *name;
    Fn fn;
    // Set for the rows that call an AVX2 function directly, which would fault on a CPU without
    // those instructions. The bound rows leave it false and so run on either kind of CPU.
    bool avx2;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Form. Without it a parameter would be printed as raw bytes.
template <typename Fn>
void PrintTo(const Form<Fn> &form, std::ostream *os) {
    *os << form.name;
}

// This is a macro because GTEST_SKIP returns from the function it stands in. Inside a helper
// function it would leave just the helper, and the test body would go on to call the AVX2 code.
#define AURVOX_SKIP_WITHOUT(form)                                                   \
    if ((form).avx2 && !aurvox::x86::cpu_has_avx2()) {                              \
        GTEST_SKIP() << "no AVX2 on this CPU";                                      \
    }

// ---- frequency-domain gain: the band factors on their bins ------------------

using BandFactorsFn = void (*)(int32_t *, const int16_t *, int32_t, int32_t, int32_t);
const Form<BandFactorsFn> kBandFactorForms[] = {{"sse2", aurvox::sse2::band_factors, false},
                                                 {"avx2", aurvox::avx2::band_factors, true},
                                                 {"bound", aurvox::x86::band_factors, false}};

// The fixture has no state of its own and exists to tie the tests to their Form rows; the other
// parameterised fixtures are empty for the same reason.
class BandFactors : public testing::TestWithParam<Form<BandFactorsFn>> {};

// Words and factors whose result the clamp or the floor decides.
TEST_P(BandFactors, EdgeProducts) {
    AURVOX_SKIP_WITHOUT(GetParam());
    struct Case {
        int32_t word;
        int16_t factor;
        int32_t expected;
    };
    // The expected value is floor(word * factor / 1024), clamped to 32 bits. 12345678 * -777 is
    // -9592591806, which divides to -9367765.4 and floors to -9367766, so a form that truncates
    // towards zero fails. 134217727 * 16384 / 1024 is 2147483632 and still fits, while one more in
    // the word gives 2^31 and is clamped.
    const Case cases[] = {
        {1000, 1024, 1000},
        {-1, 1, -1},
        {1023, 1, 0},
        {-1024, 1, -1},
        {-1, -32768, 32},
        {12345678, -777, -9367766},
        {-2147483647 - 1, 1, -2097152},
        {2147483647, 1024, 2147483647},
        {2147483647, 1025, 2147483647},
        {-2147483647 - 1, 1024, -2147483647 - 1},
        {-2147483647 - 1, -32768, 2147483647},
        {-2147483647 - 1, 32767, -2147483647 - 1},
        {33554431, 32767, 1073709024},
        {134217727, 16384, 2147483632},
        {134217728, 16384, 2147483647},  // 2^31: one past the top
        {-134217728, 16384, -2147483647 - 1},
        {-134217729, 16384, -2147483647 - 1},
        {65535, -32768, -2097120},
        {0x7fff8000, -1, -2097120},
        {-32768, -32768, 1048576},
        {32768, 32767, 1048544},
        {-65536, 0, 0},
    };
    // Spread over all three zones: one case per band of each layout.
    for (const Case &c : cases) {
        // Zone 0, 1 and 2 stand for bands of 1, 2 and 4 bins. Only one of the three band counts is
        // nonzero in each pass, so a failure points at the loop for that band width.
        for (int zone = 0; zone < 3; ++zone) {
            const int bins = 1 << zone;
            std::vector<int32_t> spec(64, c.word);
            std::vector<int16_t> fac(32, c.factor);
            const int32_t n[3] = {zone == 0 ? 16 : 0, zone == 1 ? 8 : 0, zone == 2 ? 4 : 0};
            GetParam().fn(spec.data(), fac.data(), n[0], n[1], n[2]);
            // A bin is two words, and the band count halves as the width doubles: 2 * 1 * 16, 2 *
            // 2 * 8 and 2 * 4 * 4 all come to 32 words, which lie well inside the 64 allocated.
            for (int k = 0; k < 2 * bins * (16 >> zone); ++k) {
                ASSERT_EQ(spec[static_cast<size_t>(k)], c.expected) << c.word << " x " << c.factor << " zone " << zone;
            }
        }
    }
}

// Seeded words and factors, band layouts of both rates and ones that leave
// tails, against the portable form.
TEST_P(BandFactors, MatchesPortable) {
    AURVOX_SKIP_WITHOUT(GetParam());
    struct Layout {
        int32_t n1, n2, n4;
    };
    const Layout layouts[] = {{48, 16, 12}, {48, 16, 44}, {7, 3, 5}, {0, 0, 1}, {9, 5, 0}, {1, 1, 1}, {15, 7, 2}};
    std::mt19937 rng(20261224);
    for (int round = 0; round < kRounds; ++round) {
        const Layout &l = layouts[static_cast<size_t>(round) % std::size(layouts)];
        // A band has one factor but covers 1, 2 or 4 bins of two words each, so the two buffers
        // differ in size. The layout {7, 3, 5} has 15 factors and 2 * (7 + 6 + 20) = 66 words.
        const int32_t bands = l.n1 + l.n2 + l.n4, words = 2 * (l.n1 + 2 * l.n2 + 4 * l.n4);
        std::vector<int16_t> fac(static_cast<size_t>(bands));
        for (auto &f : fac) f = any_factor(rng);
        // The eight spare words hold random values, so a vector store that runs past the last band
        // changes them and shows up in the comparison.
        std::vector<int32_t> spec(static_cast<size_t>(words) + 8);
        for (auto &w : spec) w = any_word(rng);
        std::vector<int32_t> ref = spec;
        aurvox::band_factors_portable(ref.data(), fac.data(), l.n1, l.n2, l.n4);
        GetParam().fn(spec.data(), fac.data(), l.n1, l.n2, l.n4);
        ASSERT_EQ(spec, ref) << "round " << round;  // also the 8 words past the end, untouched
    }
}

// The generator puts the row's name in place of a bare index, so a single form can be picked with
// a test filter, as in X86/BandFactors.EdgeProducts/sse2.
INSTANTIATE_TEST_SUITE_P(X86, BandFactors, testing::ValuesIn(kBandFactorForms),
                         [](const auto &p) { return std::string(p.param.name); });

// ---- frequency-domain gain: band weights and band factors -------------------------

using WeightsFn = void (*)(int16_t *, const int16_t *, int32_t, int32_t);
const Form<WeightsFn> kWeightForms[] = {{"sse2", aurvox::sse2::band_weights, false},
                                         {"avx2", aurvox::avx2::band_weights, true},
                                         {"bound", aurvox::form::band_weights, false}};
using FactorRowFn = void (*)(int16_t *, const int16_t *, const int16_t *, int32_t, int16_t);
const Form<FactorRowFn> kFactorRowForms[] = {{"sse2", aurvox::sse2::band_factor_row, false},
                                              {"avx2", aurvox::avx2::band_factor_row, true},
                                              {"bound", aurvox::x86::band_factor_row, false}};

class BandWeights : public testing::TestWithParam<Form<WeightsFn>> {};
class BandFactorRow : public testing::TestWithParam<Form<FactorRowFn>> {};

// (ratio, noise weight, old weight) -> new weight; (ratio, gain, weight) ->
// factor: unity, all noise, and products that wrap at 16 bits.
TEST_P(BandWeights, EdgeValues) {
    AURVOX_SKIP_WITHOUT(GetParam());
    struct Case {
        int16_t ratio, noise_weight, weight, expected;
    };
    // In the first case a ratio of 0 leaves the old weight of 1024 as it was. The last case has
    // three positive inputs and expects -643, which only a result wrapped to 16 bits can give, so
    // saturating arithmetic would fail here.
    const Case cases[] = {{0, 5, 1024, 1024},       {1024, 1024, 1024, 717},       {-32768, -32768, 32767, -28974},
                          {32767, -32768, -32768, 29577}, {300, 16384, 700, -643}};
    for (const Case &c : cases) {
        // A count of 1 is all tail, 8 fills one 128-bit vector of 16-bit values, and 19 leaves 3
        // values after blocks of either 8 or 16.
        for (int32_t n : {1, 8, 19}) {
            // weight is both input and output, so it is built anew for every count. Its extra
            // element must come back unchanged.
            std::vector<int16_t> ratio(static_cast<size_t>(n), c.ratio), weight(static_cast<size_t>(n) + 1, c.weight);
            GetParam().fn(weight.data(), ratio.data(), n, c.noise_weight);
            for (int32_t b = 0; b < n; ++b) ASSERT_EQ(weight[static_cast<size_t>(b)], c.expected) << c.ratio << " n " << n;
            ASSERT_EQ(weight.back(), c.weight);
        }
    }
}

TEST_P(BandWeights, MatchesPortable) {
    AURVOX_SKIP_WITHOUT(GetParam());
    std::mt19937 rng(5150);
    // 108 and 76 are the band totals of two BandFactors layouts, 48 + 16 + 44 and 48 + 16 + 12.
    // The count 0 must leave the weights alone, and the rest end in a scalar tail.
    const int32_t counts[] = {108, 76, 0, 1, 7, 9, 15};
    for (int round = 0; round < kRounds; ++round) {
        const int32_t n = counts[static_cast<size_t>(round) % std::size(counts)];
        std::vector<int16_t> ratio(static_cast<size_t>(n)), weight(static_cast<size_t>(n) + 4);
        for (auto &r : ratio) r = any_factor(rng);
        for (auto &w : weight) w = any_factor(rng);
        const int16_t noise_weight = any_factor(rng);
        auto ref = weight;
        aurvox::band_weights_portable(ref.data(), ratio.data(), n, noise_weight);
        GetParam().fn(weight.data(), ratio.data(), n, noise_weight);
        ASSERT_EQ(weight, ref) << "round " << round;
    }
}

TEST_P(BandFactorRow, EdgeValues) {
    AURVOX_SKIP_WITHOUT(GetParam());
    struct Case {
        int16_t ratio, gain, weight, expected;
    };
    // A ratio of 0 yields the gain (2048) and a ratio of 1024 yields the weight (512). A ratio of
    // 100 between a gain of 1028 and a weight of 1024 gives (1028 * 924 + 1024 * 100) / 1024 =
    // 1027.6, expected as 1027, so the fraction is dropped.
    const Case cases[] = {{0, 2048, 1024, 2048}, {1024, 5000, 512, 512},    {-32768, 32767, 32767, -2080},
                          {500, -32768, -32768, -3712}, {100, 1028, 1024, 1027}};
    for (const Case &c : cases) {
        for (int32_t n : {1, 8, 19}) {
            const std::vector<int16_t> ratio(static_cast<size_t>(n), c.ratio), weight(static_cast<size_t>(n), c.weight);
            std::vector<int16_t> fac(static_cast<size_t>(n) + 1, 9);
            // A null weight pointer has to act like a weight of 1024 in every band, so the cases
            // with that weight take the null path and the others read the array.
            GetParam().fn(fac.data(), ratio.data(), c.weight == 1024 ? nullptr : weight.data(), n, c.gain);
            for (int32_t b = 0; b < n; ++b) ASSERT_EQ(fac[static_cast<size_t>(b)], c.expected) << c.ratio << " n " << n;
            ASSERT_EQ(fac.back(), 9);
        }
    }
}

TEST_P(BandFactorRow, MatchesPortable) {
    AURVOX_SKIP_WITHOUT(GetParam());
    std::mt19937 rng(6174);
    const int32_t counts[] = {108, 76, 0, 1, 7, 9, 15};
    for (int round = 0; round < kRounds; ++round) {
        const int32_t n = counts[static_cast<size_t>(round) % std::size(counts)];
        std::vector<int16_t> ratio(static_cast<size_t>(n)), weight(static_cast<size_t>(n));
        for (auto &r : ratio) r = any_factor(rng);
        for (auto &w : weight) w = any_factor(rng);
        const int16_t g = any_factor(rng);
        // Every third round takes the null path. The seven counts and this cycle of three have no
        // common factor, so each count meets both paths.
        const int16_t *w = round % 3 == 0 ? nullptr : weight.data();
        std::vector<int16_t> fac(static_cast<size_t>(n) + 4, 1), ref = fac;
        aurvox::band_factor_row_portable(ref.data(), ratio.data(), w, n, g);
        GetParam().fn(fac.data(), ratio.data(), w, n, g);
        ASSERT_EQ(fac, ref) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(X86, BandWeights, testing::ValuesIn(kWeightForms),
                         [](const auto &p) { return std::string(p.param.name); });
INSTANTIATE_TEST_SUITE_P(X86, BandFactorRow, testing::ValuesIn(kFactorRowForms),
                         [](const auto &p) { return std::string(p.param.name); });

// ---- overlap-add of the usual geometry -----------------------------------------

using OverlapFn = void (*)(int32_t *, const int16_t *, int32_t *, int32_t);
const Form<OverlapFn> kOverlapForms[] = {{"sse2", aurvox::sse2::overlap_add, false},
                                          {"avx2", aurvox::avx2::overlap_add, true},
                                          {"bound", aurvox::form::overlap_add, false}};

class OverlapAdd : public testing::TestWithParam<Form<OverlapFn>> {};

// One word of each half: the wrapping window product, its rounding, and the
// tail's saturating sum.
TEST_P(OverlapAdd, EdgeWords) {
    AURVOX_SKIP_WITHOUT(GetParam());
    struct Case {
        int32_t word;
        int16_t window;
        int32_t tail;
        int32_t first, second;  // work[i] after the sum, and the windowed word kept as tail
    };
    // The windowed word is the low 32 bits of word * window, rounded and shifted down by 14. 1000
    // * 8192 / 16384 is 500, and with a tail of 7 the first half becomes 507. 2147483647 * 16384
    // wraps to -16384, which becomes -1. The word -3 with window 1 gives 0, where a plain shift
    // without rounding would give -1.
    const Case cases[] = {
        {1000, 8192, 7, 507, 500},
        {-1000, 8192, 0, -500, -500},
        {1000, 8192, 2147483647, 2147483647, 500},
        {-1000, 8192, -2147483647 - 1, -2147483647 - 1, -500},
        {2147483647, 16384, 5, 4, -1},           // the product wraps
        {-2147483647 - 1, -32768, -1, -1, 0},
        {123456, 16383, 2147483647 - 123448, 2147483647, 123448},
        {-3, 1, 0, 0, 0},
    };
    for (const Case &c : cases) {
        for (int32_t f : {1, 8, 13, 160}) {
            // Both halves of work and of the window are constant, so every element has the same
            // expected result whichever window element a form pairs with it.
            std::vector<int32_t> work(2 * static_cast<size_t>(f), c.word), tail(static_cast<size_t>(f), c.tail);
            const std::vector<int16_t> w(2 * static_cast<size_t>(f), c.window);
            GetParam().fn(work.data(), w.data(), tail.data(), f);
            for (int32_t i = 0; i < f; ++i) {
                ASSERT_EQ(work[static_cast<size_t>(i)], c.first) << c.word << " f " << f;
                // The second half keeps the windowed word in work as well as in tail, so a form
                // that writes just the tail is not equivalent.
                ASSERT_EQ(work[static_cast<size_t>(f + i)], c.second) << c.word << " f " << f;
                ASSERT_EQ(tail[static_cast<size_t>(i)], c.second) << c.word << " f " << f;
            }
        }
    }
}

TEST_P(OverlapAdd, MatchesPortable) {
    AURVOX_SKIP_WITHOUT(GetParam());
    std::mt19937 rng(31415);
    const int32_t lengths[] = {160, 80, 0, 1, 7, 12, 19};
    for (int round = 0; round < kRounds; ++round) {
        const int32_t f = lengths[static_cast<size_t>(round) % std::size(lengths)];
        // Both written buffers get four spare random words, because the sum is stored to work and
        // the new overlap to tail, and either store could run too far.
        std::vector<int32_t> work(2 * static_cast<size_t>(f) + 4), tail(static_cast<size_t>(f) + 4);
        std::vector<int16_t> w(2 * static_cast<size_t>(f));
        for (auto &x : work) x = any_word(rng);
        for (auto &x : tail) x = any_word(rng);
        for (auto &x : w) x = any_factor(rng);
        auto ref_work = work, ref_tail = tail;
        aurvox::portable::overlap_add(ref_work.data(), w.data(), ref_tail.data(), f);
        GetParam().fn(work.data(), w.data(), tail.data(), f);
        ASSERT_EQ(work, ref_work) << "round " << round;
        ASSERT_EQ(tail, ref_tail) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(X86, OverlapAdd, testing::ValuesIn(kOverlapForms),
                         [](const auto &p) { return std::string(p.param.name); });

// ---- time-domain gain: the ramp and the last factor -------------------------------

using TimeGainFn = int32_t (*)(int32_t *, int32_t, int32_t, int32_t, int32_t);
const Form<TimeGainFn> kTimeGainForms[] = {{"sse2", aurvox::sse2::gain_ramp, false},
                                            {"avx2", aurvox::avx2::gain_ramp, true},
                                            {"bound", aurvox::form::gain_ramp, false}};

class TimeGain : public testing::TestWithParam<Form<TimeGainFn>> {};

// Fixed factors (inc 0) on words whose 64-bit product wraps or is exact.
TEST_P(TimeGain, EdgeProducts) {
    AURVOX_SKIP_WITHOUT(GetParam());
    struct Case {
        int32_t gain, word, expected;
    };
    // The result is the low 32 bits of the 64-bit product shifted right by 10. 1500 * 1000 / 1024
    // is 1464.8 and gives 1464. 2147483647 squared is 2^62 - 2^32 + 1, which shifts to 2^52 -
    // 2^22, and its low half is -4194304. The result wraps, unlike that of the band factors, which
    // clamps.
    const Case cases[] = {
        {1500, 1000, 1464},
        {-1, 1, -1},
        {-1, -1, 0},
        {1024, -2147483647 - 1, -2147483647 - 1},
        {2147483647, 2147483647, -4194304},
        {-2147483647 - 1, -2147483647 - 1, 0},
    };
    for (const Case &c : cases) {
        std::vector<int32_t> frame(40, c.word);
        // The ramp covers 17 of the 40 samples, so the frame has a ramp part and a constant part,
        // both with tails. With inc 0 the returned last factor must equal the one passed in.
        ASSERT_EQ(GetParam().fn(frame.data(), 17, 40, c.gain, 0), c.gain);
        for (int32_t x : frame) ASSERT_EQ(x, c.expected) << c.gain << " x " << c.word;
    }
    // A ramp of 1024 + i over 16 samples: the factor of sample i is 1024 + i + 1.
    std::vector<int32_t> frame(24, 1 << 20);
    // An inc of 32 raises the factor by 1 a sample, so the ramp ends at 1024 + 16 = 1040, which is
    // returned and also applied to samples 16 to 23. Each word is 2^20, so the shift by 10 leaves
    // 1024 times its factor.
    ASSERT_EQ(GetParam().fn(frame.data(), 16, 24, 1024, 32), 1040);
    for (int32_t i = 0; i < 24; ++i) ASSERT_EQ(frame[static_cast<size_t>(i)], 1024 * (1024 + std::min(i + 1, 16))) << i;
}

TEST_P(TimeGain, MatchesPortable) {
    AURVOX_SKIP_WITHOUT(GetParam());
    std::mt19937 rng(2718);
    struct Span {
        int32_t n, end;
    };
    // n is the ramp length and end the frame length. {0, 9} has no ramp and just the constant
    // part, {-3, 5} checks that a negative ramp length is handled as the reference does, and {5,
    // 5} ends with the ramp.
    const Span spans[] = {{160, 160}, {160, 320}, {80, 160}, {0, 0}, {-3, 5}, {5, 5}, {13, 29}, {0, 9}};
    for (int round = 0; round < kRounds; ++round) {
        const Span &sp = spans[static_cast<size_t>(round) % std::size(spans)];
        std::vector<int32_t> frame(static_cast<size_t>(sp.end) + 4);
        for (auto &x : frame) x = any_word(rng);
        // inc covers the whole 32-bit range, so its multiples along the ramp can go far past 32
        // bits and the forms have to reduce them exactly as the reference does.
        const int32_t prev = any_word(rng), inc = any_word(rng);
        auto ref = frame;
        const int32_t ref_gain = aurvox::portable::gain_ramp(ref.data(), sp.n, sp.end, prev, inc);
        ASSERT_EQ(GetParam().fn(frame.data(), sp.n, sp.end, prev, inc), ref_gain) << "round " << round;
        ASSERT_EQ(frame, ref) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(X86, TimeGain, testing::ValuesIn(kTimeGainForms),
                         [](const auto &p) { return std::string(p.param.name); });

// ---- output limiter --------------------------------------------------------------

using LimitFn = void (*)(const int32_t *, int16_t *, int32_t, int32_t, int32_t, uint32_t, uint32_t);
const Form<LimitFn> kLimitForms[] = {{"sse2", aurvox::sse2::limit_samples, false},
                                      {"avx2", aurvox::avx2::limit_samples, true},
                                      {"bound", aurvox::form::limit_samples, false}};

class Limiter : public testing::TestWithParam<Form<LimitFn>> {};

// The line of a -3 dB target (slope 2731 in Q14 through (39322, 31130),
// meeting the identity at 29491) on samples of every branch: passed, on the
// line, clamped to 16 bits, beyond 17 bits, the 32-bit limits.
TEST_P(Limiter, EveryBranch) {
    AURVOX_SKIP_WITHOUT(GetParam());
    // The line is y = (sigma * x >> 14) - d. For x = 32767 the product shifts to 5461, and adding
    // 24576 gives 30037. The shift floors, so the negative side is not a mirror image: 39322 gives
    // 31130 but -39322 gives -31131.
    const int32_t sigma = 2731, d = -24576;
    // Samples from -below to span - below pass unchanged, here -29493 to 29491. The unsigned pair
    // allows one comparison for both ends: x + below is at most span = 58984 for x = 29491, while
    // x = 29492 gives 58985 and takes the line.
    const uint32_t below = 29493, span = 29493 + 29491;
    struct Case {
        int32_t x;
        int16_t expected;
    };
    const Case cases[] = {
        {0, 0},           {29491, 29491},   {-29493, -29493}, {29492, 29491},           {-29494, -29493},
        {32767, 30037},   {-32768, -30038}, {39322, 31130},   {-39322, -31131},         {65535, 32767},
        {-65535, -32768}, {65536, 32767},   {-65536, -32768}, {2147483647, 32767},      {-2147483647 - 1, -32768},
        {1, 1},           {-1, -1},         {200000, 32767},  {-200000, -32768},
    };
    for (const Case &c : cases) {
        // 16 and 160 divide into whole blocks of 8 or 16 samples, 21 leaves 5 over, and 1 is all
        // tail.
        for (int32_t n : {1, 16, 21, 160}) {
            std::vector<int32_t> in(static_cast<size_t>(n), c.x);
            std::vector<int16_t> out(static_cast<size_t>(n) + 1, 7);
            GetParam().fn(in.data(), out.data(), n, sigma, d, below, span);
            for (int32_t i = 0; i < n; ++i) ASSERT_EQ(out[static_cast<size_t>(i)], c.expected) << c.x << " n " << n;
            ASSERT_EQ(out.back(), 7);
        }
    }
}

// Seeded lines and pass ranges (inside the 16-bit range, holding 0), frames
// mostly of 17-bit samples with a rare larger one.
TEST_P(Limiter, MatchesPortable) {
    AURVOX_SKIP_WITHOUT(GetParam());
    std::mt19937 rng(1618);
    const int32_t lengths[] = {160, 80, 0, 3, 16, 31};
    for (int round = 0; round < kRounds; ++round) {
        const int32_t n = lengths[static_cast<size_t>(round) % std::size(lengths)];
        const int32_t sigma = any_factor(rng), d = any_factor(rng);
        // below goes up to 32768 and above to 32767, so the pass range stays within 16 bits and
        // contains 0. A quarter of the draws put an end at its limit, either 0 or full scale,
        // which gives the narrowest and widest ranges.
        const uint32_t below = rng() % 4 == 0 ? 32768u * (rng() % 2) : rng() % 32769;
        const uint32_t above = rng() % 4 == 0 ? 32767u * (rng() % 2) : rng() % 32768;
        std::vector<int32_t> in(static_cast<size_t>(n));
        for (auto &x : in) {
            const uint32_t kind = rng() % 64;
            // One sample in 64 is any 32-bit word, seven in 64 lie in -65536 to 65536, and the
            // others fit 16 bits. Blocks with and without an oversized sample therefore both occur
            // in a frame's normal run.
            x = kind == 0 ? any_word(rng) : (kind < 8 ? 65536 - static_cast<int32_t>(rng() % 131073)
                                                      : static_cast<int16_t>(rng()) >> (rng() % 8));
        }
        std::vector<int16_t> out(static_cast<size_t>(n) + 4, 3), ref = out;
        aurvox::portable::limit_samples(in.data(), ref.data(), n, sigma, d, below, below + above);
        GetParam().fn(in.data(), out.data(), n, sigma, d, below, below + above);
        ASSERT_EQ(out, ref) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(X86, Limiter, testing::ValuesIn(kLimitForms),
                         [](const auto &p) { return std::string(p.param.name); });

// ---- the 16-bit output's synthesis in one pass -----------------------------------------

using Synthesis16Fn = int32_t (*)(int32_t *, const int16_t *, int32_t *, int32_t, int32_t, int32_t, int32_t, int32_t,
                                  uint32_t, uint32_t, int16_t *);
const Form<Synthesis16Fn> kSynthesis16Forms[] = {{"sse2", aurvox::sse2::synthesis16_pass, false},
                                                  {"avx2", aurvox::avx2::synthesis16_pass, true},
                                                  {"bound", aurvox::form::synthesis16_pass, false}};

class Synthesis16 : public testing::TestWithParam<Form<Synthesis16Fn>> {};

// Against the three portable stages in order (overlap-add, ramp, limiter):
// the output, the tail and the last factor, for the limiter lines of every
// target level (their own pass ranges, through the instance) and seeded
// ones, seeded ramps, frames with full-scale and 32-bit words (so that the
// limiter's slow blocks and every clamp are taken), lengths that leave tails.
TEST_P(Synthesis16, MatchesTheStagesInOrder) {
    AURVOX_SKIP_WITHOUT(GetParam());
    std::mt19937 rng(9973);
    aurvox::test::Instance agc;
    // Seven lengths share no factor with the cycles of 2, 3, 4 and 5 rounds used below, so every
    // length is combined with each kind of limiter line, loudness, window and ramp.
    const int32_t lengths[] = {160, 80, 0, 1, 9, 17, 40};
    for (int round = 0; round < kRounds; ++round) {
        const int32_t f = lengths[static_cast<size_t>(round) % std::size(lengths)];
        int32_t sigma = 0, d = 0;
        uint32_t below = 0, span = 0;
        if (round % 2 == 0) {
            // The line's slope and offset are stored in the instance first, because limiter_range
            // takes the instance and derives the four arguments from it.
            aurvox::limiter_line(static_cast<int8_t>(-1 - round % 40), &agc->sLimitSlope, &agc->sLimitOffset);
            aurvox::limiter_range(agc.get(), &sigma, &d, &below, &span);
        } else {
            sigma = any_factor(rng);
            d = any_factor(rng);
            below = rng() % 32769;
            span = below + rng() % 32768;
        }
        const bool loud = round % 3 == 0;
        std::vector<int32_t> work(2 * static_cast<size_t>(f)), tail(static_cast<size_t>(f) + 2);
        std::vector<int16_t> w(2 * static_cast<size_t>(f));
        // Quiet frames stay within 100000 either way, which is enough to reach the 16-bit clamp on
        // some samples without making every block an extreme one.
        for (auto &x : work) x = loud ? any_word(rng) : static_cast<int32_t>(rng() % 200001) - 100000;
        for (auto &x : tail) x = loud ? any_word(rng) : static_cast<int32_t>(rng() % 200001) - 100000;
        // Three rounds in four use window values from 0 to 16383, below 1 in Q14. The remaining
        // rounds allow negative and larger ones, for which the window product can wrap.
        for (auto &x : w) x = round % 4 == 1 ? any_factor(rng) : static_cast<int16_t>(rng() % 16384);
        const int32_t prev = round % 5 == 0 ? any_word(rng) : static_cast<int32_t>(rng() % 4096);
        // The usual inc of -1024 to 1024 moves the factor by at most 32 a sample, going by the
        // 32-to-1 scale seen in the TimeGain ramp. Every fifth round drops that limit.
        const int32_t inc = round % 5 == 0 ? any_word(rng) : static_cast<int32_t>(rng() % 2049) - 1024;
        std::vector<int16_t> out(static_cast<size_t>(f) + 2, 3), ref_out = out;
        auto ref_work = work, ref_tail = tail;
        const int32_t want = aurvox::portable::synthesis16_pass(ref_work.data(), w.data(), ref_tail.data(), f, prev, inc,
                                                          sigma, d, below, span, ref_out.data());
        // work has not been touched at this point, since the reference ran on ref_work. The copy
        // lets the test demand that the single pass leaves its input alone, whereas overlap_add
        // writes its sums there, so callers must not expect them in work.
        const auto work_before = work;
        ASSERT_EQ(GetParam().fn(work.data(), w.data(), tail.data(), f, prev, inc, sigma, d, below, span, out.data()),
                  want)
            << "round " << round;
        ASSERT_EQ(out, ref_out) << "round " << round;
        ASSERT_EQ(tail, ref_tail) << "round " << round;
        ASSERT_EQ(work, work_before) << "round " << round;  // read only
    }
}

INSTANTIATE_TEST_SUITE_P(X86, Synthesis16, testing::ValuesIn(kSynthesis16Forms),
                         [](const auto &p) { return std::string(p.param.name); });

// ---- analysis window with the envelope's statistics ----------------------------------

using WindowFn = int32_t (*)(int16_t *, const int16_t *, int32_t, int32_t *, int32_t *, int32_t *, int32_t *,
                             int32_t *);
const Form<WindowFn> kWindowForms[] = {{"sse2", aurvox::sse2::window_stats, false},
                                        {"avx2", aurvox::avx2::window_stats, true},
                                        {"bound", aurvox::form::window_stats, false}};

class WindowStats : public testing::TestWithParam<Form<WindowFn>> {};

// Seeded samples with both extremes, the engine's windows and random ones
// below 1 in Q14, statistics carried in from earlier samples, lengths that
// leave every remainder of 8 and 16: the first n - n % 8 samples windowed,
// the rest untouched, the statistics as the portable loop's over them.
TEST_P(WindowStats, MatchesPortable) {
    AURVOX_SKIP_WITHOUT(GetParam());
    std::mt19937 rng(8128);
    const int32_t lengths[] = {320, 160, 0, 7, 8, 15, 16, 24, 31, 313};
    for (int round = 0; round < kRounds; ++round) {
        const int32_t n = lengths[static_cast<size_t>(round) % std::size(lengths)];
        std::vector<int16_t> x(320), w(320);
        for (size_t i = 0; i < 320; ++i) {
            // Values below 16384 keep the windowed sample no larger in magnitude than the
            // original. The table is used every third round, and just its first n entries take
            // part.
            w[i] = round % 3 == 0 ? Aurvox_AGC_sWinCoefTab_16K[i] : static_cast<int16_t>(rng() % 16384);
            x[i] = round % 8 == 2 ? int16_t{-32768} : (round % 8 == 5 ? int16_t{32767} : any_factor(rng));
        }
        int32_t got[5] = {any_factor(rng), any_factor(rng), static_cast<int32_t>(rng() % 100), 0, 0};
        // The last two statistics start consistent with the first two: one is never below 0 and
        // the other never above. With got[0] = -5 and got[1] = -20, they begin at 0 and -20.
        got[3] = std::max(0, got[0]);
        got[4] = std::min(0, got[1]);
        int32_t want[5] = {got[0], got[1], got[2], got[3], got[4]};
        auto ref = x;
        // The reference gets the shortened count while the form below gets all of n and must do
        // the shortening itself: 313 becomes 312, 31 becomes 24 and 7 becomes 0.
        aurvox::portable::window_pass(ref.data(), w.data(), n - n % 8, &want[0], &want[1], &want[2], &want[3], &want[4]);
        // The return value tells the caller where to resume with its scalar loop. The statistics
        // must already cover exactly those samples, or the remainder would be counted twice or
        // left out.
        ASSERT_EQ(GetParam().fn(x.data(), w.data(), n, &got[0], &got[1], &got[2], &got[3], &got[4]), n - n % 8);
        ASSERT_EQ(x, ref) << "round " << round;
        for (int k = 0; k < 5; ++k) ASSERT_EQ(got[k], want[k]) << "statistic " << k << ", round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(X86, WindowStats, testing::ValuesIn(kWindowForms),
                         [](const auto &p) { return std::string(p.param.name); });

// ---- block scaling's peak scans ----------------------------------------------------

struct ScanForms {
    // The result is unsigned because the magnitude of -2147483648 is 2147483648, one more than an
    // int32_t can hold.
    uint32_t (*or_magnitudes32)(const int32_t *, int);
    int (*peak_norm16)(const int16_t *, int);
};
const Form<ScanForms> kScanForms[] = {
    {"sse2", {aurvox::sse2::or_magnitudes32, aurvox::sse2::peak_norm16}, false},
    {"avx2", {aurvox::avx2::or_magnitudes32, aurvox::avx2::peak_norm16}, true},
    {"bound", {aurvox::form::or_magnitudes32, aurvox::form::peak_norm16}, false}};

class PeakScans : public testing::TestWithParam<Form<ScanForms>> {};

// Words of every magnitude (the extreme negatives among them), sparse,
// dense and silent, a 16-bit frame off word alignment, every length of 16 up to 512,
// against the FFT kernels' portable scans.
TEST_P(PeakScans, MatchesPortable) {
    AURVOX_SKIP_WITHOUT(GetParam());
    std::mt19937 rng(4093);
    for (int round = 0; round < kRounds; ++round) {
        // Lengths are multiples of 16 from 16 to 512, so neither scan is tried here with a tail; a
        // caller with another length is not covered by this test.
        const int n = 16 * (1 + static_cast<int>(rng() % 32));
        const bool sparse = round % 3 == 0;
        // The extra element leaves room for the scan that starts one sample in, which still reads
        // n samples.
        std::vector<int16_t> s16(static_cast<size_t>(n) + 1);
        std::vector<int32_t> s32(static_cast<size_t>(n));
        // In sparse rounds about one element in 16 is drawn and the rest are 0, so the peak often
        // sits in a single lane and is lost if a form drops that lane when combining its vectors.
        for (auto &v : s16) v = !sparse || rng() % 16 == 0 ? any_factor(rng) : int16_t{0};
        for (auto &v : s32) v = !sparse || rng() % 16 == 0 ? any_word(rng) : 0;
        if (round % 5 == 0) s16[rng() % s16.size()] = -32768;
        if (round % 5 == 1) s32[rng() % s32.size()] = -2147483647 - 1;
        // Silence is applied after the extremes have been planted, so it overwrites them and the
        // frame really is all zeros.
        if (round % 7 == 3) {  // silence
            std::fill(s16.begin(), s16.end(), int16_t{0});
            std::fill(s32.begin(), s32.end(), 0);
        }
        // Odd rounds start one int16_t into the buffer, so the address cannot be a multiple of 16
        // or 32 bytes in both kinds of round and an aligned load would fault.
        const int16_t *x16 = s16.data() + round % 2;
        ASSERT_EQ(GetParam().fn.peak_norm16(x16, n), aurvox::fft::peak_norm16_portable(x16, n)) << "round " << round;
        ASSERT_EQ(GetParam().fn.or_magnitudes32(s32.data(), n), aurvox::fft::or_magnitudes32_portable(s32.data(), n))
            << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(X86, PeakScans, testing::ValuesIn(kScanForms),
                         [](const auto &p) { return std::string(p.param.name); });

// ---- high-pass filter ---------------------------------------------------------------
// One form (scalar recursion, SSE2 passes around it) behind AGC_HPF.

// The shipped coefficient sets and seeded ones (unstable ones included, so
// that the internal value wraps), seeded memories and counts of every block
// remainder, against the portable loop: the output and the four memories.
TEST(Hpf, MatchesPortable) {
    std::mt19937 rng(4711);
    // Counts of 0 or less must filter nothing. 65536 + 9 checks that a positive count is taken
    // modulo 65536. With 11 counts against 12 coefficient choices, 1000 rounds reach every
    // pairing.
    const int32_t counts[] = {160, 80, 0, -5, 1, 2, 3, 7, 161, 333, 65536 + 9};
    for (int round = 0; round < kRounds / 4; ++round) {
        int16_t a[3] = {-4096, 0, 0}, b[3] = {0, 0, 0};
        const int set = round % 12;
        if (set < 10) {
            // Choices 0 to 4 take the 8K tables and 5 to 9 the 16K tables, three coefficients to a
            // set. Choice 7 reads the 16K tables from element 6. Choices 10 and 11 are left to the
            // random coefficients.
            const int16_t *ta = (set < 5 ? Aurvox_AGC_sHPFCoefA_8K : Aurvox_AGC_sHPFCoefA_16K) + 3 * (set % 5);
            const int16_t *tb = (set < 5 ? Aurvox_AGC_sHPFCoefB_8K : Aurvox_AGC_sHPFCoefB_16K) + 3 * (set % 5);
            std::copy(ta, ta + 3, a);
            std::copy(tb, tb + 3, b);
        } else {
            for (int k = 0; k < 3; ++k) {
                a[k] = any_factor(rng);
                b[k] = any_factor(rng);
            }
        }
        const int32_t n = counts[static_cast<size_t>(round) % std::size(counts)];
        // This mirrors how AGC_HPF must read its count: -5 gives 0 and 65545 gives 9. The buffers
        // are sized from len, so a filter that took 65545 literally would run far past them.
        const size_t len = n <= 0 ? 0 : static_cast<size_t>(n) & 0xffffu;
        std::vector<int16_t> in(len + 8);
        const bool loud = rng() % 2 == 0;
        for (auto &x : in) x = loud ? static_cast<int16_t>(rng() % 2 ? 32767 : -32768) : any_factor(rng);
        int16_t xm[2] = {any_factor(rng), any_factor(rng)}, xm_ref[2] = {xm[0], xm[1]};
        int32_t ym[2] = {any_word(rng), any_word(rng)}, ym_ref[2] = {ym[0], ym[1]};
        std::vector<int16_t> out(len + 8, 5), ref = out;
        aurvox::HpfMemories m{xm_ref[0], xm_ref[1], ym_ref[0], ym_ref[1]};
        // a[0] is not handed to the reference, so the random a[0] of the seeded rounds must have
        // no effect on what AGC_HPF produces.
        aurvox::portable::hpf_run(in.data(), ref.data(), static_cast<uint32_t>(len), b[0], b[1], b[2], a[1],
                                  a[2], &m);
        // The reference keeps its memories in the struct, so they are copied back to the array
        // layout that AGC_HPF updates in place: the newer sample at index 0 and the older at index
        // 1.
        xm_ref[0] = static_cast<int16_t>(m.x1);
        xm_ref[1] = static_cast<int16_t>(m.x2);
        ym_ref[0] = m.y1;
        ym_ref[1] = m.y2;
        AGC_HPF(in.data(), out.data(), a, b, xm, ym, n);
        ASSERT_EQ(out, ref) << "round " << round;
        ASSERT_EQ(xm[0], xm_ref[0]);
        ASSERT_EQ(xm[1], xm_ref[1]);
        ASSERT_EQ(ym[0], ym_ref[0]) << "round " << round;
        ASSERT_EQ(ym[1], ym_ref[1]) << "round " << round;
    }
}

// ---- pre-processing: the framing without the frame's own buffer ----------------------

// AGC_PreProc against its stages called one by one (the filter into a frame,
// the framing, the envelope of the unwindowed frame, the window) for every
// filter setting, both rates and every mode (processing and bypass): the
// analysis frame and the whole record after every frame.
TEST(PreProc, MatchesItsStagesOneByOne) {
    std::mt19937 rng(1729);
    for (int8_t rate : {int8_t{0}, int8_t{1}}) {
        for (int8_t hpf = 0; hpf <= 5; ++hpf) {
            for (uint8_t mode : {uint8_t{1}, uint8_t{2}, uint8_t{3}, uint8_t{4}}) {
                // Each setting starts with two equal instances that then live for 40 frames, so a
                // difference in saved state also affects later frames. Whatever is set on one
                // instance has to be set on the other.
                aurvox::test::Instance agc(rate), ref(rate);
                agc->cHpfMode = ref->cHpfMode = hpf;
                agc->cProcMode = ref->cProcMode = mode;
                const int32_t f = agc->sFrameLen, n = agc->sAnaLen;
                const int16_t *w = rate == 0 ? Aurvox_AGC_sWinCoefTab_8K : Aurvox_AGC_sWinCoefTab_16K;
                // Settings 1 to 5 select a set of three coefficients, so setting 3 starts at
                // element 6. Setting 0 would give -3, but the filter is not run then, so 0 just
                // keeps the pointers inside the tables.
                const int set = hpf == 0 ? 0 : 3 * (hpf - 1);
                const int16_t *a = (rate == 0 ? Aurvox_AGC_sHPFCoefA_8K : Aurvox_AGC_sHPFCoefA_16K) + set;
                const int16_t *b = (rate == 0 ? Aurvox_AGC_sHPFCoefB_8K : Aurvox_AGC_sHPFCoefB_16K) + set;
                for (int frame = 0; frame < 40; ++frame) {
                    std::vector<int16_t> in(static_cast<size_t>(f)), x(static_cast<size_t>(f));
                    for (auto &v : in) v = frame % 10 == 9 ? static_cast<int16_t>(rng() % 2 ? 32767 : -32768) : any_factor(rng);
                    // Both buffers have the full FFT length and the same fill value, so the
                    // comparison also covers what is written, or left alone, beyond the analysis
                    // length.
                    std::vector<int16_t> ana(AGC_MAX_FFT_LEN, 1), want(AGC_MAX_FFT_LEN, 1);
                    AGC_PreProc(agc.get(), in.data(), ana.data());
                    // With the filter off or in bypass the input goes through unchanged and the
                    // filter memories in ref stay as they were. The record comparison then
                    // requires AGC_PreProc to leave them alone too.
                    if (hpf == 0 || aurvox::is_bypass(mode)) {
                        x = in;
                    } else {
                        AGC_HPF(in.data(), x.data(), a, b, ref->asHpfXMem, ref->aiHpfYMem, f);
                    }
                    AGC_FramePreProc(ref.get(), x.data(), want.data());
                    // The envelope has to be traced before the window, since AGC_AddWindow changes
                    // want in place and the statistics belong to the unwindowed samples. Bypass
                    // skips the envelope but still applies the window.
                    if (!aurvox::is_bypass(mode)) AGC_EnvelopTrace(ref.get(), want.data());
                    AGC_AddWindow(want.data(), w, n);
                    ASSERT_EQ(ana, want) << "rate " << int{rate} << " hpf " << int{hpf} << " frame " << frame;
                    // Comparing the whole record catches state that the analysis frame does not
                    // show yet, such as filter memories or envelope values that would matter in a
                    // later frame.
                    ASSERT_EQ(agc.bytes(), ref.bytes()) << "rate " << int{rate} << " hpf " << int{hpf} << " frame " << frame;
                }
            }
        }
    }
}

}  // namespace

#endif
