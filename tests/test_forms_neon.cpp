// The NEON forms (src/arch/arm/*_neon.cpp), called directly whatever the
// loader chose, against the forms of their stages that run without NEON and
// against the plain forms of tests/support/reference.h, bit for bit; and the
// loader's choice itself against the CPU's hardware capabilities. Built on
// ARMv7-A hard-float and AArch64; skipped elsewhere and on a CPU without
// NEON (where the choice is still tested).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "arch/arm/neon.h"

#if AURVOX_ARM_NEON

#include <sys/auxv.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <memory>
#include <random>
#include <vector>

#include "arch/arm/features_neon.h"
#include "arch/arm/vad_noise_neon.h"
#include "arch/arm/freq_gain_neon.h"
#include "dsp/freq_gain_portable.h"
#include "platform/fft_portable.h"
#include "platform/fft_twiddle.h"
#include "arch/arm/transform_neon.h"
#include "platform/fft_kernels.h"
#include "arch/arm/preproc_neon.h"
#include "arch/arm/overlap_neon.h"
#include "arch/arm/vector_neon.h"
#include "arch/arm/postproc_neon.h"
#include "arch/arm/time_gain_neon.h"
#include "dsp/preproc_portable.h"
#include "dsp/hpf_portable.h"
#include "dsp/features_portable.h"
#include "dsp/stages_internal.h"
#include "math/kernels_internal.h"
#include "math/vector_portable.h"
#include "support/amplitude_cases.h"
#include "support/reference.h"

// The forms without NEON of the steps the map binds to the loader's choice
// (src/arch/arm/chosen.cpp), and the resolvers of those choices.
namespace aurvox::arm {
int64_t amplitudes_shr_without_neon(const int32_t *, int16_t *, int32_t, int32_t);
int32_t sum16_without_neon(const int16_t *, int32_t);
void smooth3_symmetric_without_neon(const int16_t *, int16_t *, int32_t, int16_t, int16_t);
void group_bands_without_neon(int16_t *, int32_t);
void smooth_bands_without_neon(AGC_State *, const int16_t *, int32_t, int32_t);
void track_minimum_without_neon(AGC_State *, int32_t);
int32_t speech_flags_without_neon(const int16_t *, const int16_t *, const int16_t *, int8_t *, int32_t, int32_t,
                                  int32_t *);
int32_t noise_estimate_without_neon(int16_t *, const int16_t *, const int16_t *, const int8_t *, int32_t, int16_t);
void noise_ratios_without_neon(AGC_State *, const int16_t *, int32_t);
int32_t window_stats_without_neon(int16_t *, const int16_t *, int32_t, int32_t *, int32_t *, int32_t *, int32_t *,
                                  int32_t *);
void band_weights_without_neon(int16_t *, const int16_t *, int32_t, int32_t);
void band_gains_without_neon(const AGC_State *, int32_t *, const int32_t *, int16_t);
void overlap_add_without_neon(int32_t *, const int16_t *, int32_t *, int32_t);
int32_t gain_ramp_without_neon(int32_t *, int32_t, int32_t, int32_t, int32_t);
void limit_samples_without_neon(const int32_t *, int16_t *, int32_t, int32_t, int32_t, uint32_t, uint32_t);
}  // namespace aurvox::arm
#define AURVOX_RESOLVER(step) \
    extern "C" auto aurvox_resolve_##step(unsigned long)->decltype(&aurvox::arm::step##_without_neon)
AURVOX_RESOLVER(amplitudes_shr);
AURVOX_RESOLVER(sum16);
AURVOX_RESOLVER(smooth3_symmetric);
AURVOX_RESOLVER(group_bands);
AURVOX_RESOLVER(smooth_bands);
AURVOX_RESOLVER(track_minimum);
AURVOX_RESOLVER(speech_flags);
AURVOX_RESOLVER(noise_estimate);
AURVOX_RESOLVER(noise_ratios);
AURVOX_RESOLVER(window_stats);
AURVOX_RESOLVER(band_weights);
AURVOX_RESOLVER(band_gains);
AURVOX_RESOLVER(overlap_add);
AURVOX_RESOLVER(gain_ramp);
AURVOX_RESOLVER(limit_samples);
#undef AURVOX_RESOLVER
#define AURVOX_FFT_RESOLVER(step) \
    extern "C" auto aurvox_resolve_##step(unsigned long) -> decltype(&aurvox::arm::step##_without_neon);
AURVOX_FFT_RESOLVER(frame_first_stage)
AURVOX_FFT_RESOLVER(stage_fwd)
AURVOX_FFT_RESOLVER(stage_inv)
AURVOX_FFT_RESOLVER(inverse_rounded)
AURVOX_FFT_RESOLVER(bit_reverse)
AURVOX_FFT_RESOLVER(split_pairs)
AURVOX_FFT_RESOLVER(fold_pairs)
#undef AURVOX_FFT_RESOLVER
namespace aurvox::arm {
uint32_t or_magnitudes32_without_neon(const int32_t *, int);
int peak_norm16_without_neon(const int16_t *, int);
}
extern "C" auto aurvox_resolve_or_magnitudes32(unsigned long) -> decltype(&aurvox::arm::or_magnitudes32_without_neon);
extern "C" auto aurvox_resolve_peak_norm16(unsigned long) -> decltype(&aurvox::arm::peak_norm16_without_neon);
namespace aurvox::arm {
void hpf_run_without_neon(const int16_t *, int16_t *, uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                          HpfMemories *);
}
extern "C" auto aurvox_resolve_hpf_run(unsigned long) -> decltype(&aurvox::arm::hpf_run_without_neon);
namespace aurvox::arm {
int32_t xcorr_profile_without_neon(const int16_t *, int16_t *);
void xcorr_sums_without_neon(const int16_t *, int16_t, int16_t *, int32_t *, int32_t *);
}
extern "C" auto aurvox_resolve_xcorr_profile(unsigned long) -> decltype(&aurvox::arm::xcorr_profile_without_neon);
extern "C" auto aurvox_resolve_xcorr_sums(unsigned long) -> decltype(&aurvox::arm::xcorr_sums_without_neon);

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
    // The test command runs this once on a CPU with NEON and, on ARMv7-A,
    // once on one without (AURVOX_EXPECT_NEON says which), so that both
    // choices are made for real.
    if (const char *expect = std::getenv("AURVOX_EXPECT_NEON")) {
        ASSERT_EQ(has_neon(), std::string(expect) == "1") << "AT_HWCAP " << std::hex << hwcap;
    }
    EXPECT_EQ(aurvox_resolve_amplitudes_shr(hwcap),
              has_neon() ? &aurvox::neon::amplitudes_shr : &aurvox::arm::amplitudes_shr_without_neon);
    EXPECT_EQ(aurvox_resolve_smooth_bands(hwcap),
              has_neon() ? &arch::smooth_bands_state_neon : &aurvox::arm::smooth_bands_without_neon);
    EXPECT_EQ(aurvox_resolve_noise_ratios(hwcap),
              has_neon() ? &arch::noise_ratios_state_neon : &aurvox::arm::noise_ratios_without_neon);
#define AURVOX_EXPECT_FFT_CHOICE(step) \
    EXPECT_EQ(aurvox_resolve_##step(hwcap), has_neon() ? &aurvox::neon::step : &aurvox::arm::step##_without_neon) << #step
    AURVOX_EXPECT_FFT_CHOICE(frame_first_stage);
    AURVOX_EXPECT_FFT_CHOICE(stage_fwd);
    AURVOX_EXPECT_FFT_CHOICE(stage_inv);
    AURVOX_EXPECT_FFT_CHOICE(inverse_rounded);
    AURVOX_EXPECT_FFT_CHOICE(bit_reverse);
    AURVOX_EXPECT_FFT_CHOICE(split_pairs);
    AURVOX_EXPECT_FFT_CHOICE(fold_pairs);
#undef AURVOX_EXPECT_FFT_CHOICE
#define AURVOX_EXPECT_CHOICE(step, neon_form) \
    EXPECT_EQ(aurvox_resolve_##step(hwcap), has_neon() ? &neon_form : &aurvox::arm::step##_without_neon) << #step
    AURVOX_EXPECT_CHOICE(window_stats, arch::window_stats_neon);
    AURVOX_EXPECT_CHOICE(or_magnitudes32, arch::or_magnitudes32_neon);
    AURVOX_EXPECT_CHOICE(peak_norm16, arch::peak_norm16_neon);
    AURVOX_EXPECT_CHOICE(overlap_add, arch::overlap_add_neon);
    AURVOX_EXPECT_CHOICE(sum16, aurvox::neon::sum16);
    AURVOX_EXPECT_CHOICE(smooth3_symmetric, aurvox::neon::smooth3_symmetric);
    AURVOX_EXPECT_CHOICE(speech_flags, arch::speech_flags_neon);
    AURVOX_EXPECT_CHOICE(noise_estimate, arch::noise_estimate_neon);
    AURVOX_EXPECT_CHOICE(limit_samples, arch::limit_neon);
    AURVOX_EXPECT_CHOICE(gain_ramp, arch::time_gain_neon);
    AURVOX_EXPECT_CHOICE(band_gains, arch::band_gains_neon);
    AURVOX_EXPECT_CHOICE(band_weights, arch::band_weights_neon);
    AURVOX_EXPECT_CHOICE(group_bands, arch::group_bands_neon);
    AURVOX_EXPECT_CHOICE(track_minimum, arch::track_minimum_neon);
#undef AURVOX_EXPECT_CHOICE
    EXPECT_EQ(aurvox_resolve_xcorr_profile(hwcap),
              has_neon() ? &aurvox::neon::xcorr_profile : &aurvox::arm::xcorr_profile_without_neon);
    EXPECT_EQ(aurvox_resolve_xcorr_sums(hwcap), has_neon() ? &aurvox::neon::xcorr_sums : &aurvox::arm::xcorr_sums_without_neon);
    EXPECT_EQ(aurvox_resolve_hpf_run(hwcap), has_neon() ? &aurvox::neon::hpf_run : &aurvox::arm::hpf_run_without_neon);
#if defined(__arm__)
    EXPECT_EQ(aurvox_resolve_amplitudes_shr(0), &aurvox::arm::amplitudes_shr_without_neon);
    EXPECT_EQ(aurvox_resolve_amplitudes_shr(aurvox::neon::kHwcapNeon), &aurvox::neon::amplitudes_shr);
#endif
}

// ---- high-pass filter ----------------------------------------------------------

struct HpfCase {
    int32_t b0, b1, b2, a1, a2;
    aurvox::HpfMemories start;
};

// The NEON filter against the portable one on in, both from the same
// memories: every output sample and the memories after.
void expect_hpf(const std::vector<int16_t> &in, const HpfCase &c) {
    const auto count = static_cast<uint32_t>(in.size());
    std::vector<int16_t> want(count + 1, 7), got(count + 1, 7);
    aurvox::HpfMemories mw = c.start, mg = c.start;
    aurvox::portable::hpf_run(in.data(), want.data(), count, c.b0, c.b1, c.b2, c.a1, c.a2, &mw);
    aurvox::neon::hpf_run(in.data(), got.data(), count, c.b0, c.b1, c.b2, c.a1, c.a2, &mg);
    ASSERT_EQ(got, want) << "count " << count << " b " << c.b0 << " " << c.b1 << " " << c.b2 << " a " << c.a1 << " "
                         << c.a2 << " y " << c.start.y1 << " " << c.start.y2;
    ASSERT_EQ(mg.x1, mw.x1);
    ASSERT_EQ(mg.x2, mw.x2);
    ASSERT_EQ(mg.y1, mw.y1);
    ASSERT_EQ(mg.y2, mw.y2);
}

TEST_F(NeonForms, HighPassOutputRoundingOverEveryEdgeOfTheInternalValue) {
    // a1 = 2^12, a2 = 0, b = (1, 0, 0): y[n] = y[n - 1] + 16 x[n], so a run
    // of x walks the internal value across the output's rounding and
    // saturation edges (2y + 2^15 past 2^31, 2y past 2^31, the halves) in
    // steps of 16, from each of 16 starting residues.
    for (const int32_t edge : {0, 16384, -16384, 32768, (1 << 30) - 16384, 1 << 30, -(1 << 30), -(1 << 30) - 16384,
                               kMax32 - 4096, kMin32}) {
        for (int32_t r = 0; r < 16; ++r) {
            const int32_t y0 = static_cast<int32_t>(static_cast<uint32_t>(edge) - 2048u + static_cast<uint32_t>(r));
            expect_hpf(std::vector<int16_t>(256, 1), HpfCase{1, 0, 0, 4096, 0, {0, 0, y0, 0}});
        }
    }
}

TEST_F(NeonForms, HighPassEdgeCoefficientsMemoriesAndInputs) {
    constexpr int32_t kCoef[] = {-32768, -32767, -4096, -1, 0, 1, 2048, 4095, 4096, 32767};
    constexpr int32_t kY[] = {kMin32, -1, 0, 1, 1 << 30, kMax32};
    constexpr int16_t kX[] = {-32768, -1, 0, 1, 32767};
    std::mt19937 rng(61);
    for (const int32_t b : kCoef) {
        for (const int32_t a : kCoef) {
            for (const int32_t y : kY) {
                std::vector<int16_t> in(41);
                for (auto &x : in) x = kX[rng() % std::size(kX)];
                const auto xm = kX[rng() % std::size(kX)];
                const int32_t bb = kCoef[rng() % std::size(kCoef)], aa = kCoef[rng() % std::size(kCoef)];
                expect_hpf(in, HpfCase{b, bb, b, a, aa, {xm, kX[rng() % std::size(kX)], y, kMax32 - y}});
                expect_hpf(in, HpfCase{bb, b, b, aa, a, {kX[rng() % std::size(kX)], xm, y, y}});
            }
        }
    }
}

TEST_F(NeonForms, HighPassSeededEveryLengthAcrossTheChunks) {
    // Every count to 200 (the stack chunk is 64 samples, the steps 8), and
    // long runs; the engine's first 16 kHz filter and arbitrary words.
    std::mt19937 rng(62);
    auto half = [&] { return static_cast<int32_t>(static_cast<int16_t>(rng())); };
    auto word = [&] { return static_cast<int32_t>(rng()); };
    for (int round = 0; round < 4000; ++round) {
        const uint32_t count = round < 2000 ? static_cast<uint32_t>(round % 201) : 200 + rng() % 1000;
        std::vector<int16_t> in(count);
        const int shift = static_cast<int>(rng() % 16);
        for (auto &x : in) x = static_cast<int16_t>(half() >> shift);
        const HpfCase engine{2003, -4006, 2003, 8010, -3918, {in.empty() ? int16_t{0} : in[0], 0, 0, 0}};
        const HpfCase any{half(), half(), half(), half(), half(), {half(), half(), word(), word()}};
        expect_hpf(in, round % 2 == 0 ? engine : any);
    }
}

// ---- correlation -------------------------------------------------------------

TEST_F(NeonForms, CorrelationEdgeBandsMeansAndSeededProfiles) {
    // Bands at the 16-bit edges (the quartered difference saturates only
    // there: -32768 >> 2 against 32767 >> 2 does not, so the table also
    // takes the words next to them), means of every sign, and the wrapping
    // sums' overflow (56 squares of 32767 pass 2^31 when the mean is far).
    constexpr int16_t kEdge[] = {-32768, -32767, -32765, -4, -1, 0, 1, 3, 4, 32764, 32767};
    constexpr int16_t kMean[] = {-32768, -16384, -1, 0, 1, 16383, 32767};
    std::mt19937 rng(71);
    for (int round = 0; round < 20000; ++round) {
        int16_t bands[AGC_XCORR_LEN + 8], prev_p[AGC_XCORR_LEN], prev_n[AGC_XCORR_LEN];
        for (auto &x : bands) x = round % 2 ? kEdge[rng() % std::size(kEdge)] : static_cast<int16_t>(rng());
        for (int k = 0; k < AGC_XCORR_LEN; ++k) prev_p[k] = prev_n[k] = static_cast<int16_t>(rng());
        int16_t d_p[AGC_XCORR_LEN], d_n[AGC_XCORR_LEN];
        ASSERT_EQ(aurvox::neon::xcorr_profile(bands, d_n), aurvox::portable::xcorr_profile(bands, d_p));
        ASSERT_EQ(std::memcmp(d_n, d_p, sizeof d_p), 0) << "round " << round;
        const int16_t mean = round % 3 ? kMean[rng() % std::size(kMean)] : static_cast<int16_t>(rng());
        int32_t en_p = 0, cr_p = 0, en_n = 0, cr_n = 0;
        aurvox::portable::xcorr_sums(d_p, mean, prev_p, &en_p, &cr_p);
        aurvox::neon::xcorr_sums(d_p, mean, prev_n, &en_n, &cr_n);
        ASSERT_EQ(en_n, en_p) << "round " << round;
        ASSERT_EQ(cr_n, cr_p) << "round " << round;
        ASSERT_EQ(std::memcmp(prev_n, prev_p, sizeof prev_p), 0) << "round " << round;
    }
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
    aurvox::cases::for_words_below_2_to_24(
        [](const std::vector<int32_t> &words) { ASSERT_NO_FATAL_FAILURE(expect_roots(words)); });
}

TEST_F(NeonForms, SquareRootIntervalEdgesExtremesAndSeededLargeWords) {
    std::vector<int32_t> x = aurvox::cases::root_edge_words();
    ASSERT_NO_FATAL_FAILURE(expect_roots(x));
    aurvox::cases::for_seeded_large_words(
        4, [](const std::vector<int32_t> &words) { ASSERT_NO_FATAL_FAILURE(expect_roots(words)); });
}

// ---- bin amplitudes -----------------------------------------------------------

// Words at the edges of the rounding and of the power's saturation.
const auto &kEdgeWords = aurvox::cases::kAmplitudeEdgeWords;

// One call of the NEON form against the plain bins and the form without
// NEON: amplitudes, nothing written past bin n - 1, and the power sum added
// to a start value whose low word carries into the high word.
void expect_bins(const std::vector<int32_t> &spectrum, int32_t n, int32_t k, uint64_t start) {
    std::vector<int16_t> amp(static_cast<size_t>(n) + 1, 0x5A5A), base(amp);
    uint32_t lo = static_cast<uint32_t>(start), hi = static_cast<uint32_t>(start >> 32);
    uint32_t base_lo = lo, base_hi = hi;
    arch::amplitude_bins_shr_neon(spectrum.data(), amp.data(), n, k, aurvox::kSqrtSeedRows, &lo, &hi);
    const uint64_t base_sum = ((uint64_t{base_hi} << 32) | base_lo) +
                              static_cast<uint64_t>(aurvox::arm::amplitudes_shr_without_neon(spectrum.data(), base.data(), n, k));
    base_lo = static_cast<uint32_t>(base_sum);
    base_hi = static_cast<uint32_t>(base_sum >> 32);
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

// ---- band analysis: time smoothing and noise ratios --------------------------

// Band words: the usual range of amplitudes and noise (1 .. a few thousand)
// with the edges where the squares saturate or the sums wrap.
const int16_t kEdgeBands[] = {0, 1, 2, 3, 20, 100, 181, 1000, 4095, 23170, 23171, 32766, 32767, -1, -2, -32767, -32768};

int16_t seeded_band(std::mt19937 &rng) {
    switch (rng() % 8) {
    case 0: return kEdgeBands[rng() % std::size(kEdgeBands)];
    case 1: return static_cast<int16_t>(rng());
    case 2: case 3: return static_cast<int16_t>(1 + rng() % 32767);
    default: return static_cast<int16_t>(1 + rng() % (1u << (rng() % 13)));
    }
}

// The NEON smoothing against the portable one-band step on copies of the
// same arrays (the words after the n bands must stay untouched).
void expect_smoothing(const std::vector<int16_t> &smth, const std::vector<int16_t> &prev,
                      const std::vector<int16_t> &noise, const std::vector<int16_t> &smooth, int32_t n, int32_t af) {
    std::vector<int16_t> smth_neon(smth), prev_neon(prev), smth_base(smth), prev_base(prev);
    arch::smooth_bands_neon(smth_neon.data(), prev_neon.data(), noise.data(), smooth.data(), n, af);
    for (int32_t b = 0; b < n; ++b) aurvox::smooth_band(smth_base.data(), prev_base.data(), noise.data(), smooth.data(), b, af);
    for (size_t b = 0; b < smth.size(); ++b) {
        ASSERT_EQ(smth_neon[b], smth_base[b]) << "band " << b << " of " << n << ", af " << af << ", smth " << smth[b]
                                              << ", prev " << prev[b] << ", noise " << noise[b] << ", smooth " << smooth[b];
        ASSERT_EQ(prev_neon[b], prev_base[b]) << "band " << b << " of " << n;
    }
}

TEST_F(NeonForms, SmoothingEveryPairOfEdgeWords) {
    // Every (previous amplitude, noise) pair of edge words beside edge
    // values of the two amplitudes, at the factors' edges.
    std::vector<int16_t> smth, prev, noise, smooth;
    size_t i = 0;
    for (const int16_t a : kEdgeBands) {
        for (const int16_t nz : kEdgeBands) {
            prev.push_back(a);
            noise.push_back(nz);
            smth.push_back(kEdgeBands[i % std::size(kEdgeBands)]);
            smooth.push_back(kEdgeBands[(i * 7 + 3) % std::size(kEdgeBands)]);
            ++i;
        }
    }
    const auto n = static_cast<int32_t>(prev.size());
    for (const int32_t af : {0, 1, 16384, 31456, 31457, 31999, 32000, 32767, -1}) {
        ASSERT_NO_FATAL_FAILURE(expect_smoothing(smth, prev, noise, smooth, n, af));
    }
}

TEST_F(NeonForms, SmoothingSeededBandsEveryLength) {
    std::mt19937 rng(1213);
    std::vector<int16_t> smth(112), prev(112), noise(112), smooth(112);
    for (int round = 0; round < 60000; ++round) {
        for (size_t b = 0; b < smth.size(); ++b) {
            smth[b] = seeded_band(rng);
            smooth[b] = seeded_band(rng);
            noise[b] = seeded_band(rng);
            // Mostly a previous amplitude near its noise, as in speech.
            prev[b] = rng() % 2 ? seeded_band(rng) : static_cast<int16_t>(noise[b] + static_cast<int32_t>(rng() % 64) - 32);
        }
        const int32_t n = round % 5 == 0 ? static_cast<int32_t>(rng() % 112) : (round % 2 ? 108 : 76);
        const int32_t af = round % 7 == 0 ? static_cast<int32_t>(rng() % 32768) : static_cast<int32_t>(rng() % 31458);
        ASSERT_NO_FATAL_FAILURE(expect_smoothing(smth, prev, noise, smooth, n, af)) << "round " << round;
    }
}

// The NEON ratios against the portable division, for noise words of at
// least 1 (the stage keeps every noise estimate there; the A32 division's
// domain starts at 1) and band words of every sign.
TEST_F(NeonForms, SmoothingAndRatiosOnAnInstanceAgainstThisBuildsForms) {
    // The instance-level steps as the stage calls them, against this build's
    // own forms (ARMv5E on armhf, portable on arm64), at both rates.
    std::mt19937 rng(5555);
    auto a = std::make_unique<AGC_State>(), b = std::make_unique<AGC_State>();
    for (int round = 0; round < 4000; ++round) {
        const int32_t n = round % 2 ? 108 : 76;
        std::vector<int16_t> smooth(112), band(112);
        for (int32_t i = 0; i < 112; ++i) {
            a->asBandAmpSmth[i] = seeded_band(rng);
            a->asBandNoise[i] = static_cast<int16_t>(aurvox::max32(seeded_band(rng), 1));
            a->asBandAmpPrev[i] = rng() % 2 ? seeded_band(rng) : aurvox::sat16(a->asBandNoise[i] + static_cast<int32_t>(rng() % 64) - 32);
            smooth[static_cast<size_t>(i)] = seeded_band(rng);
            band[static_cast<size_t>(i)] = seeded_band(rng);
        }
        *b = *a;
        const int32_t af = static_cast<int32_t>(rng() % 31458);
        arch::smooth_bands_state_neon(a.get(), smooth.data(), n, af);
        aurvox::arm::smooth_bands_without_neon(b.get(), smooth.data(), n, af);
        arch::noise_ratios_state_neon(a.get(), band.data(), n);
        aurvox::arm::noise_ratios_without_neon(b.get(), band.data(), n);
        ASSERT_EQ(std::memcmp(a.get(), b.get(), sizeof(AGC_State)), 0) << "round " << round;
    }
}

TEST_F(NeonForms, BandGroupingEveryLengthAndEdgeBins) {
    // In place, against the stage's own grouping: the spectra of both rates
    // and every length around the zone edges, bins of every magnitude and
    // the 16-bit extremes (the sums of four need 18 bits).
    std::mt19937 rng(5601);
    constexpr int16_t kEdge[] = {-32768, -32767, -1, 0, 1, 32766, 32767};
    for (int round = 0; round < 3000; ++round) {
        const int32_t spec_len = round < 260 ? round : (round % 2 ? 257 : 129);
        std::vector<int16_t> a(AGC_BAND_CAPACITY + 8);
        for (auto &x : a) x = round % 3 == 0 ? kEdge[rng() % std::size(kEdge)] : static_cast<int16_t>(rng());
        std::vector<int16_t> b = a;
        arch::group_bands_neon(a.data(), spec_len);
        aurvox::arm::group_bands_without_neon(b.data(), spec_len);
        ASSERT_EQ(a, b) << "spec_len " << spec_len << " round " << round;
    }
}

TEST_F(NeonForms, MinimumTrackingEverySubWindowStepAndSlot) {
    // Whole instances, frame after frame over several history cycles, every
    // band count to the capacity, against the stage's own tracker.
    std::mt19937 rng(5602);
    auto a = std::make_unique<AGC_State>(), b = std::make_unique<AGC_State>();
    std::memset(a.get(), 0, sizeof(AGC_State));
    for (int round = 0; round < 300; ++round) {
        const int32_t n = round < 258 ? round : static_cast<int32_t>(rng() % 258);
        for (auto &x : a->asBandMinHist) x = static_cast<int16_t>(rng() >> (rng() % 17));
        for (auto &x : a->asBandMinSub) x = static_cast<int16_t>(rng());
        a->sMinSubCnt = static_cast<int16_t>(rng() % 10);
        a->sMinHistIdx = static_cast<int16_t>(rng() % AGC_MIN_HIST_SLOTS);
        *b = *a;
        for (int frame = 0; frame < 130; ++frame) {
            for (int32_t i = 0; i < AGC_BAND_CAPACITY; ++i) {
                a->asBandAmpSmth[i] = b->asBandAmpSmth[i] =
                    frame % 7 == 0 ? static_cast<int16_t>(rng()) : static_cast<int16_t>(rng() % 8);
            }
            arch::track_minimum_neon(a.get(), n);
            aurvox::arm::track_minimum_without_neon(b.get(), n);
            ASSERT_EQ(std::memcmp(a.get(), b.get(), sizeof(AGC_State)), 0) << "bands " << n << " frame " << frame;
        }
    }
}

void expect_ratios(const std::vector<int16_t> &noise, const std::vector<int16_t> &band, int32_t n) {
    std::vector<int16_t> neon(noise.size(), 0x5A5A), base(noise.size(), 0x5A5A);
    arch::noise_ratios_neon(neon.data(), noise.data(), band.data(), n);
    for (int32_t b = 0; b < n; ++b) {
        const size_t k = static_cast<size_t>(b);
        base[k] = noise[k] < band[k] ? aurvox::wrap16(aurvox::divide_q_pos(noise[k], band[k], 10)) : int16_t{1024};
    }
    for (size_t b = 0; b < noise.size(); ++b) {
        ASSERT_GE(noise[b], 1) << "outside the domain";
        ASSERT_EQ(neon[b], base[b]) << "band " << b << " of " << n << ", noise " << noise[b] << ", band " << band[b];
    }
}

TEST_F(NeonForms, RatiosEveryNoiseBelowEveryBandWord) {
    // Every pair 1 <= noise < band <= 32767 for bands of every 16th word and
    // the top ones, and every noise for the edge bands.
    std::vector<int16_t> noise, band;
    for (int32_t d = 2; d <= 32767; d = d < 32700 ? d + 16 : d + 1) {
        for (int32_t nz = 1; nz < d; ++nz) {
            noise.push_back(static_cast<int16_t>(nz));
            band.push_back(static_cast<int16_t>(d));
        }
        ASSERT_NO_FATAL_FAILURE(expect_ratios(noise, band, static_cast<int32_t>(noise.size())));
        noise.clear();
        band.clear();
    }
    for (const int16_t d : kEdgeBands) {
        for (int32_t nz = 1; nz <= 32767; ++nz) {
            noise.push_back(static_cast<int16_t>(nz));
            band.push_back(d);
        }
    }
    ASSERT_NO_FATAL_FAILURE(expect_ratios(noise, band, static_cast<int32_t>(noise.size())));
}

TEST_F(NeonForms, RatiosSeededBandsEveryLength) {
    std::mt19937 rng(4242);
    std::vector<int16_t> noise(112), band(112);
    for (int round = 0; round < 60000; ++round) {
        for (size_t b = 0; b < noise.size(); ++b) {
            noise[b] = static_cast<int16_t>(aurvox::max32(seeded_band(rng), 1));
            band[b] = rng() % 4 ? aurvox::sat16(noise[b] + static_cast<int32_t>(rng() % 4096)) : seeded_band(rng);
        }
        const int32_t n = round % 5 == 0 ? static_cast<int32_t>(rng() % 112) : (round % 2 ? 108 : 76);
        ASSERT_NO_FATAL_FAILURE(expect_ratios(noise, band, n)) << "round " << round;
    }
}

TEST_F(NeonForms, SpeechFlagsAndNoiseEstimateSeeded) {
    // Bands around twice their floor and the tenth of the mean floor, noise
    // sums that wrap, scales of every size and squares whose sum saturates,
    // every count of bands (tails of 1 to 7).
    std::mt19937 rng(2718);
    for (int round = 0; round < 40000; ++round) {
        const int32_t n = round % 4 == 0 ? static_cast<int32_t>(rng() % 112) : (round % 2 ? 108 : 76);
        std::vector<int16_t> smth(112), floor(112), noise(112), smooth(112);
        for (size_t b = 0; b < smth.size(); ++b) {
            floor[b] = rng() % 8 ? static_cast<int16_t>(2 + rng() % (1u << (rng() % 15))) : seeded_band(rng);
            const int32_t near = 2 * floor[b] + static_cast<int32_t>(rng() % 9) - 4;
            smth[b] = rng() % 2 ? aurvox::sat16(near) : seeded_band(rng);
            noise[b] = rng() % 8 ? static_cast<int16_t>(1 + rng() % 32767) : seeded_band(rng);
            smooth[b] = seeded_band(rng);
        }
        const int32_t tenth2 = rng() % 4 ? static_cast<int32_t>(rng() % 20000) : static_cast<int32_t>(rng());
        std::vector<int8_t> fl_neon(113, 7), fl_base(113, 7);
        int32_t sum_neon = static_cast<int32_t>(rng()), sum_base = sum_neon;
        const int32_t c_neon = arch::speech_flags_neon(smth.data(), floor.data(), noise.data(), fl_neon.data(), n, tenth2, &sum_neon);
        const int32_t c_base = aurvox::arm::speech_flags_without_neon(smth.data(), floor.data(), noise.data(), fl_base.data(), n, tenth2, &sum_base);
        ASSERT_EQ(fl_neon, fl_base) << "round " << round << ", n " << n;
        ASSERT_EQ(c_neon, c_base) << "round " << round;
        ASSERT_EQ(sum_neon, sum_base) << "round " << round;
        const int16_t scale = rng() % 2 ? static_cast<int16_t>(rng() % 4096) : seeded_band(rng);
        std::vector<int16_t> nz_neon(113, 9), nz_base(113, 9);
        const int32_t p_neon = arch::noise_estimate_neon(nz_neon.data(), floor.data(), smooth.data(), fl_base.data(), n, scale);
        const int32_t p_base = aurvox::arm::noise_estimate_without_neon(nz_base.data(), floor.data(), smooth.data(), fl_base.data(), n, scale);
        ASSERT_EQ(nz_neon, nz_base) << "round " << round << ", n " << n << ", scale " << scale;
        ASSERT_EQ(p_neon, p_base) << "round " << round << ", n " << n << ", scale " << scale;
    }
}

TEST_F(NeonForms, SumsAndThreeTapSmoothingSeeded) {
    // Sums of words of every magnitude that wrap, the band smoothing's taps
    // and the extreme symmetric ones, every length, against the portable
    // loops (the block form plus the portable tail).
    std::mt19937 rng(1618);
    const int16_t taps[][2] = {{9830, 13107}, {0, 32767}, {16383, 1}, {8192, 16383}, {1, 0}};
    for (int round = 0; round < 40000; ++round) {
        const int32_t n = static_cast<int32_t>(rng() % 300);
        std::vector<int16_t> x(static_cast<size_t>(n) + 1);
        for (auto &v : x) v = rng() % 4 ? seeded_band(rng) : static_cast<int16_t>(rng() % 2 ? 32767 : -32768);
        int32_t done = -1;
        const int32_t part = arch::sum16_blocks_neon(x.data(), n, &done);
        ASSERT_EQ(done, n - n % 8);
        int32_t sum = part, want = 0;
        for (int32_t i = done; i < n; ++i) sum = aurvox::add_w(sum, x[static_cast<size_t>(i)]);
        for (int32_t i = 0; i < n; ++i) want = aurvox::add_w(want, x[static_cast<size_t>(i)]);
        ASSERT_EQ(sum, want) << "round " << round << ", n " << n;
        ASSERT_EQ(aurvox::neon::sum16(x.data(), n), want) << "round " << round << ", n " << n;
        const auto &t = taps[static_cast<size_t>(round) % std::size(taps)];
        std::vector<int16_t> out(static_cast<size_t>(n) + 1, 5);
        const int32_t upto = arch::smooth3_symmetric_neon(x.data(), out.data(), n, t[0], t[1]);
        ASSERT_GE(upto, 1);
        for (int32_t i = 1; i < upto; ++i) {
            const size_t k = static_cast<size_t>(i);
            const int32_t exact = t[0] * (x[k - 1] + x[k + 1]) + t[1] * x[k];
            ASSERT_EQ(out[k], static_cast<int16_t>((exact + 16384) >> 15)) << "round " << round << ", output " << i;
        }
        for (size_t k = static_cast<size_t>(upto); k < out.size(); ++k) ASSERT_EQ(out[k], 5) << "wrote output " << k;
        ASSERT_EQ(out[0], 5);
        ASSERT_TRUE(n < 10 || upto + 8 >= n) << "left more than a pass to the tail";
        // The form the map binds: the blocks, then the portable loop.
        std::vector<int16_t> whole(out.size(), 5), ref(out.size(), 5);
        aurvox::neon::smooth3_symmetric(x.data(), whole.data(), n, t[0], t[1]);
        aurvox::portable::smooth3_symmetric(x.data(), ref.data(), n, t[0], t[1]);
        ASSERT_EQ(whole, ref) << "round " << round << ", n " << n;
    }
}

// ---- frequency-domain gain ------------------------------------------------------

// Words where the clamp at -2^41 .. 2^41 - 1 or the floor decides the
// result, and factors from the edges of 16 bits.
const int32_t kGainWords[] = {0, 1, -1, 1023, -1024, 32767, 32768, -32768, 65535, -65536, 12345678, 33554431,
                              134217727, 134217728, -134217728, -134217729, 0x7fff8000, kMax32, kMin32, kMin32 + 1};
const int16_t kGainFactors[] = {0, 1, -1, 2, 1024, 1025, 1028, -1024, -777, 4096, 16384, 32767, -32768};

int32_t any_word(std::mt19937 &rng) {
    if (rng() % 4 == 0) return kGainWords[rng() % std::size(kGainWords)];
    return static_cast<int32_t>(rng()) >> (rng() % 32);
}
int16_t any_factor(std::mt19937 &rng) {
    if (rng() % 3 == 0) return kGainFactors[rng() % std::size(kGainFactors)];
    return static_cast<int16_t>(static_cast<int32_t>(rng()) >> (16 + rng() % 16));
}

struct Layout {
    int32_t n1, n2, n4;
};
const Layout kLayouts[] = {{48, 16, 12}, {48, 16, 44}, {7, 3, 5}, {0, 0, 1}, {9, 5, 0}, {1, 1, 1}, {15, 7, 2}, {0, 0, 0}};

void expect_band_factors(std::vector<int32_t> spectrum, const std::vector<int16_t> &fac, const Layout &l) {
    std::vector<int32_t> ref = spectrum;
    aurvox::band_factors_portable(ref.data(), fac.data(), l.n1, l.n2, l.n4);
    arch::band_factors_neon(spectrum.data(), fac.data(), l.n1, l.n2, l.n4);
    ASSERT_EQ(spectrum, ref) << "layout " << l.n1 << ", " << l.n2 << ", " << l.n4;  // the words past the end too
}

TEST_F(NeonForms, BandFactorsEveryEdgeWordByEveryEdgeFactor) {
    for (const int16_t f : kGainFactors) {
        for (const Layout &l : kLayouts) {
            const int32_t bands = l.n1 + l.n2 + l.n4, words = 2 * (l.n1 + 2 * l.n2 + 4 * l.n4);
            std::vector<int32_t> spectrum(static_cast<size_t>(words) + 8);
            for (size_t i = 0; i < spectrum.size(); ++i) spectrum[i] = kGainWords[i % std::size(kGainWords)];
            ASSERT_NO_FATAL_FAILURE(expect_band_factors(spectrum, std::vector<int16_t>(static_cast<size_t>(bands), f), l));
        }
    }
}

TEST_F(NeonForms, BandFactorsSeeded) {
    std::mt19937 rng(20261224);
    for (int round = 0; round < 20000; ++round) {
        const Layout &l = kLayouts[static_cast<size_t>(round) % std::size(kLayouts)];
        const int32_t bands = l.n1 + l.n2 + l.n4, words = 2 * (l.n1 + 2 * l.n2 + 4 * l.n4);
        std::vector<int16_t> fac(static_cast<size_t>(bands));
        for (auto &f : fac) f = any_factor(rng);
        std::vector<int32_t> spectrum(static_cast<size_t>(words) + 8);
        for (auto &w : spectrum) w = any_word(rng);
        ASSERT_NO_FATAL_FAILURE(expect_band_factors(spectrum, fac, l)) << "round " << round;
    }
}

TEST_F(NeonForms, BandGainsOfBothRatesAgainstTheZoneLoops) {
    // The whole step on an instance's ratios and weights, weighting on and
    // off, at the layouts of both rates.
    std::mt19937 rng(909);
    const int32_t layouts[2][3] = {{48, 16, 12}, {48, 16, 44}};
    auto st = std::make_unique<AGC_State>();
    for (int round = 0; round < 4000; ++round) {
        const int32_t *zones = layouts[round % 2];
        for (auto &r : st->asBandNoiseRatio) r = rng() % 2 ? static_cast<int16_t>(rng() % 1025) : any_factor(rng);
        for (auto &w : st->asBandWeight) w = rng() % 2 ? static_cast<int16_t>(103 + rng() % 922) : any_factor(rng);
        st->sBandWeightOn = static_cast<int16_t>(round % 3 != 0);
        const int16_t g = rng() % 2 ? static_cast<int16_t>(rng() % 2044) : any_factor(rng);
        std::vector<int32_t> spectrum(2 * 257 + 8), ref;
        for (auto &w : spectrum) w = any_word(rng);
        ref = spectrum;
        aurvox::arm::band_gains_without_neon(st.get(), ref.data(), zones, g);
        arch::band_gains_neon(st.get(), spectrum.data(), zones, g);
        ASSERT_EQ(spectrum, ref) << "round " << round;
    }
}

TEST_F(NeonForms, BandWeightsAndFactorRowSeeded) {
    // Every 16-bit value of a ratio beside seeded weights and gains, then
    // seeded rows of every count (tails of 1 to 3 bands).
    std::mt19937 rng(5150);
    const int32_t counts[] = {108, 76, 0, 1, 2, 3, 5, 7, 9, 15};
    for (int round = 0; round < 20000; ++round) {
        int32_t n = counts[static_cast<size_t>(round) % std::size(counts)];
        std::vector<int16_t> ratio(static_cast<size_t>(n)), weight(static_cast<size_t>(n) + 4);
        if (round < 4) {
            n = 65536;
            ratio.resize(65536);
            weight.resize(65540);
            for (int32_t i = 0; i < n; ++i) ratio[static_cast<size_t>(i)] = static_cast<int16_t>(i);
        } else {
            for (auto &r : ratio) r = any_factor(rng);
        }
        for (auto &w : weight) w = any_factor(rng);
        const int16_t noise_weight = any_factor(rng), g = any_factor(rng);
        auto ref = weight, got = weight;
        aurvox::band_weights_portable(ref.data(), ratio.data(), n, noise_weight);
        arch::band_weights_neon(got.data(), ratio.data(), n, noise_weight);
        ASSERT_EQ(got, ref) << "weights, round " << round;
        const int16_t *w = round % 3 == 0 ? nullptr : weight.data();
        std::vector<int16_t> fac(static_cast<size_t>(n) + 4, 1), fac_ref = fac;
        aurvox::band_factor_row_portable(fac_ref.data(), ratio.data(), w, n, g);
        arch::band_factor_row_neon(fac.data(), ratio.data(), w, n, g);
        ASSERT_EQ(fac, fac_ref) << "factor row, round " << round;
    }
}

// ---- FFT: twiddled butterflies --------------------------------------------------

// Words of the transform's range (below 2^27 in units of 2^-4) and words
// anywhere, with the edges where a negation or a sum wraps.
int32_t any_fft_word(std::mt19937 &rng) {
    static constexpr int32_t kEdges[] = {0, 1, -1, kMax32, kMin32, kMin32 + 1, 1 << 26, -(1 << 26), (1 << 27) - 1};
    switch (rng() % 8) {
    case 0: return kEdges[rng() % std::size(kEdges)];
    case 1: return static_cast<int32_t>(rng());
    default: return static_cast<int32_t>(rng()) >> (5 + rng() % 27);
    }
}

TEST_F(NeonForms, RadixFourStagesEveryStageAndLengthBothDirections) {
    // Every stage (M = 2 .. 128: the plain butterfly of each block, whose
    // quarter is taken after the sums, and the twiddled ones) on every length
    // of one to eight blocks up to 512 values (M = 2: pairs of blocks),
    // forward and inverse, seeded words with the wrapping edges.
    std::mt19937 rng(31337);
    for (int round = 0; round < 9000; ++round) {
        const int m = 2 << (round / 2 % 7);
        const int blocks = (m == 2 ? 2 : 1) << (rng() % 4);
        const int n = std::min(4 * m * blocks, 512);
        const int32_t *w = aurvox::kFftStageTwiddleQ30 + aurvox::stage_twiddle_row(m);
        std::vector<int32_t> x(2 * static_cast<size_t>(n) + 8);
        for (auto &v : x) v = any_fft_word(rng);
        auto ref = x, got = x;
        const bool inverse = round % 2 != 0;
        (inverse ? aurvox::portable::stage_inv : aurvox::portable::stage_fwd)(ref.data(), n, m, w);
        (inverse ? aurvox::neon::stage_inv : aurvox::neon::stage_fwd)(got.data(), n, m, w);
        ASSERT_EQ(got, ref) << "M " << m << ", n " << n << (inverse ? " inverse" : " forward") << ", round " << round;
    }
}

TEST_F(NeonForms, FrameFirstStageBothLengthsEveryShift) {
    // The forward transform's first stage from a real frame of 512 (radix 4)
    // and 256 samples (radix 2), every shift 0 .. 31 (the sums of the full
    // scale wrap from 2^14 up), frames of seeded samples, the full-scale
    // edges among them, and frames of one edge value.
    std::mt19937 rng(4242);
    static constexpr int16_t kEdges[] = {0, 1, -1, 32767, -32768, -32767};
    for (int round = 0; round < 4000; ++round) {
        const int n = round % 2 ? 512 : 256;
        const int e = round / 2 % 32;
        std::vector<int16_t> frame(static_cast<size_t>(n));
        for (auto &v : frame) {
            v = round % 50 < 2 ? kEdges[static_cast<size_t>(round / 50) % std::size(kEdges)]
                : rng() % 4 == 0 ? kEdges[rng() % std::size(kEdges)]
                                 : static_cast<int16_t>(static_cast<int32_t>(rng()) >> (16 + rng() % 16));
        }
        std::vector<int32_t> ref(static_cast<size_t>(n) + 8, 0x5a5a5a5a), got = ref;
        aurvox::portable::frame_first_stage(frame.data(), ref.data(), n, e);
        aurvox::neon::frame_first_stage(frame.data(), got.data(), n, e);
        ASSERT_EQ(got, ref) << "n " << n << ", shift " << e << ", round " << round;
    }
}

TEST_F(NeonForms, BitReversalBothLengths) {
    // Against the permutation itself and the portable step: every value
    // moves to the bit reversal of its index, nothing else is touched.
    std::mt19937 rng(577);
    for (int round = 0; round < 200; ++round) {
        const int n = round % 2 ? 256 : 128;
        const int bits = n == 256 ? 8 : 7;
        std::vector<int32_t> x(2 * static_cast<size_t>(n) + 4);
        for (auto &v : x) v = static_cast<int32_t>(rng());
        auto ref = x, got = x, perm = x;
        for (int a = 0; a < n; ++a) {
            const auto b = static_cast<size_t>(aurvox::fft::bit_reverse_index(a, bits));
            perm[2 * b] = x[2 * static_cast<size_t>(a)];
            perm[2 * b + 1] = x[2 * static_cast<size_t>(a) + 1];
        }
        aurvox::portable::bit_reverse(ref.data(), n);
        aurvox::neon::bit_reverse(got.data(), n);
        ASSERT_EQ(ref, perm) << "n " << n;
        ASSERT_EQ(got, perm) << "n " << n << ", round " << round;
    }
}

TEST_F(NeonForms, SplitAndFoldPairsBothLengthsEveryShift) {
    // The pair loops of both lengths as the transforms call them (bins 1 ..
    // n/4 - 1 with n/2 - 1 .. n/4 + 1), and shorter spans that leave one to
    // three pairs to the portable steps; seeded words, every shift.
    std::mt19937 rng(1999);
    for (int round = 0; round < 6000; ++round) {
        const int tw = round % 2 ? 1 : 2;
        const int n = tw == 1 ? 512 : 256;
        const int skip = round % 5 == 0 ? static_cast<int>(rng() % 8) : 0;  // pairs dropped from the middle
        std::vector<int32_t> x(static_cast<size_t>(n) + 2);
        for (auto &v : x) v = any_fft_word(rng);
        auto run = [&](std::vector<int32_t> &v, bool neon, bool split, int sh, int down) {
            int32_t *pk = v.data() + 2, *pj = v.data() + n - 2 - 2 * skip;
            const int32_t *cp = aurvox::kFftCosQ30 + tw, *sp = aurvox::kFftCosQ30 + 128 - tw;
            if (split) {
                (neon ? aurvox::neon::split_pairs : aurvox::portable::split_pairs)(pk, pj, cp, sp, sh, tw);
            } else {
                (neon ? aurvox::neon::fold_pairs : aurvox::portable::fold_pairs)(pk, pj, cp, sp, sh, tw, down);
            }
        };
        const bool split = round % 3 != 0;
        const int down = split ? 0 : static_cast<int>(rng() % 2);
        const int sh = split ? static_cast<int>(rng() % 10) : (down ? static_cast<int>(1 + rng() % 34) : static_cast<int>(rng() % 24));
        auto ref = x, got = x;
        run(ref, false, split, sh, down);
        run(got, true, split, sh, down);
        ASSERT_EQ(got, ref) << (split ? "split" : "fold") << ", n " << n << ", shift " << sh << ", down " << down
                            << ", pairs dropped " << skip << ", round " << round;
    }
}

TEST_F(NeonForms, RoundedInverseBothLengthsEveryShift) {
    // The whole inverse of both lengths (the bit reversal, the first stage,
    // radix 4 or 2, read as the reversal places it, the middle stages and
    // the rounded last one), every shift 4 .. 31, seeded words with the
    // wrapping edges and words of the transform's range; the words beyond
    // the n values stay as they were.
    std::mt19937 rng(4711);
    for (int round = 0; round < 3000; ++round) {
        const int n = round % 2 ? 256 : 128;
        const int sh = 4 + round / 2 % 28;
        std::vector<int32_t> x(2 * static_cast<size_t>(n) + 8);
        for (auto &v : x) v = round % 3 ? any_fft_word(rng) : static_cast<int32_t>(rng()) >> 5;
        auto ref = x, got = x;
        aurvox::portable::inverse_rounded(ref.data(), n, sh);
        aurvox::neon::inverse_rounded(got.data(), n, sh);
        ASSERT_EQ(got, ref) << "n " << n << ", shift " << sh << ", round " << round;
    }
}

// ---- block scaling: peak scans ---------------------------------------------------

TEST_F(NeonForms, PeakScansEveryTopBitAndEdge) {
    // One word of every magnitude class (each top bit, both signs, the
    // negative limits) at every position of a block, the rest small.
    std::mt19937 rng(8080);
    for (int n : {16, 32, 256, 512}) {
        for (int bit = 0; bit < 32; ++bit) {
            for (int pos = 0; pos < n; pos += (n == 16 ? 1 : 7)) {
                std::vector<int32_t> x32(static_cast<size_t>(n));
                std::vector<int16_t> x16(static_cast<size_t>(n));
                for (int i = 0; i < n; ++i) {
                    x32[static_cast<size_t>(i)] = static_cast<int32_t>(rng() % 3) - 1;
                    x16[static_cast<size_t>(i)] = static_cast<int16_t>(static_cast<int32_t>(rng() % 3) - 1);
                }
                const auto top = static_cast<int32_t>(1u << bit);
                x32[static_cast<size_t>(pos)] = bit == 31 ? kMin32 : (pos % 2 ? -top : top | (top - 1));
                if (bit < 16) x16[static_cast<size_t>(pos)] = static_cast<int16_t>(pos % 2 ? -top : top);
                if (bit == 15) x16[static_cast<size_t>(pos)] = -32768;
                ASSERT_EQ(arch::or_magnitudes32_neon(x32.data(), n), aurvox::fft::or_magnitudes32_portable(x32.data(), n))
                    << "n " << n << ", bit " << bit << ", at " << pos;
                ASSERT_EQ(arch::peak_norm16_neon(x16.data(), n), aurvox::fft::peak_norm16_portable(x16.data(), n))
                    << "n " << n << ", bit " << bit << ", at " << pos;
            }
        }
        const std::vector<int32_t> z32(static_cast<size_t>(n), 0);
        const std::vector<int16_t> z16(static_cast<size_t>(n), 0);
        ASSERT_EQ(arch::or_magnitudes32_neon(z32.data(), n), 0u);
        ASSERT_EQ(arch::peak_norm16_neon(z16.data(), n), 0);
    }
}

// ---- analysis window and its statistics; overlap-add ------------------------------

struct Stats {
    int32_t sum, neg_sum, neg_count, hi, lo;
    bool operator==(const Stats &) const = default;
};

TEST_F(NeonForms, WindowPassEverySampleByEveryWindowWord) {
    // Every sample value against windows of every 64th word below 2^14, then
    // seeded frames of every length with seeded starting statistics.
    std::vector<int16_t> ana(65536), w(65536);
    for (int32_t wv = 0; wv < 16384; wv += 64) {
        for (int32_t i = 0; i < 65536; ++i) {
            ana[static_cast<size_t>(i)] = static_cast<int16_t>(i - 32768);
            w[static_cast<size_t>(i)] = static_cast<int16_t>((wv + i) & 16383);
        }
        auto ref = ana;
        Stats a{0, 0, 0, 0, 0}, b = a;
        ASSERT_EQ(arch::window_stats_neon(ana.data(), w.data(), 65536, &a.sum, &a.neg_sum, &a.neg_count, &a.hi, &a.lo), 65536);
        aurvox::portable::window_pass(ref.data(), w.data(), 65536, &b.sum, &b.neg_sum, &b.neg_count, &b.hi, &b.lo);
        ASSERT_EQ(ana, ref) << "window from " << wv;
        ASSERT_TRUE(a == b) << "window from " << wv;
    }
    std::mt19937 rng(606);
    for (int round = 0; round < 20000; ++round) {
        const int32_t n = round % 3 == 0 ? static_cast<int32_t>(rng() % 330) : (round % 2 ? 320 : 160);
        std::vector<int16_t> x(static_cast<size_t>(n) + 8), win(static_cast<size_t>(n) + 8);
        for (auto &v : x) v = static_cast<int16_t>(static_cast<int32_t>(rng()) >> (16 + rng() % 16));
        for (auto &v : win) v = static_cast<int16_t>(rng() % 16384);
        const int32_t starts[] = {0, 5, -7, 40000, -40000};
        Stats a{static_cast<int32_t>(rng() % 1000), -static_cast<int32_t>(rng() % 1000), static_cast<int32_t>(rng() % 9),
                starts[rng() % 5], starts[rng() % 5]};
        Stats b = a;
        auto ref = x;
        arch::window_stats_neon(x.data(), win.data(), n, &a.sum, &a.neg_sum, &a.neg_count, &a.hi, &a.lo);
        aurvox::portable::window_pass(ref.data(), win.data(), n, &b.sum, &b.neg_sum, &b.neg_count, &b.hi, &b.lo);
        ASSERT_EQ(x, ref) << "round " << round;  // the words past n untouched too
        ASSERT_TRUE(a == b) << "round " << round << ", n " << n;
    }
}

TEST_F(NeonForms, TimeGainRampSeeded) {
    // Ramps of every slope (running products that wrap), factors that make
    // the products leave 32 bits, frames of both rates with and without the
    // 32-bit output's rest, and odd lengths.
    std::mt19937 rng(4321);
    for (int round = 0; round < 20000; ++round) {
        const int32_t n = round % 4 == 0 ? static_cast<int32_t>(rng() % 170) - 2 : (round % 2 ? 160 : 80);
        const int32_t end = round % 3 == 0 ? aurvox::max32(n, 0) + static_cast<int32_t>(rng() % 170) : aurvox::max32(n, 0);
        std::vector<int32_t> frame(static_cast<size_t>(aurvox::max32(end, 0)) + 4);
        for (auto &v : frame) v = any_word(rng);
        const int32_t prev = rng() % 2 ? static_cast<int32_t>(rng() % 20000) : any_word(rng);
        const int32_t inc = rng() % 2 ? static_cast<int32_t>(rng() % 4001) - 2000 : any_word(rng);
        auto ref = frame;
        const int32_t g = arch::time_gain_neon(frame.data(), n, end, prev, inc);
        const int32_t g_ref = aurvox::arm::gain_ramp_without_neon(ref.data(), n, end, prev, inc);
        ASSERT_EQ(frame, ref) << "round " << round << ", n " << n << ", end " << end;
        ASSERT_EQ(g, g_ref) << "round " << round;
    }
}

TEST_F(NeonForms, LimiterEveryLineSeeded) {
    // Lines of the target levels' range (slope below 1 in Q14, offset -24576
    // .. 0) with their pass ranges found by search, and none (only 0 passes);
    // words near the knee, of every magnitude, and the 16-bit limits.
    std::mt19937 rng(8642);
    for (int round = 0; round < 4000; ++round) {
        const int32_t sigma = static_cast<int32_t>(rng() % 16384), d = -static_cast<int32_t>(rng() % 24577);
        uint32_t below = 0, above = 0;
        if (round % 3 != 0) {
            while (above < 32767 && ((sigma * static_cast<int32_t>(above + 1)) >> 14) - d >= static_cast<int32_t>(above + 1)) ++above;
            while (below < 32768 && ((sigma * -static_cast<int32_t>(below + 1)) >> 14) + d <= -static_cast<int32_t>(below + 1)) ++below;
        }
        const int32_t n = round % 4 == 0 ? static_cast<int32_t>(rng() % 170) : 160;
        std::vector<int32_t> in(static_cast<size_t>(n));
        for (auto &v : in) {
            switch (rng() % 4) {
            case 0: v = any_word(rng); break;
            case 1: v = static_cast<int32_t>(rng() % 131072) - 65536; break;
            default: v = static_cast<int32_t>(rng() % 65536) - 32768;
            }
        }
        std::vector<int16_t> out(static_cast<size_t>(n) + 4, 77), ref(out);
        arch::limit_neon(in.data(), out.data(), n, sigma, d, below, below + above);
        aurvox::arm::limit_samples_without_neon(in.data(), ref.data(), n, sigma, d, below, below + above);
        ASSERT_EQ(out, ref) << "round " << round << ", slope " << sigma << ", offset " << d;
    }
}

TEST_F(NeonForms, OverlapAddSeededEveryLength) {
    // Words of every magnitude (products that wrap, sums that saturate)
    // against the windows' range, halves of both rates and odd ones.
    std::mt19937 rng(777);
    for (int round = 0; round < 20000; ++round) {
        const int32_t f = round % 3 == 0 ? static_cast<int32_t>(1 + rng() % 170) : (round % 2 ? 160 : 80);
        std::vector<int32_t> work(2 * static_cast<size_t>(f) + 4), tail(static_cast<size_t>(f) + 4);
        std::vector<int16_t> w(2 * static_cast<size_t>(f));
        for (auto &v : work) v = any_word(rng);
        for (auto &v : tail) v = any_word(rng);
        for (auto &v : w) v = rng() % 8 ? static_cast<int16_t>(rng() % 16384) : any_factor(rng);
        auto work_ref = work, tail_ref = tail;
        arch::overlap_add_neon(work.data(), w.data(), tail.data(), f);
        aurvox::arm::overlap_add_without_neon(work_ref.data(), w.data(), tail_ref.data(), f);
        ASSERT_EQ(work, work_ref) << "round " << round << ", f " << f;
        ASSERT_EQ(tail, tail_ref) << "round " << round << ", f " << f;
    }
    // Products at the rounding's edges and the 32-bit ends (window word 1,
    // so the product is the word): every residue around each multiple of
    // 2^13 near 0 and next to the ends.
    std::vector<int32_t> edges;
    for (const int64_t at : {int64_t{0}, int64_t{1} << 13, -(int64_t{1} << 13), int64_t{kMax32}, int64_t{kMin32}}) {
        for (int64_t r = -20; r <= 20; ++r) {
            const int64_t v = at + r;
            if (v >= kMin32 && v <= kMax32) edges.push_back(static_cast<int32_t>(v));
        }
    }
    const auto f = static_cast<int32_t>(edges.size());
    std::vector<int32_t> work(2 * edges.size()), tail(edges.size(), 0);
    for (size_t i = 0; i < edges.size(); ++i) work[i] = work[edges.size() + i] = edges[i];
    const std::vector<int16_t> w(2 * edges.size(), 1);
    auto work_ref = work, tail_ref = tail;
    arch::overlap_add_neon(work.data(), w.data(), tail.data(), f);
    aurvox::arm::overlap_add_without_neon(work_ref.data(), w.data(), tail_ref.data(), f);
    ASSERT_EQ(work, work_ref);
    ASSERT_EQ(tail, tail_ref);
}

}  // namespace

#else

TEST(NeonForms, NotBuiltHere) { GTEST_SKIP() << "no NEON forms in this build"; }

#endif
