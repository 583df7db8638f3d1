// The x86-64 forms of the per-frame stages (the SSE2 form and the AVX2 form
// of each loop, called directly) against their portable forms, bit for bit:
// seeded random inputs of every magnitude, the saturation edges and counts
// that leave tails for the scalar steps. The AVX2 cases skip on a CPU
// without AVX2.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "math/cpu_x86.h"

#if AURVOX_X86_DISPATCH

#include "dsp/freq_gain_x86.h"

namespace {

constexpr int kRounds = 4000;

// 32-bit values of every magnitude, a quarter of them from the edges.
int32_t any_word(std::mt19937 &rng) {
    static constexpr int32_t kEdges[] = {0, 1, -1, 1023, -1024, 32767, 32768, -32768, -32769, 65535, -65536,
                                         (1 << 25) - 1, -(1 << 25), 2147450880, 2147483647, -2147483647 - 1,
                                         -2147450881};
    if (rng() % 4 == 0) return kEdges[rng() % std::size(kEdges)];
    return static_cast<int32_t>(rng()) >> (rng() % 32);
}

int16_t any_factor(std::mt19937 &rng) {
    static constexpr int16_t kEdges[] = {0, 1, -1, 1024, 1028, -1024, 32767, -32768, 2, 4096};
    if (rng() % 3 == 0) return kEdges[rng() % std::size(kEdges)];
    return static_cast<int16_t>(static_cast<int32_t>(rng()) >> (16 + rng() % 16));
}

template <typename Fn>
struct Form {
    const char *name;
    Fn fn;
    bool avx2;
};

#define AURVOX_SKIP_WITHOUT(form)                                                   \
    if ((form).avx2 && !aurvox::x86::cpu_has_avx2()) {                              \
        GTEST_SKIP() << "no AVX2 on this CPU";                                      \
    }

// ---- frequency-domain gain: the band factors on their bins ------------------

using BandFactorsFn = void (*)(int32_t *, const int16_t *, int32_t, int32_t, int32_t);
const Form<BandFactorsFn> kBandFactorForms[] = {{"sse2", aurvox::x86::band_factors_sse2, false},
                                                 {"avx2", aurvox::x86::band_factors_avx2, true},
                                                 {"bound", aurvox::x86::band_factors, false}};

class BandFactors : public testing::TestWithParam<Form<BandFactorsFn>> {};

// Words and factors whose result the clamp or the floor decides.
TEST_P(BandFactors, EdgeProducts) {
    AURVOX_SKIP_WITHOUT(GetParam());
    struct Case {
        int32_t word;
        int16_t factor;
        int32_t expected;
    };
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
        for (int zone = 0; zone < 3; ++zone) {
            const int bins = 1 << zone;
            std::vector<int32_t> spec(64, c.word);
            std::vector<int16_t> fac(32, c.factor);
            const int32_t n[3] = {zone == 0 ? 16 : 0, zone == 1 ? 8 : 0, zone == 2 ? 4 : 0};
            GetParam().fn(spec.data(), fac.data(), n[0], n[1], n[2]);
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
        const int32_t bands = l.n1 + l.n2 + l.n4, words = 2 * (l.n1 + 2 * l.n2 + 4 * l.n4);
        std::vector<int16_t> fac(static_cast<size_t>(bands));
        for (auto &f : fac) f = any_factor(rng);
        std::vector<int32_t> spec(static_cast<size_t>(words) + 8);
        for (auto &w : spec) w = any_word(rng);
        std::vector<int32_t> ref = spec;
        aurvox::band_factors_portable(ref.data(), fac.data(), l.n1, l.n2, l.n4);
        GetParam().fn(spec.data(), fac.data(), l.n1, l.n2, l.n4);
        ASSERT_EQ(spec, ref) << "round " << round;  // also the 8 words past the end, untouched
    }
}

INSTANTIATE_TEST_SUITE_P(X86, BandFactors, testing::ValuesIn(kBandFactorForms),
                         [](const auto &p) { return std::string(p.param.name); });

}  // namespace

#endif
