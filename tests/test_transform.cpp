// The platform FFT against an exact DFT, and the block-floating-point
// wrappers: shifts, spectrum layout, round trip.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "aurvox_agc_dsp.h"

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

TEST(PlatformFft, WithinTwoLsbOfTheExactTransform) {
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
            EXPECT_LE(e.max, 2.0) << s.name << " " << sig.what;
            std::printf("%s %-26s max %.3f LSB  rms %.3f LSB\n", s.name, sig.what, e.max, e.rms);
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
        EXPECT_LE(worst, 2) << n;
        std::printf("round trip, n = %d: largest error %d LSB\n", n, worst);
        std::vector<int16_t> zero(n, 0);
        std::vector<int32_t> buf(n + 2, 7);
        AGC_IFFTPro(buf.data(), n, AGC_FFTPro(zero.data(), buf.data(), n));
        for (int i = 0; i < n; ++i) EXPECT_EQ(buf[i], 0);
    }
}

}  // namespace
