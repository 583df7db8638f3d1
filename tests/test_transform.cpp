// The platform FFT against an exact DFT, and the block-floating-point
// wrappers: shifts, spectrum layout, round trip.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "aurvox_agc_dsp.h"
#include "math/fixed_point.h"
#include "platform/fft_kernels.h"
#include "platform/fft_twiddle.h"

namespace {

using Routine = int32_t (*)(int32_t *, int32_t *, int32_t, int32_t);

struct Spec {
    const char *name;
    Routine fn;
    int n;
    bool inverse;
};
const Spec kRoutines[] = {{"VRT_FFT_4EFQ30", VRT_FFT_4EFQ30, 256, false},
                          {"VRT_FFT_4OFQ30", VRT_FFT_4OFQ30, 512, false},
                          {"VRT_FFT_4EIQ30", VRT_FFT_4EIQ30, 256, true},
                          {"VRT_FFT_4OIQ30", VRT_FFT_4OIQ30, 512, true}};

struct Error {
    double max = 0, rms = 0;
};

// (1/n) sum in[m] e^(-+j 2 pi k m / n), exact in long double, error in LSBs.
Error against_dft(const Spec &s, const std::vector<int32_t> &in) {
    std::vector<int32_t> work(in), out(2 * s.n);
    s.fn(work.data(), out.data(), s.n, 1);
    EXPECT_EQ(work, in) << "input modified";
    const long double sign = s.inverse ? 1.0L : -1.0L;
    const long double pi = 3.14159265358979323846264338327950288L;
    std::vector<long double> cs(s.n), sn(s.n);  // e^(+-j 2 pi j / n), looked up by (k m) mod n
    for (int j = 0; j < s.n; ++j) {
        cs[j] = std::cos(2 * pi * j / s.n);
        sn[j] = sign * std::sin(2 * pi * j / s.n);
    }
    Error e;
    double sq = 0;
    for (int k = 0; k < s.n; ++k) {
        long double re = 0, im = 0;
        for (int m = 0; m < s.n; ++m) {
            const int j = static_cast<int>((int64_t{k} * m) % s.n);
            const long double c = cs[j], sn_ = sn[j];
            re += in[2 * m] * c - in[2 * m + 1] * sn_;
            im += in[2 * m] * sn_ + in[2 * m + 1] * c;
        }
        const double er = std::fabs(static_cast<double>(out[2 * k] - re / s.n));
        const double ei = std::fabs(static_cast<double>(out[2 * k + 1] - im / s.n));
        e.max = std::max(e.max, std::max(er, ei));
        sq += er * er + ei * ei;
    }
    e.rms = std::sqrt(sq / (2.0 * s.n));
    return e;
}

TEST(PlatformFft, WithinOneLsbOfTheExactTransform) {
    for (const Spec &s : kRoutines) {
        const int32_t lim = (1 << (31 - (s.n == 256 ? 8 : 9))) - 1;  // largest allowed magnitude
        std::mt19937 rng(s.n + s.inverse);
        struct Signal { const char *what; std::vector<int32_t> x; };
        std::vector<Signal> signals;
        std::vector<int32_t> x(2 * s.n);
        for (auto &v : x) v = (rng() & 1) ? lim - static_cast<int32_t>(rng() % 64) : -lim + static_cast<int32_t>(rng() % 64);
        signals.push_back({"random at full magnitude", x});
        for (auto &v : x) v = static_cast<int32_t>(rng() % (2u * lim + 1)) - lim;
        signals.push_back({"random", x});
        // Real input (the forward routines' half-size path) and a
        // conjugate-symmetric one (the inverse routines' half-size path).
        for (int m = 0; m < s.n; ++m) {
            x[2 * m] = (rng() & 1) ? lim - static_cast<int32_t>(rng() % 64) : -lim + static_cast<int32_t>(rng() % 64);
            x[2 * m + 1] = 0;
        }
        signals.push_back({"real at full magnitude", x});
        for (int k = 0; k <= s.n / 2; ++k) {
            x[2 * k] = static_cast<int32_t>(rng() % (2u * lim + 1)) - lim;
            x[2 * k + 1] = (k == 0 || k == s.n / 2) ? 0 : static_cast<int32_t>(rng() % (2u * lim + 1)) - lim;
            if (k > 0 && k < s.n / 2) {
                x[2 * (s.n - k)] = x[2 * k];
                x[2 * (s.n - k) + 1] = -x[2 * k + 1];
            }
        }
        signals.push_back({"conjugate-symmetric", x});
        // The same with imaginary DC and Nyquist words: the real half-size
        // path still runs for the inverse, and those words go to the
        // imaginary parts.
        x[1] = lim - 5;
        x[s.n + 1] = -lim / 3;
        signals.push_back({"symmetric, imaginary DC/Nyq", x});
        for (int m = 0; m < s.n; ++m) {
            x[2 * m] = static_cast<int32_t>(lim * 0.7 * std::cos(2 * M_PI * 37 * m / s.n));
            x[2 * m + 1] = 0;
        }
        signals.push_back({"tone", x});
        std::fill(x.begin(), x.end(), 0);
        x[0] = lim;
        signals.push_back({"impulse", x});
        std::fill(x.begin(), x.end(), 0);
        signals.push_back({"silence", x});
        for (const Signal &sig : signals) {
            const Error e = against_dft(s, sig.x);
            EXPECT_LE(e.max, 1.0) << s.name << " " << sig.what;
            EXPECT_LE(e.rms, 0.34) << s.name << " " << sig.what;
            std::printf("%s %-28s max %.3f LSB  rms %.3f LSB\n", s.name, sig.what, e.max, e.rms);
        }
    }
}

TEST(Wrappers, ForwardShiftAndSpectrumLayout) {
    struct Case { int n; int16_t peak; int16_t shift; };
    for (const Case c : {Case{256, 0, -8}, {512, 0, -9}, {256, 32767, 8}, {256, -32768, 7}, {512, 1, 21}}) {
        std::vector<int16_t> frame(c.n, 0);
        frame[0] = c.peak;
        std::vector<int32_t> spec(c.n + 2, 99);
        EXPECT_EQ(AGC_FFTPro(frame.data(), spec.data(), c.n), c.shift) << c.n << " " << c.peak;
        // A single sample at position 0: a flat real spectrum a * 2^s.
        const int64_t flat = c.shift >= 0 ? int64_t{c.peak} << c.shift : c.peak >> -c.shift;
        for (int k = 0; k <= c.n / 2; ++k) {
            EXPECT_NEAR(spec[2 * k], flat, 1 << (c.n == 256 ? 8 : 9)) << k;
            EXPECT_NEAR(spec[2 * k + 1], 0, 1 << (c.n == 256 ? 8 : 9)) << k;
        }
    }
}

TEST(Wrappers, SilenceAndNyquistOnlySpectra) {
    for (int n : {256, 512}) {
        std::vector<int32_t> buf(n + 2, 0);
        buf[n] = 5000;  // Nyquist pair only: it takes no part in the search
        const int l = n == 256 ? 8 : 9;
        EXPECT_EQ(AGC_IFFTPro(buf.data(), n, -3), -3 - l);
        EXPECT_EQ(buf[n], 5000) << "Nyquist words unchanged";
        EXPECT_EQ(buf[n + 1], 0);
    }
}

TEST(Wrappers, RoundTripReturnsTheAnalysisFrame) {
    std::mt19937 rng(3);
    for (int n : {256, 512}) {
        int worst = 0;
        for (int trial = 0; trial < 40; ++trial) {
            std::vector<int16_t> frame(n, 0);
            const int amp = 1 << (rng() % 16);
            for (int i = 0; i < n * 5 / 8; ++i) frame[i] = static_cast<int16_t>(static_cast<int>(rng() % (2 * amp)) - amp);
            std::vector<int32_t> buf(n + 2);
            const int16_t s = AGC_FFTPro(frame.data(), buf.data(), n);
            AGC_IFFTPro(buf.data(), n, s);
            for (int i = 0; i < n; ++i) worst = std::max(worst, std::abs(buf[i] - frame[i]));
        }
        EXPECT_LE(worst, 1) << n;
        std::printf("round trip, n = %d: largest error %d LSB\n", n, worst);
        std::vector<int16_t> zero(n, 0);
        std::vector<int32_t> buf(n + 2, 7);
        AGC_IFFTPro(buf.data(), n, AGC_FFTPro(zero.data(), buf.data(), n));
        for (int i = 0; i < n; ++i) EXPECT_EQ(buf[i], 0);
    }
}

// The butterflies, twiddled and not (asm blocks on ARM), against their
// portable forms, bit for bit: edge values and seeded random ones, every slot
// spacing the stages use, both directions.
TEST(PlatformFft, ButterflyMatchesThePortableForm) {
    using namespace aurvox::fft;
    const int32_t edges[] = {0, 1, -1, 2, -2, 3, 1 << 30, -(1 << 30), 2147483647, -2147483647 - 1, 12345678, -87654321};
    std::mt19937 rng(11);
    auto pick = [&](bool twiddle) {
        if (rng() % 4 == 0) return edges[rng() % (sizeof edges / sizeof edges[0])] >> (twiddle ? 1 : 0);
        const int32_t v = static_cast<int32_t>(rng());
        return twiddle ? v >> 1 : v >> (rng() % 20);  // twiddles |c|, |s| <= 2^30
    };
    for (int i = 0; i < 100000; ++i) {
        const int off = 2 << (2 * (i % 4));  // 2, 8, 32, 128 words
        std::vector<int32_t> a(4 * off), b;
        for (int q = 0; q < 4; ++q) {
            a[q * off] = pick(false);
            a[q * off + 1] = pick(false);
        }
        b = a;
        std::vector<int32_t> c = a, d = a;
        bfly4_plain<false>(a.data(), off);
        bfly4_plain_portable<false>(b.data(), off);
        bfly4_plain<true>(c.data(), off);
        bfly4_plain_portable<true>(d.data(), off);
        ASSERT_EQ(a, b) << "forward, no twiddles, case " << i;
        ASSERT_EQ(c, d) << "inverse, no twiddles, case " << i;
        if (off == 2) {
            // The whole first stage: this butterfly twice over.
            std::vector<int32_t> e = a;
            e.insert(e.end(), a.begin(), a.end());
            std::vector<int32_t> f = e;
            bfly4_plain_stage1<false>(e.data(), e.data() + e.size());
            bfly4_plain_stage1_portable<false>(f.data(), f.data() + f.size());
            ASSERT_EQ(e, f) << "forward first stage, case " << i;
            bfly4_plain_stage1<true>(e.data(), e.data() + e.size());
            bfly4_plain_stage1_portable<true>(f.data(), f.data() + f.size());
            ASSERT_EQ(e, f) << "inverse first stage, case " << i;
            radix2_halve(e.data(), e.data() + e.size());
            radix2_halve_portable(f.data(), f.data() + f.size());
            ASSERT_EQ(e, f) << "radix-2 stage, case " << i;
        }
        const uint16_t pairs[4] = {0, static_cast<uint16_t>(3 * off), static_cast<uint16_t>(off),
                                   static_cast<uint16_t>(2 * off)};
        swap_pairs(a.data(), pairs, pairs + 4);
        swap_pairs_portable(b.data(), pairs, pairs + 4);
        ASSERT_EQ(a, b) << "exchange, case " << i;
    }
    // The twiddled butterflies of a block, every stage length: random slots,
    // a random twiddle table whose rows end where the first cosine is 0.
    for (int i = 0; i < 3000; ++i) {
        const int m = 2 << (i % 7);  // 2 .. 128 points
        std::vector<int32_t> table(6 * m);  // rows k = 1 .. m
        for (int32_t &v : table) v = pick(true);
        for (int k = 1; k < m; ++k) table[6 * (k - 1)] |= 1;  // the rows a stage uses never stop it
        table[6 * (m - 1)] = 0;
        std::vector<int32_t> a(8 * m);
        for (int32_t &v : a) v = pick(false);
        std::vector<int32_t> b = a, c = a, d = a;
        const int32_t *w = table.data();
        switch (m) {
#define RUN_CASE(M)                                   \
    case M:                                           \
        bfly4_tw_run<false, M>(a.data() + 2, w);          \
        bfly4_tw_run_portable<false, M>(b.data() + 2, w); \
        bfly4_tw_run<true, M>(c.data() + 2, w);           \
        bfly4_tw_run_portable<true, M>(d.data() + 2, w);  \
        break;
            RUN_CASE(2) RUN_CASE(4) RUN_CASE(8) RUN_CASE(16) RUN_CASE(32) RUN_CASE(64) RUN_CASE(128)
#undef RUN_CASE
        }
        ASSERT_EQ(a, b) << "forward, " << m << " points, case " << i;
        ASSERT_EQ(c, d) << "inverse, " << m << " points, case " << i;
        const int sh = 4 + static_cast<int>(rng() % 28);
        switch (m) {
#define ROUND_CASE(M)                                          \
    case M:                                                    \
        bfly4_tw_run_round<M>(a.data() + 2, w, sh);            \
        bfly4_tw_run_round_portable<M>(b.data() + 2, w, sh);   \
        break;
            ROUND_CASE(2) ROUND_CASE(4) ROUND_CASE(8) ROUND_CASE(16) ROUND_CASE(32) ROUND_CASE(64) ROUND_CASE(128)
#undef ROUND_CASE
        }
        ASSERT_EQ(a, b) << "inverse with rounding by " << sh << ", " << m << " points, case " << i;
    }
    // Stated: floor((xr c + xi s) / 2^32) = 2^29 for x = c = s = 2^30; -3 / 4 floors to -1.
    EXPECT_EQ(rotate_portable<false>(1 << 30, 1 << 30, 1 << 30, 1 << 30).re, 1 << 29);
    EXPECT_EQ(rotate_portable<false>(1 << 30, 1 << 30, 1 << 30, 1 << 30).im, 0);
    EXPECT_EQ(rotate_portable<true>(-3, 0, 1 << 30, 0).re, -1);
    // One butterfly with every twiddle 1: y = (a0/4 + a1/4 + ...) with the
    // signs of the 4-point DFT, a0 = 8, a1 = 16 (slot 2), a2 = 4 (slot 1), a3 = 0.
    int32_t v[8] = {8, 0, 4, 0, 16, 0, 0, 0};
    const int32_t one[6] = {1 << 30, 0, 1 << 30, 0, 1 << 30, 0};
    bfly4_tw_portable<false>(v, 2, one);
    const int32_t want[8] = {2 + 1 + 4, 0, 2 - 1, -4, 2 + 1 - 4, 0, 2 - 1, 4};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(v[k], want[k]) << k;
}

// The split and fold loops (asm blocks on ARM) against their portable forms:
// random spectra of every magnitude, both twiddle steps, the shifts the
// callers use.
TEST(PlatformFft, SplitAndFoldMatchThePortableForms) {
    using namespace aurvox::fft;
    std::mt19937 rng(12);
    for (int i = 0; i < 4000; ++i) {
        const int n = i % 2 ? 512 : 256;
        std::vector<int32_t> a(n + 2);
        const int down = static_cast<int>(rng() % 32);
        for (auto &v : a) v = static_cast<int32_t>(rng()) >> down;
        std::vector<int32_t> b = a;
        // The wrappers' shifts (0, 8 at 256 points, 9 at 512), and others.
        const int sh = i % 3 == 0 ? 0 : (i % 3 == 1 ? (n == 512 ? 9 : 8) : static_cast<int>(rng() % 12));
        if (n == 512) {
            split_pairs<1>(a.data() + 2, a.data() + n - 2, aurvox::kFftCosQ30 + 1, aurvox::kFftCosQ30 + 127, sh);
            split_pairs_portable<1>(b.data() + 2, b.data() + n - 2, aurvox::kFftCosQ30 + 1, aurvox::kFftCosQ30 + 127, sh);
        } else {
            split_pairs<2>(a.data() + 2, a.data() + n - 2, aurvox::kFftCosQ30 + 2, aurvox::kFftCosQ30 + 126, sh);
            split_pairs_portable<2>(b.data() + 2, b.data() + n - 2, aurvox::kFftCosQ30 + 2, aurvox::kFftCosQ30 + 126, sh);
        }
        ASSERT_EQ(a, b) << "case " << i;
        // The fold on the same words, both shift directions.
        const int fsh = static_cast<int>(rng() % 10);
        b = a;
        if (n == 512) {
            if (i % 4 < 2) {
                fold_pairs<1, true>(a.data() + 2, a.data() + n - 2, aurvox::kFftCosQ30 + 1, aurvox::kFftCosQ30 + 127, fsh);
                fold_pairs_portable<1, true>(b.data() + 2, b.data() + n - 2, aurvox::kFftCosQ30 + 1,
                                             aurvox::kFftCosQ30 + 127, fsh);
            } else {
                fold_pairs<1, false>(a.data() + 2, a.data() + n - 2, aurvox::kFftCosQ30 + 1, aurvox::kFftCosQ30 + 127, fsh);
                fold_pairs_portable<1, false>(b.data() + 2, b.data() + n - 2, aurvox::kFftCosQ30 + 1,
                                              aurvox::kFftCosQ30 + 127, fsh);
            }
        } else {
            if (i % 4 < 2) {
                fold_pairs<2, true>(a.data() + 2, a.data() + n - 2, aurvox::kFftCosQ30 + 2, aurvox::kFftCosQ30 + 126, fsh);
                fold_pairs_portable<2, true>(b.data() + 2, b.data() + n - 2, aurvox::kFftCosQ30 + 2,
                                             aurvox::kFftCosQ30 + 126, fsh);
            } else {
                fold_pairs<2, false>(a.data() + 2, a.data() + n - 2, aurvox::kFftCosQ30 + 2, aurvox::kFftCosQ30 + 126, fsh);
                fold_pairs_portable<2, false>(b.data() + 2, b.data() + n - 2, aurvox::kFftCosQ30 + 2,
                                              aurvox::kFftCosQ30 + 126, fsh);
            }
        }
        ASSERT_EQ(a, b) << "fold, case " << i;
    }
}

// The peak scans (asm blocks on ARM) against their portable forms: sparse
// and dense data of every magnitude with the extreme negatives, both
// alignments of a 16-bit frame; stated results for a few fixtures.
TEST(PlatformFft, MagnitudeScansMatchThePortableForms) {
    using namespace aurvox::fft;
    std::mt19937 rng(13);
    for (int i = 0; i < 4000; ++i) {
        const int n = 16 << (i % 6);  // 16 .. 512
        std::vector<int16_t> s16(n + 1);
        std::vector<int32_t> s32(n);
        const int bits = static_cast<int>(rng() % 32);
        for (int k = 0; k <= n; ++k) {
            const bool on = i % 3 != 0 || rng() % 16 == 0;
            const int32_t v = on ? static_cast<int32_t>(rng()) >> bits : 0;
            s16[k] = static_cast<int16_t>(v >> 16);
            if (k < n) s32[k] = v;
        }
        if (i % 5 == 0) s16[rng() % (n + 1)] = -32768;
        if (i % 5 == 1) s32[rng() % n] = -2147483647 - 1;
        const int a = i % 2;  // a frame one sample off word alignment
        ASSERT_EQ(peak_norm16(s16.data() + a, n), peak_norm16_portable(s16.data() + a, n)) << i;
        ASSERT_EQ(or_magnitudes32(s32.data(), n), or_magnitudes32_portable(s32.data(), n)) << i;
    }
    // norm32 of the largest magnitude: 32768 and 32767 give 15 and 16 (the
    // OR of 16384 and 16383 is not a magnitude but has its top bit), 1 gives
    // 30, silence 0.
    alignas(4) int16_t f[16] = {0, -32768, 5, -6, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(peak_norm16(f, 16), 15);
    f[1] = 32767;
    EXPECT_EQ(peak_norm16(f, 16), 16);
    f[1] = -16384, f[9] = 16383;
    EXPECT_EQ(peak_norm16(f, 16), 16);
    f[1] = f[2] = f[3] = f[9] = 0, f[15] = -1;
    EXPECT_EQ(peak_norm16(f, 16), 30);
    f[6] = f[15] = 0;
    EXPECT_EQ(peak_norm16(f, 16), 0);
    const int32_t g[8] = {-2147483647 - 1, 0, 0, 0, 0, 0, 0, -1};
    EXPECT_EQ(or_magnitudes32(g, 8), 0x80000001u);
    const int32_t h[8] = {-1024, 0, 0, 0, 0, 0, 1023, 0};
    EXPECT_EQ(or_magnitudes32(h, 8), 2047u);
}

// The forward first stage from a frame (asm blocks on ARM) against its
// portable forms: full-scale random frames with -32768, every shift, a short
// offset list and a stated fixture.
TEST(PlatformFft, FrameFirstStageMatchesThePortableForms) {
    using namespace aurvox::fft;
    std::mt19937 rng(14);
    std::vector<uint16_t> offs;
    for (int i = 0; i < 64; ++i) offs.push_back(static_cast<uint16_t>(4 * (rng() % 64)));
    offs.push_back(0x8000);
    for (int i = 0; i < 2000; ++i) {
        std::vector<int16_t> frame(512);
        const int bits = static_cast<int>(rng() % 16);
        for (int16_t &v : frame) v = static_cast<int16_t>(static_cast<int32_t>(rng()) >> (16 + bits));
        if (i % 3 == 0) frame[rng() % 512] = -32768;
        const int e = static_cast<int>(rng() % 32);
        const uint16_t *o = i % 4 == 0 ? offs.data() + 60 : offs.data();  // 4 butterflies, or 64
        std::vector<int32_t> a(512, 7), b(512, 7);
        first_radix4_frame<256>(frame.data(), o, a.data(), e);
        first_radix4_frame_portable<256>(frame.data(), o, b.data(), e);
        ASSERT_EQ(a, b) << "radix 4, shift " << e << ", case " << i;
        first_radix2_frame<256>(frame.data(), o, a.data(), e);
        first_radix2_frame_portable<256>(frame.data(), o, b.data(), e);
        ASSERT_EQ(a, b) << "radix 2, shift " << e << ", case " << i;
    }
    // z_0 = 1 + 2j, z_1 = 3 (byte 256), z_2 = -32768 j, z_3 = 5 - j, times 2^2:
    // y_1 = z_0 - j z_1 - z_2 + j z_3 = 2 + 32772 j.
    std::vector<int16_t> f(512, 0);
    f[0] = 1, f[1] = 2, f[128] = 3, f[257] = -32768, f[384] = 5, f[385] = -1;
    const uint16_t one[2] = {0, 0x8000};
    int32_t y[8];
    first_radix4_frame<256>(f.data(), one, y, 2);
    const int32_t want[8] = {36, -131068, 8, 131088, -28, -131060, 0, 131072};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(y[k], want[k]) << k;
    // Radix 2 on z_0 and z_1, times 4: (z_0 + z_1, z_0 - z_1) = (16 + 8j, -8 + 8j).
    first_radix2_frame<256>(f.data(), one, y, 2);
    const int32_t want2[4] = {16, 8, -8, 8};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(y[k], want2[k]) << k;
}

TEST(PlatformFft, StageTwiddleRule) {
    const long double pi = 3.14159265358979323846264338327950288L;
    for (int m = 2; m <= 128; m *= 2) {
        for (int k = 1; k <= m; ++k) {
            const int32_t *row = aurvox::kFftStageTwiddleQ30 + aurvox::stage_twiddle_row(m) + 6 * (k - 1);
            const int qs[3] = {1, 3, 2};
            for (int t = 0; t < 3; ++t) {
                const long double a = 2 * pi * qs[t] * k / (4 * m);
                EXPECT_EQ(row[2 * t], std::llround(std::ldexp(std::cos(a), 30))) << m << " " << k;
                EXPECT_EQ(row[2 * t + 1], std::llround(std::ldexp(std::sin(a), 30))) << m << " " << k;
            }
            // The ARM stage loops run until a row's first cosine is 0: row m only.
            if (k < m) {
                EXPECT_GT(row[0], 0) << m << " " << k;
            } else {
                EXPECT_EQ(row[0], 0) << m;
            }
        }
    }
    EXPECT_EQ(aurvox::stage_twiddle_row(256), 254 * 6);  // the table's end
}

// The wrappers as first written, on the complex routines: the reference the
// wrappers' in-place form must match word for word.
int16_t plain_fftpro(const int16_t *frame, int32_t *spectrum, int32_t n) {
    using namespace aurvox;
    int32_t m = 0;
    for (int32_t i = 0; i < n; ++i) m = std::max<int32_t>(m, frame[i] < 0 ? -frame[i] : frame[i]);
    const int l = 30 - norm32(n);
    const int s = norm32(m) - l;
    std::vector<int32_t> in(2 * n), out(2 * n);
    for (int32_t i = 0; i < n; ++i) in[2 * i] = s >= 0 ? shl_w(frame[i], s) : asr(frame[i], -s);
    (n == 512 ? VRT_FFT_4OFQ30 : VRT_FFT_4EFQ30)(in.data(), out.data(), n, 1);
    for (int32_t w = 0; w < n + 2; ++w) spectrum[w] = shl_w(out[w], l);
    return static_cast<int16_t>(s);
}

int16_t plain_ifftpro(int32_t *buffer, int32_t n, int16_t shift) {
    using namespace aurvox;
    int32_t m = 0;
    for (int32_t w = 0; w < n; ++w) m = std::max(m, abs_sat(buffer[w]));
    const int l = 30 - norm32(n);
    const int r = norm32(m) - l;
    std::vector<int32_t> in(2 * n), out(2 * n);
    for (int32_t w = 0; w < n + 2; ++w) {
        in[w] = r <= 0 ? asr(buffer[w], -r) : (w < n ? shl_w(buffer[w], r) : shl_sat(buffer[w], r));
    }
    for (int32_t k = 1; k <= (n - 1) / 2; ++k) {
        in[2 * (n - k)] = in[2 * k];
        in[2 * (n - k) + 1] = neg_w(in[2 * k + 1]);
    }
    (n == 512 ? VRT_FFT_4OIQ30 : VRT_FFT_4EIQ30)(in.data(), out.data(), n, 1);
    const int16_t t = wrap16(shift + r);
    for (int32_t i = 0; i < n; ++i) buffer[i] = t >= 0 ? asr(out[2 * i], t) : shl_sat(out[2 * i], -t);
    return t;
}

TEST(Wrappers, SameWordsAsThePlainForm) {
    std::mt19937 rng(2024);
    for (int n : {256, 512}) {
        for (int trial = 0; trial < 3000; ++trial) {
            // Frames: silence, single samples, every magnitude class, full scale with -32768.
            std::vector<int16_t> frame(n, 0);
            const int kind = trial % 5;
            if (kind == 1) {
                frame[rng() % n] = static_cast<int16_t>(static_cast<int>(rng() % 65536) - 32768);
            } else if (kind >= 2) {
                const int bits = static_cast<int>(rng() % 16);
                for (int i = 0; i < (kind == 4 ? n : n * 5 / 8); ++i) {
                    frame[i] = static_cast<int16_t>(static_cast<int32_t>(rng()) >> (16 + bits));
                }
                if (kind == 4) frame[rng() % n] = -32768;
            }
            std::vector<int32_t> a(n + 2, 7), b(n + 2, 7);
            const int16_t sa = AGC_FFTPro(frame.data(), a.data(), n);
            ASSERT_EQ(sa, plain_fftpro(frame.data(), b.data(), n)) << n << " " << trial;
            ASSERT_EQ(a, b) << "forward, n = " << n << ", trial " << trial;

            // Spectra: the forward result with gains as the frequency stage
            // applies them, or arbitrary words; the Nyquist pair and the
            // imaginary DC word anything; shifts of either sign.
            const int mode = trial % 4;
            for (int w = 0; w < n + 2; ++w) {
                if (mode == 0) {
                    a[w] = static_cast<int32_t>((int64_t{a[w]} * static_cast<int>(rng() % 4096)) >> 10);
                } else if (mode >= 2) {
                    a[w] = static_cast<int32_t>(rng()) >> (rng() % 32);
                }
            }
            if (mode == 3) a[rng() % n] = -2147483647 - 1;
            if (trial % 3 == 0) a[n] = static_cast<int32_t>(rng()) >> (rng() % 8);
            if (trial % 7 == 0) a[1] = static_cast<int32_t>(rng());
            a[n + 1] = trial % 2 ? static_cast<int32_t>(rng()) : 0;
            b = a;
            const auto shift = static_cast<int16_t>(static_cast<int>(rng() % 41) - 20);
            const int16_t ta = AGC_IFFTPro(a.data(), n, shift);
            ASSERT_EQ(ta, plain_ifftpro(b.data(), n, shift)) << n << " " << trial;
            ASSERT_EQ(a, b) << "inverse, n = " << n << ", trial " << trial;
        }
    }
}

// A Nyquist word far above the other bins: they set the block shift alone
// (r = 10 for a peak of 4096 at n = 256), so the Nyquist word's shift
// saturates (2^22 * 2^10 > 2^31 - 1), and the transform limits it to 2^27 - 1.
// Then x[m] = (2^22 +- (2^27 - 1)) / 256, rounded, >> 10: 528 for even m,
// -496 for odd m. (Unsaturated the frame would be 16 +- 16384; a wrapping
// shift would give 16 everywhere.)
TEST(Wrappers, NyquistBeyondThePeakSaturates) {
    std::vector<int32_t> buf(258, 0);
    buf[0] = 4096;
    buf[256] = 1 << 22;
    buf[257] = 99;
    EXPECT_EQ(AGC_IFFTPro(buf.data(), 256, 0), 10);
    for (int m = 0; m < 256; ++m) ASSERT_EQ(buf[m], m % 2 ? -496 : 528) << m;
    EXPECT_EQ(buf[256], 1 << 22);
    EXPECT_EQ(buf[257], 99);
}

}  // namespace
