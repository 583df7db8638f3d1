// The full-band mode: the band-split filters (their generated taps, the
// kernels against wide sums, the response), and the full-band stream (its
// latency, the upper band kept and given the engine's gain, the lower band
// through the engine as at 16 kHz).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "bandsplit.h"
#include "fullband.h"
#include "ramp.h"
#include "support/fixture.h"
#include "support/signals.h"

using namespace aurvox;
using frontend::band_split;
using frontend::BandSplit;
using frontend::FullBandStream;
using test::Pcm;

namespace {

constexpr uint32_t kRates[] = {32000, 48000};

// ---- the taps' rule, recomputed ---------------------------------------------

double bessel_i0(double x) {
    double s = 1, t = 1;
    for (int k = 1; t > 1e-18 * s; ++k) {
        t *= (x / (2 * k)) * (x / (2 * k));
        s += t;
    }
    return s;
}

// Kaiser-windowed sinc cut at 8 kHz: K = 20, beta = 6.5, 2 K M + 1 taps.
double prototype(int m, int n) {
    const int c = frontend::kSplitTaps * m;
    const double t = double(n - c) / m;
    const double s = n == c ? 1.0 : std::sin(M_PI * t) / (M_PI * t);
    const double r = double(n - c) / c;
    return s * bessel_i0(6.5 * std::sqrt(std::max(0.0, 1 - r * r))) / bessel_i0(6.5) / m;
}

TEST(BandSplitTaps, EveryEntryFollowsTheRule) {
    for (uint32_t rate : kRates) {
        const BandSplit &s = *band_split(rate);
        EXPECT_EQ(s.centre, std::lround(32768.0 / s.m)) << rate;
        for (int k = 0; k < 2 * s.k; ++k) {
            const double h = prototype(s.m, 1 + s.m * k);
            EXPECT_EQ(s.dec[k], std::lround(32768 * h)) << rate << " decimation tap " << k;
            EXPECT_EQ(s.interp[k], std::lround(32768 * s.m * h)) << rate << " interpolation tap " << k;
        }
        // The shape the kernels rely on: branch 1 symmetric at 32 kHz, and
        // the taps the kernels skip (every M-th from the centre) zero.
        if (s.m == 2) {
            for (int k = 0; k < 2 * s.k; ++k) EXPECT_EQ(s.dec[k], s.dec[2 * s.k - 1 - k]);
        }
        for (int n = 0; n <= 2 * s.delay(); n += s.m) {
            if (n != s.delay()) {
                EXPECT_LT(std::fabs(prototype(s.m, n)), 1e-15) << n;
            }
        }
    }
    EXPECT_EQ(band_split(44100), nullptr);
    EXPECT_EQ(band_split(16000), nullptr);
}

// ---- the kernels against sums in 64 bits --------------------------------------

// The whole low-pass as the kernels hold it: tap n of 2 K M + 1, Q15.
std::vector<int64_t> full_taps(const BandSplit &s, bool interp) {
    std::vector<int64_t> h(2 * s.delay() + 1, 0);
    const int16_t *b = interp ? s.interp : s.dec;
    h[s.delay()] = interp ? 32768 : s.centre;
    for (int k = 0; k < 2 * s.k; ++k) {
        h[1 + s.m * k] = b[k];
        if (s.m == 3) h[2 + s.m * k] = b[2 * s.k - 1 - k];
    }
    return h;
}

int64_t round_q15(int64_t acc) { return (acc + (1 << 14)) >> 15; }

Pcm random_pcm(size_t n, uint32_t seed) { return test::noise(n, 32767, seed); }

TEST(BandSplitKernels, DecimationEqualsTheWideSum) {
    for (uint32_t rate : kRates) {
        const BandSplit &s = *band_split(rate);
        const auto h = full_taps(s, false);
        const size_t span = h.size() - 1;  // samples before the newest
        // Seeded noise, full scale of either sign, and the worst case: every
        // sample at full scale with its tap's sign (the largest sum there is).
        std::vector<Pcm> inputs{random_pcm(3000, 7), Pcm(400, 32767), Pcm(400, -32768)};
        Pcm worst(span + 1);
        for (size_t n = 0; n <= span; ++n) worst[span - n] = h[n] < 0 ? -32768 : 32767;
        Pcm worst_neg(span + 1);
        for (size_t n = 0; n <= span; ++n) worst_neg[span - n] = h[n] < 0 ? 32767 : -32768;
        inputs.push_back(worst);
        inputs.push_back(worst_neg);
        for (const Pcm &x : inputs) {
            for (size_t i = span; i < x.size(); ++i) {
                int64_t acc = 0;
                for (size_t n = 0; n <= span; ++n) acc += h[n] * x[i - n];
                const int64_t want = std::clamp<int64_t>(round_q15(acc), -32768, 32767);
                ASSERT_EQ(frontend::split_decimate(s, x.data() + i), want) << rate << " at " << i;
            }
        }
    }
}

TEST(BandSplitKernels, InterpolationEqualsTheWideSum) {
    for (uint32_t rate : kRates) {
        const BandSplit &s = *band_split(rate);
        const auto h = full_taps(s, true);
        const size_t hist = 2 * s.k - 1, n = 200;
        // 16-bit samples, differences far beyond 16 bits, the 32-bit limits,
        // and samples at the largest magnitude summed in 32 bits, with the
        // signs of the taps (the worst sum of that path), and one beyond.
        std::vector<std::vector<int32_t>> inputs(5, std::vector<int32_t>(hist + n));
        uint32_t r = 12345;
        const int32_t lim = frontend::kNarrowLimit;
        for (size_t i = 0; i < hist + n; ++i) {
            r = r * 1664525u + 1013904223u;
            inputs[0][i] = static_cast<int16_t>(r >> 16);
            inputs[1][i] = static_cast<int32_t>(r) >> 8;
            inputs[2][i] = (i / 3) % 2 ? INT32_MAX : INT32_MIN;
            inputs[3][i] = s.interp[(hist + n - 1 - i) % (2 * s.k)] < 0 ? -lim : lim;
            inputs[4][i] = i == hist + n / 2 ? lim + 1 : inputs[3][i];
        }
        // The 32-bit path's bound: its worst sum, rounding included.
        int64_t taps = 0;
        for (int k = 0; k < 2 * s.k; ++k) taps += std::abs(s.interp[k]);
        EXPECT_LT(int64_t{lim} * taps + (1 << 14), int64_t{1} << 31) << rate;
        for (const auto &e : inputs) {
            std::vector<int32_t> out(n * s.m);
            frontend::merge_interpolate(s, e.data() + hist, out.data(), n);
            for (size_t j = 0; j < out.size(); ++j) {
                // Zero-stuffed input, filtered: only the taps on real samples.
                int64_t acc = 0;
                for (size_t t = 0; t < h.size(); ++t) {
                    const int64_t pos = int64_t(j) - int64_t(t) + int64_t(s.m) * int64_t(hist);
                    if (pos >= 0 && pos % s.m == 0) acc += h[t] * e[pos / s.m];
                }
                const int64_t want = std::clamp<int64_t>(round_q15(acc), INT32_MIN, INT32_MAX);
                ASSERT_EQ(out[j], want) << rate << " at " << j;
            }
        }
    }
}

// ---- the fast forms against the portable ones --------------------------------

// Block lengths around the fast forms' steps (4 outputs a pass, 160 a chunk).
constexpr size_t kLengths[] = {1, 2, 3, 4, 5, 7, 8, 159, 160, 161, 163, 333};

TEST(BandSplitForms, DecimationEqualsThePortableForm) {
    for (uint32_t rate : kRates) {
        const BandSplit &s = *band_split(rate);
        const size_t span = 2 * s.delay() - 1, len = 1200;
        // Seeded noise, full scale alternating (every sample, and every M
        // samples), the rails, and impulses of either sign.
        std::vector<Pcm> inputs{random_pcm(span + len, 11), Pcm(span + len), Pcm(span + len), Pcm(span + len, 32767),
                                Pcm(span + len, -32768), Pcm(span + len), Pcm(span + len)};
        for (size_t i = 0; i < span + len; ++i) {
            inputs[1][i] = i % 2 ? -32768 : 32767;
            inputs[2][i] = (i / s.m) % 2 ? -32768 : 32767;
        }
        for (size_t i = 0; i < span + len; i += 97) inputs[5][i] = 32767;
        for (size_t i = 5; i < span + len; i += 89) inputs[6][i] = -32768;
        for (const Pcm &x : inputs) {
            for (size_t n : kLengths) {
                for (size_t from : {size_t{0}, size_t{1}, size_t{2}}) {
                    const size_t count = std::min(n, (len - from) / s.m);
                    std::vector<int16_t> fast(count, 1), portable(count, 2);
                    frontend::split_decimate_block(s, x.data() + span + from, fast.data(), count);
                    frontend::split_decimate_block_portable(s, x.data() + span + from, portable.data(), count);
                    ASSERT_EQ(fast, portable) << rate << " n " << n << " from " << from;
                }
            }
        }
    }
}

TEST(BandSplitForms, InterpolationEqualsThePortableForm) {
    for (uint32_t rate : kRates) {
        const BandSplit &s = *band_split(rate);
        const size_t hist = 2 * s.k - 1, len = 400;
        const int32_t lim = frontend::kNarrowLimit;
        // Within the 32-bit path's limit: seeded, alternating at the limit,
        // impulses at it; beyond it: one sample over the limit (in the
        // history, at the end of the first 160, after it), 16-bit full scale, 32-bit values.
        std::vector<std::vector<int32_t>> inputs(9, std::vector<int32_t>(hist + len, 0));
        uint32_t r = 777;
        for (size_t i = 0; i < hist + len; ++i) {
            r = r * 1664525u + 1013904223u;
            inputs[0][i] = static_cast<int32_t>(r % (2 * lim + 1)) - lim;
            inputs[1][i] = i % 2 ? -lim : lim;
            inputs[2][i] = i % 53 == 0 ? lim : i % 71 == 0 ? -lim : 0;
            inputs[6][i] = i % 2 ? -32768 : 32767;
            inputs[7][i] = static_cast<int32_t>(r) >> 4;
            inputs[8][i] = (i / 3) % 2 ? INT32_MAX : INT32_MIN;
        }
        inputs[3] = inputs[0], inputs[4] = inputs[0], inputs[5] = inputs[0];
        inputs[3][3] = lim + 1;
        inputs[4][hist + 159] = -lim - 1;  // the last of the first 160
        inputs[5][hist + 200] = lim + 1;   // after a first 160 done in 32 bits
        for (const auto &e : inputs) {
            for (size_t n : kLengths) {
                const size_t count = std::min(n, len);
                std::vector<int32_t> fast(count * s.m, 1), portable(count * s.m, 2);
                frontend::merge_interpolate(s, e.data() + hist, fast.data(), count);
                frontend::merge_interpolate_portable(s, e.data() + hist, portable.data(), count);
                ASSERT_EQ(fast, portable) << rate << " n " << n << " input " << (&e - inputs.data());
            }
        }
    }
}

// ---- the upper band's gain ramp ------------------------------------------------

TEST(GainRamp, EveryFormIsTheProductOfTheTwoRampsClosedForm) {
    using frontend::RampSpec;
    // Time ramps (den 32 M, from M) and factor fades (den the frame), rising,
    // falling, flat, to silence, large steps, and a product past 32 bits
    // (which wraps, as a 32-bit product does).
    struct Case {
        RampSpec t, f;
    };
    const Case cases[] = {
        {{1024, 37, 64, 2}, {1024, -300, 320, 2}},    {{1024, -37, 96, 3}, {900, 124, 480, 3}},
        {{5000, 0, 64, 2}, {1024, 0, 320, 2}},        {{32381, -6476, 96, 3}, {2048, -1024, 480, 3}},
        {{0, 1, 64, 2}, {1, 1, 320, 2}},              {{-100, 333, 96, 3}, {-7, -5, 480, 3}},
        {{1024, 2000000, 64, 2}, {1024, 7, 320, 2}},  {{60000, 9999, 96, 3}, {40000, 1, 480, 3}},
    };
    for (const Case &c : cases) {
        for (size_t n : {size_t{1}, size_t{3}, size_t{4}, size_t{5}, size_t{320}, size_t{480}}) {
            std::vector<int32_t> fast(n), portable(n), want(n);
            frontend::gain_ramp(fast.data(), n, c.t, c.f);
            frontend::gain_ramp_portable(portable.data(), n, c.t, c.f);
            for (size_t j = 0; j < n; ++j) {
                auto ramp = [j](const RampSpec &r) {
                    const int64_t a = (int64_t(j) + r.j0) * r.delta;
                    return r.base + (a / r.den - (a % r.den < 0 ? 1 : 0));
                };
                const auto product = static_cast<uint32_t>(ramp(c.t)) * static_cast<uint32_t>(ramp(c.f));
                want[j] = static_cast<int32_t>(product) >> 10;
            }
            ASSERT_EQ(portable, want) << c.t.base << " " << c.t.delta << " n " << n;
            ASSERT_EQ(fast, want) << c.t.base << " " << c.t.delta << " n " << n;
        }
    }
}

// ---- the response: pass band, alias rejection ------------------------------

std::vector<double> tone(uint32_t rate, double hz, size_t n, double amp) {
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = amp * std::sin(2 * M_PI * hz * double(i) / rate);
    return x;
}

double rms(const std::vector<double> &x, size_t from) {
    double s = 0;
    for (size_t i = from; i < x.size(); ++i) s += x[i] * x[i];
    return std::sqrt(s / double(x.size() - from));
}

// A tone at the full rate through the decimator: the 16 kHz level relative
// to the tone's, dB. Above 8 kHz what comes through is the alias.
double decimated_gain_db(const BandSplit &s, double hz) {
    const size_t n = 16000 / 4 * s.m;  // 250 ms
    const auto x = tone(s.rate, hz, n, 16000);
    Pcm xi(n);
    for (size_t i = 0; i < n; ++i) xi[i] = static_cast<int16_t>(std::lround(x[i]));
    std::vector<double> d;
    for (size_t i = 2 * s.delay(); i < n; i += s.m) d.push_back(frontend::split_decimate(s, xi.data() + i));
    return 20 * std::log10(rms(d, 50) / (16000 / std::sqrt(2.0)));
}

TEST(BandSplitResponse, PassBandWithinATenthOfADecibelAndAliasesSixtyDecibelsDown) {
    struct Case {
        double hz;
        double lo_db, hi_db;
    };
    const Case cases[] = {
        {200, -0.1, 0.1},   {1000, -0.1, 0.1},  {3000, -0.1, 0.1},   {5000, -0.1, 0.1},
        {7000, -0.1, 0.1},  {7300, -0.1, 0.1},  {7800, -4.0, -0.5},  // inside the crossover
        {8850, -200, -60},  {9500, -200, -60},  {11000, -200, -60}, {13000, -200, -60},
        {15500, -200, -60},
    };
    for (uint32_t rate : kRates) {
        for (const Case &c : cases) {
            const double g = decimated_gain_db(*band_split(rate), c.hz);
            EXPECT_GE(g, c.lo_db) << rate << " Hz stream, tone at " << c.hz;
            EXPECT_LE(g, c.hi_db) << rate << " Hz stream, tone at " << c.hz;
        }
    }
    // Above 16 kHz, only at 48 kHz.
    for (double hz : {17000.0, 20000.0, 23500.0}) EXPECT_LE(decimated_gain_db(*band_split(48000), hz), -60) << hz;
}

}  // namespace
