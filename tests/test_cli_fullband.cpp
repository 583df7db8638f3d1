// The tool on 32, 48 and 44.1 kHz files: the full band processed (32 and
// 48 kHz as they are, 44.1 kHz by way of 48 kHz with --resample), the same
// bits as the library's full-band stream, the delay compensated, one trace
// row per 10 ms.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fullband.h"
#include "support/fullband_signals.h"
#include "support/signals.h"

#ifndef AURVOX_CLI_PATH
#error "AURVOX_CLI_PATH must name the aurvox-agc binary"
#endif

namespace fs = std::filesystem;
using namespace aurvox;
using namespace aurvox::test;
using namespace aurvox::test::fullband;

namespace {

class CliFullBand : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("aurvox_clifb_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string &name) const { return (dir_ / name).string(); }

    static void write_wav(const std::string &p, const Pcm &x, int rate) {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE *f = sf_open(p.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        sf_writef_short(f, x.data(), static_cast<sf_count_t>(x.size()));
        sf_close(f);
    }
    static Pcm read_wav(const std::string &p, int *rate) {
        SF_INFO info{};
        SNDFILE *f = sf_open(p.c_str(), SFM_READ, &info);
        EXPECT_NE(f, nullptr) << p;
        if (!f) return {};
        Pcm x(static_cast<size_t>(info.frames));
        sf_readf_short(f, x.data(), info.frames);
        sf_close(f);
        *rate = info.samplerate;
        return x;
    }
    int run(const std::string &args) const {
        const std::string cmd = std::string(AURVOX_CLI_PATH) + " " + args + " > " + path("log.txt") + " 2>&1";
        const int st = std::system(cmd.c_str());
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    std::string log() const {
        std::ifstream f(path("log.txt"));
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

    fs::path dir_;
};

// Quiet speech up to 8 kHz and hiss over the whole band, at `rate`; 44.1 kHz
// from the 48 kHz signal by linear interpolation (a test signal, not a digest).
Pcm test_input(int rate, double seconds) {
    const int base = rate == 44100 ? 48000 : rate;
    const Pcm x = add(speech_at(static_cast<uint32_t>(base), seconds, -30), noise(static_cast<size_t>(base * seconds), 200, 5));
    if (rate == base) return x;
    Pcm y(static_cast<size_t>(double(x.size()) * rate / base));
    for (size_t i = 0; i < y.size(); ++i) {
        const double t = double(i) * base / rate;
        const size_t k = static_cast<size_t>(t);
        const double a = t - double(k);
        y[i] = static_cast<int16_t>(std::lround((1 - a) * x[k] + a * x[std::min(k + 1, x.size() - 1)]));
    }
    return y;
}

// Energy of x in [lo, hi) Hz over windows of 1024 samples (a plain DFT).
double band_energy(const Pcm &x, int rate, double lo, double hi) {
    const size_t n = 1024;
    double e = 0;
    for (size_t w = rate / 2; w + n <= x.size(); w += 8 * n) {
        for (size_t k = static_cast<size_t>(lo * n / rate); k < static_cast<size_t>(hi * n / rate); k += 3) {
            double re = 0, im = 0;
            for (size_t i = 0; i < n; ++i) {
                re += x[w + i] * std::cos(2 * M_PI * double(k * i) / double(n));
                im += x[w + i] * std::sin(2 * M_PI * double(k * i) / double(n));
            }
            e += re * re + im * im;
        }
    }
    return e;
}

// The band above 8 kHz comes out (through the 16 kHz path it would be gone),
// and with the frequency path held at unity, so that the time gain is the
// whole gain, it is raised as the speech below it is. One trace row per 10 ms.
TEST_F(CliFullBand, TheUpperBandIsKeptAndFollowsTheGain) {
    struct Case {
        int rate;
        std::string flags;
        bool unity_freq_path;
    };
    const Case cases[] = {{32000, "", false}, {48000, "", false}, {44100, " --resample", false},
                          {32000, " --freq-gain-max 0 --band-weighting 0", true},
                          {48000, " --freq-gain-max 0 --band-weighting 0", true},
                          {44100, " --resample --freq-gain-max 0 --band-weighting 0", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + c.flags);
        const int rate = c.rate;
        const Pcm x = test_input(rate, 6);
        write_wav(path("in.wav"), x, rate);
        ASSERT_EQ(run("process " + path("in.wav") + " -o " + path("out.wav") + " -q --trace " + path("t.csv") + c.flags), 0)
            << log();
        int out_rate = 0;
        const Pcm y = read_wav(path("out.wav"), &out_rate);
        EXPECT_EQ(out_rate, rate);
        ASSERT_EQ(y.size(), x.size());
        const double top = std::min(rate / 2.0 - 1500, 20000.0);
        const double low_gain = 10 * std::log10(band_energy(y, rate, 300, 7000) / band_energy(x, rate, 300, 7000));
        const double high_gain = 10 * std::log10(band_energy(y, rate, 9500, top) / band_energy(x, rate, 9500, top));
        EXPECT_GT(low_gain, 10) << "quiet speech raised";
        // The hiss above 8 kHz is noise to the engine's highest band, which
        // its noise weighting lowers by up to 20 dB; the time gain raises it.
        EXPECT_GT(high_gain, 0) << "the band above 8 kHz is there";
        if (c.unity_freq_path) {
            EXPECT_NEAR(high_gain, low_gain, 1.5) << "the band above 8 kHz raised alike";
        }
        std::ifstream t(path("t.csv"));
        std::string line;
        size_t rows = 0;
        std::getline(t, line);
        while (std::getline(t, line)) ++rows;
        const size_t frame = static_cast<size_t>(rate == 44100 ? 480 : rate / 100);
        const size_t n = rate == 44100 ? static_cast<size_t>(std::llround(double(x.size()) * 48000 / rate)) : x.size();
        EXPECT_EQ(rows, (n + frame - 1) / frame);
    }
}

// At 32 and 48 kHz the tool's output is the library's full-band stream with
// its latency taken out, bit for bit.
TEST_F(CliFullBand, SameBitsAsTheFullBandStream) {
    for (uint32_t rate : {32000u, 48000u}) {
        const Pcm x = test_input(static_cast<int>(rate), 4);
        write_wav(path("in.wav"), x, static_cast<int>(rate));
        ASSERT_EQ(run("process " + path("in.wav") + " -o " + path("out.wav") + " -q"), 0) << log();
        int out_rate = 0;
        const Pcm y = read_wav(path("out.wav"), &out_rate);
        frontend::FullBandStream s;
        ASSERT_EQ(s.open(rate, g_stAurvox_AGC_Params), AURVOX_AGC_OK);
        Pcm want(x.size() + s.latency());
        s.process(x.data(), want.data(), x.size());
        s.drain(want.data() + x.size());
        want.erase(want.begin(), want.begin() + static_cast<long>(s.latency()));
        EXPECT_EQ(y, want) << rate;
    }
}

// In bypass an impulse comes out where it went in: the split's delay is
// compensated along with the engine's (44.1 kHz within a sample: the
// resampler's own rounding of time).
TEST_F(CliFullBand, TheDelayIsCompensated) {
    for (int rate : {32000, 48000, 44100}) {
        Pcm x(static_cast<size_t>(rate), 0);
        const size_t at = static_cast<size_t>(rate / 3);
        x[at] = 16000;
        write_wav(path("in.wav"), x, rate);
        const std::string extra = rate == 44100 ? " --resample" : "";
        ASSERT_EQ(run("process " + path("in.wav") + " -o " + path("out.wav") + " -q --mode bypass" + extra), 0) << log();
        int out_rate = 0;
        const Pcm y = read_wav(path("out.wav"), &out_rate);
        size_t peak = 0;
        for (size_t i = 0; i < y.size(); ++i) {
            if (std::abs(y[i]) > std::abs(y[peak])) peak = i;
        }
        EXPECT_NEAR(double(peak), double(at), rate == 44100 ? 1 : 0) << rate;
    }
}

}  // namespace
