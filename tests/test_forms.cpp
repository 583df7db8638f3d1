// Every stage step that has architecture forms: the form this build runs
// (form::, as the architecture's map chooses) against the portable form
// (portable::), both compiled here, on the same seeded random and edge
// inputs, bit for bit, outputs and updated state alike. Where the map
// chooses the portable form the two are one function and the test only
// runs it; with AURVOX_PORTABLE it is so everywhere.

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "aurvox_agc_dsp.h"
#include "dsp/features_portable.h"
#include "dsp/freq_gain_portable.h"
#include "dsp/hpf_portable.h"
#include "dsp/overlap_portable.h"
#include "dsp/time_gain_portable.h"
#include "dsp/vad_noise_portable.h"
#include "math/vector_portable.h"
#include "support/fixture.h"

namespace {

#if defined(__arm__) || defined(__mips__)
// The tests divide this by 10 or 20 and multiply it by 10 or 100, so 300 gives 15 rounds at the
// least and 30000 at the most. Keep it at 100 or more: the grouping test takes its sub-window
// count from round % 10 over kRounds / 10 rounds, and below 20 the / 20 loop would run no round
// and still pass.
constexpr int kRounds = 300;  // under the emulator
#else
constexpr int kRounds = 2000;
#endif

// 32-bit values of every magnitude, and now and then a limit.
int32_t any_word(std::mt19937 &rng) {
    switch (rng() % 16) {
        case 0: return 2147483647;
        // Written as a difference because 2147483648 does not fit an int, so negating it would not
        // give an int constant.
        case 1: return -2147483647 - 1;
        case 2: return 0;
        // The cast comes before the shift, so the shift carries the sign down and negative values
        // stay negative. A shift of 0 keeps all 32 bits; a shift of 31 leaves only 0 or -1.
        default: return static_cast<int32_t>(rng()) >> (rng() % 32);
    }
}

// The 16-bit counterpart of any_word, with the same 3 in 16 chance of a limit or zero. The shift
// of 16 to 31 brings the top half or less into range, so the narrowing cast loses nothing.
int16_t any_half(std::mt19937 &rng) {
    switch (rng() % 16) {
        case 0: return 32767;
        case 1: return -32768;
        case 2: return 0;
        default: return static_cast<int16_t>(static_cast<int32_t>(rng()) >> (16 + rng() % 16));
    }
}

// 0..32767 of every magnitude.
int16_t any_level(std::mt19937 &rng, int16_t least) {
    // Fifteen random bits shifted down by 0 to 14: at 14 only 0 or 1 is left, so small levels come
    // up about as often as large ones.
    const auto v = static_cast<int16_t>((rng() & 0x7fffu) >> (rng() % 15));
    // Low draws are raised to the least, not drawn again, so the number of rng calls does not
    // depend on the value. Callers pass 1 or 2 where the field must not be zero here.
    return v < least ? least : v;
}

TEST(Forms, HighPassFilterRuns) {
    std::mt19937 rng(11);
    // An empty run, the shortest runs, and even and odd lengths, so that a form working on several
    // samples at a time also has to get its remainder right.
    for (uint32_t count : {0u, 1u, 2u, 3u, 80u, 159u, 160u}) {
        for (int round = 0; round < kRounds / 10; ++round) {
            std::vector<int16_t> in(count + 1);
            for (auto &x : in) x = any_half(rng);
            const int32_t b0 = any_half(rng), b1 = any_half(rng), b2 = any_half(rng);
            const int32_t a1 = any_half(rng), a2 = any_half(rng);
            const aurvox::HpfMemories start{any_half(rng), any_half(rng), any_word(rng), any_word(rng)};
            // One element more than count, preset to 7 in both: a form that writes one sample too
            // many breaks the comparison, and data() points at real storage even for count 0.
            std::vector<int16_t> want(count + 1, 7), got(count + 1, 7);
            aurvox::HpfMemories mw = start, mg = start;
            aurvox::portable::hpf_run(in.data(), want.data(), count, b0, b1, b2, a1, a2, &mw);
            aurvox::form::hpf_run(in.data(), got.data(), count, b0, b1, b2, a1, a2, &mg);
            ASSERT_EQ(got, want) << "count " << count << " round " << round;
            // The memories carry over to the next run, so a form could give the right samples here
            // and still go wrong one call later. That is why each form starts from its own copy
            // and the end states are compared too.
            ASSERT_EQ(mg.x1, mw.x1);
            ASSERT_EQ(mg.x2, mw.x2);
            ASSERT_EQ(mg.y1, mw.y1);
            ASSERT_EQ(mg.y2, mw.y2);
        }
    }
}

TEST(Forms, BinAmplitudesAndPowerSum) {
    std::mt19937 rng(12);
    for (int32_t n : {0, 1, 2, 129, 257}) {
        for (int round = 0; round < kRounds / 20; ++round) {
            // Two words per bin and one spare pair. The spare holds random words, not zeros, so a
            // form that took it into the sum would be likely to show.
            std::vector<int32_t> spectrum(2 * static_cast<size_t>(n) + 2);
            for (auto &x : spectrum) x = any_word(rng);
            // 0 to 31, which stays below the width of a 32-bit word.
            const int32_t k = static_cast<int32_t>(rng() % 32);
            std::vector<int16_t> want(static_cast<size_t>(n) + 1, 7), got(static_cast<size_t>(n) + 1, 7);
            const int64_t sum_want = aurvox::portable::amplitudes_shr(spectrum.data(), want.data(), n, k);
            const int64_t sum_got = aurvox::form::amplitudes_shr(spectrum.data(), got.data(), n, k);
            ASSERT_EQ(got, want) << "n " << n << " k " << k;
            ASSERT_EQ(sum_got, sum_want) << "n " << n << " k " << k;
        }
    }
}

TEST(Forms, VectorSumAndSymmetricSmoothing) {
    std::mt19937 rng(17);
    // The -1 checks that both forms treat a negative length alike; the others fall on and around
    // multiples of 8, and on longer runs.
    for (int32_t n : {-1, 0, 1, 2, 3, 7, 8, 9, 10, 17, 76, 108, 257}) {
        for (int round = 0; round < kRounds / 10; ++round) {
            // A negative n must be clamped before the cast to size_t, or it would ask for a huge
            // vector. The calls below still get n itself.
            std::vector<int16_t> in(static_cast<size_t>(n < 0 ? 0 : n) + 1);
            for (auto &x : in) x = any_half(rng);
            ASSERT_EQ(aurvox::form::sum16(in.data(), n), aurvox::portable::sum16(in.data(), n)) << "n " << n;
            // Taps with 2 c0 + c1 <= 32767, the band smoothing's among them.
            const auto c0 = static_cast<int16_t>(round == 0 ? 9830 : rng() % 16384);
            // The modulus shrinks as c0 grows but stays at 2 or more: c0 = 16383 leaves c1 as 0 or
            // 1, so 2 c0 + c1 is at most 32767. Round 0 sits exactly on that bound, 2 * 9830 +
            // 13107 = 32767.
            const auto c1 = static_cast<int16_t>(round == 0 ? 13107 : rng() % (32768 - 2 * c0));
            std::vector<int16_t> want(in.size(), 7), got(in.size(), 7);
            aurvox::portable::smooth3_symmetric(in.data(), want.data(), n, c0, c1);
            aurvox::form::smooth3_symmetric(in.data(), got.data(), n, c0, c1);
            ASSERT_EQ(got, want) << "n " << n << " taps " << c0 << " " << c1;
        }
    }
}

TEST(Forms, CorrelationProfileAndSums) {
    std::mt19937 rng(16);
    for (int round = 0; round < 10 * kRounds; ++round) {
        std::array<int16_t, AGC_XCORR_LEN + 8> bands{};
        // Every fourth round draws signed values with the 16-bit limits, the others levels from 0
        // up. The 8 entries after AGC_XCORR_LEN are filled as well.
        for (auto &x : bands) x = round % 4 == 0 ? any_half(rng) : any_level(rng, 0);
        std::array<int16_t, AGC_XCORR_LEN> d_want{}, d_got{}, prev_want{}, prev_got{};
        for (auto &x : prev_want) x = any_half(rng);
        prev_got = prev_want;
        const int32_t sum_want = aurvox::portable::xcorr_profile(bands.data(), d_want.data());
        const int32_t sum_got = aurvox::form::xcorr_profile(bands.data(), d_got.data());
        ASSERT_EQ(d_got, d_want) << "round " << round;
        ASSERT_EQ(sum_got, sum_want) << "round " << round;
        const int16_t mean = any_half(rng);
        int32_t e_want = 0, c_want = 0, e_got = 0, c_got = 0;
        aurvox::portable::xcorr_sums(d_want.data(), mean, prev_want.data(), &e_want, &c_want);
        // Both calls read d_want, already shown equal to d_got, so a failure below points at
        // xcorr_sums alone. Each has its own prev, which is compared afterwards in case the call
        // changed it.
        aurvox::form::xcorr_sums(d_want.data(), mean, prev_got.data(), &e_got, &c_got);
        ASSERT_EQ(e_got, e_want) << "round " << round;
        ASSERT_EQ(c_got, c_want) << "round " << round;
        ASSERT_EQ(prev_got, prev_want) << "round " << round;
    }
}

TEST(Forms, BandSmoothingAndNoiseRatios) {
    std::mt19937 rng(13);
    aurvox::test::Instance a, b;
    for (int32_t bands : {1, 76, 108}) {
        for (int round = 0; round < kRounds / 10; ++round) {
            std::array<int16_t, AGC_BAND_CAPACITY> smooth{}, band{};
            for (int32_t i = 0; i < bands; ++i) {
                a->asBandAmpPrev[i] = any_level(rng, 0);
                a->asBandNoise[i] = any_level(rng, 1);
                a->asBandAmpSmth[i] = any_level(rng, 1);
                smooth[i] = any_level(rng, 0);
                band[i] = any_level(rng, 0);
            }
            // The frame factor's share: the usual range and the rare one above 32000.
            const int32_t af = round % 8 == 0 ? 32000 + static_cast<int32_t>(rng() % 768)
                                              : static_cast<int32_t>(rng() % 32000);
            *b = *a;
            // Each form runs both steps on its own instance, so noise_ratios sees the state its
            // own smooth_bands left. The factor af reaches at most 32000 + 767 = 32767.
            aurvox::portable::smooth_bands(a.get(), smooth.data(), bands, af);
            aurvox::form::smooth_bands(b.get(), smooth.data(), bands, af);
            aurvox::portable::noise_ratios(a.get(), band.data(), bands);
            aurvox::form::noise_ratios(b.get(), band.data(), bands);
            for (int32_t i = 0; i < bands; ++i) {
                ASSERT_EQ(b->asBandAmpSmth[i], a->asBandAmpSmth[i]) << "band " << i << " af " << af;
                ASSERT_EQ(b->asBandAmpPrev[i], a->asBandAmpPrev[i]) << "band " << i;
                ASSERT_EQ(b->asBandNoiseRatio[i], a->asBandNoiseRatio[i]) << "band " << i;
            }
        }
    }
}

TEST(Forms, BandGroupingMinimaFlagsAndNoiseEstimate) {
    // Seeded bins and band records of every level (and now and then of any
    // sign), all band counts' tails, every sub-window count so that the
    // history and the floor are taken too; state and outputs compared.
    std::mt19937 rng(17);
    aurvox::test::Instance a, b;
    for (int32_t bands : {0, 1, 7, 9, 76, 108}) {
        for (int round = 0; round < kRounds / 10; ++round) {
            const int32_t spec_len = round % 2 ? 129 : 257;
            // Longer than the 257 bins in use and zero after them. Grouping works in place, and
            // the whole array is compared, so a write past spec_len shows as well.
            std::array<int16_t, 264> bins{};
            for (int32_t i = 0; i < spec_len; ++i) bins[i] = any_level(rng, 0);
            std::array<int16_t, 264> bins_b = bins;
            aurvox::portable::group_bands(bins.data(), spec_len);
            aurvox::form::group_bands(bins_b.data(), spec_len);
            ASSERT_EQ(bins_b, bins) << "bins " << spec_len;
            const bool wild = round % 4 == 0;
            for (int32_t i = 0; i < bands; ++i) {
                a->asBandAmpSmth[i] = wild ? any_half(rng) : any_level(rng, 1);
                a->asBandMinSub[i] = any_level(rng, 0);
                a->asBandNoiseFloor[i] = wild ? any_half(rng) : any_level(rng, 2);
                a->asBandNoise[i] = wild ? any_half(rng) : any_level(rng, 1);
            }
            // The history is one flat array with AGC_MIN_HIST_SLOTS entries for each band. The
            // index set below is kept under that slot count.
            for (int32_t i = 0; i < bands * AGC_MIN_HIST_SLOTS; ++i) a->asBandMinHist[i] = any_level(rng, 0);
            a->sMinSubCnt = static_cast<int16_t>(round % 10);
            a->sMinHistIdx = static_cast<int16_t>(rng() % AGC_MIN_HIST_SLOTS);
            *b = *a;
            aurvox::portable::track_minimum(a.get(), bands);
            aurvox::form::track_minimum(b.get(), bands);
            // Compares the whole instance, so the counter, the history index and entries beyond
            // the bands in use must agree too, not just the minima.
            ASSERT_EQ(b.bytes(), a.bytes()) << "track_minimum, " << bands << " bands";
            std::array<int8_t, AGC_BAND_CAPACITY> fa{}, fb{};
            std::array<int16_t, AGC_BAND_CAPACITY> smooth{};
            for (int32_t i = 0; i < bands; ++i) smooth[i] = wild ? any_half(rng) : any_level(rng, 0);
            // A multiple of 410 of either sign, from -13434880 to 13434470, well inside 32 bits.
            const int32_t tenth2 = 410 * (static_cast<int32_t>(rng() % 65536) - 32768);
            // Both sums start from the same random word, not from zero, so the forms must also
            // agree on how they use the value passed in.
            int32_t sa = any_word(rng), sb = sa;
            const int32_t ca = aurvox::portable::speech_flags(a->asBandAmpSmth, a->asBandNoiseFloor, a->asBandNoise,
                                                              fa.data(), bands, tenth2, &sa);
            const int32_t cb = aurvox::form::speech_flags(b->asBandAmpSmth, b->asBandNoiseFloor, b->asBandNoise,
                                                          fb.data(), bands, tenth2, &sb);
            ASSERT_EQ(fb, fa) << "speech_flags, " << bands << " bands";
            ASSERT_EQ(cb, ca);
            ASSERT_EQ(sb, sa);
            const int16_t scale = any_half(rng);
            // Works on the floor that track_minimum left and the flags that speech_flags just set,
            // so the three steps are checked as a chain. The estimate lies in the instance, hence
            // the second comparison of all bytes.
            const int32_t pa = aurvox::portable::noise_estimate(a->asBandNoise, a->asBandNoiseFloor, smooth.data(),
                                                                fa.data(), bands, scale);
            const int32_t pb = aurvox::form::noise_estimate(b->asBandNoise, b->asBandNoiseFloor, smooth.data(),
                                                            fb.data(), bands, scale);
            ASSERT_EQ(pb, pa) << "noise_estimate, " << bands << " bands";
            ASSERT_EQ(b.bytes(), a.bytes()) << "noise_estimate, " << bands << " bands";
        }
    }
}

TEST(Forms, FrequencyGainBins) {
    std::mt19937 rng(14);
    // One round covers a single bin of two words, so many more rounds are needed than in the tests
    // that run over arrays.
    for (int round = 0; round < 100 * kRounds; ++round) {
        int32_t want[2] = {any_word(rng), any_word(rng)};
        int32_t got[2] = {want[0], want[1]};
        const int16_t factor = any_half(rng);
        aurvox::portable::apply_q10_bin(want, factor);
        aurvox::form::apply_q10_bin(got, factor);
        ASSERT_EQ(got[0], want[0]) << factor;
        ASSERT_EQ(got[1], want[1]) << factor;
    }
}

TEST(Forms, OverlapAddAndGainRamp) {
    std::mt19937 rng(15);
    for (int32_t f : {1, 2, 80, 81, 160}) {
        for (int round = 0; round < kRounds / 10; ++round) {
            std::vector<int32_t> work(2 * static_cast<size_t>(f)), tail(static_cast<size_t>(f));
            std::vector<int16_t> w(2 * static_cast<size_t>(f));
            for (auto &x : work) x = any_word(rng);
            for (auto &x : tail) x = any_word(rng);
            for (auto &x : w) x = any_half(rng);
            // Copied before the first call, since the portable form may change work and tail in
            // place; the window w is only shared as input.
            auto work_b = work, tail_b = tail;
            aurvox::portable::overlap_add(work.data(), w.data(), tail.data(), f);
            aurvox::form::overlap_add(work_b.data(), w.data(), tail_b.data(), f);
            ASSERT_EQ(work_b, work) << "f " << f;
            ASSERT_EQ(tail_b, tail) << "f " << f;

            // The ramp over the first f words (or fewer), the hold over the rest.
            const int32_t n = round % 4 == 0 ? f - 1 : f, end = round % 2 == 0 ? n : 2 * f;
            // The increment is shifted down by up to 23 bits, the start gain by up to 15, so
            // gentle slopes occur as well as steep ones.
            const int32_t prev = any_word(rng) >> (rng() % 16), inc = any_word(rng) >> (rng() % 24);
            // The ramp's input is the overlap-add result, copied before the portable call scales
            // it. All 2 f words are compared afterwards, so those from end on must match too.
            auto frame_b = work;
            const int32_t gain_want = aurvox::portable::gain_ramp(work.data(), n, end, prev, inc);
            const int32_t gain_got = aurvox::form::gain_ramp(frame_b.data(), n, end, prev, inc);
            ASSERT_EQ(gain_got, gain_want) << "n " << n << " end " << end;
            ASSERT_EQ(frame_b, work) << "n " << n << " end " << end;
        }
    }
}

}  // namespace
