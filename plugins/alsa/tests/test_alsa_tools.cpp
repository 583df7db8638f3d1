// The plugin under alsa-utils: aplay and arecord open it by device name from
// the private test configuration, as a user would. What they write or read
// is compared with the engine run frame by frame on the same input.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "aurvox_agc.h"

namespace fs = std::filesystem;

namespace {

using Pcm = std::vector<int16_t>;

Pcm read_raw(const std::string &path, size_t skip_bytes = 0) {
    std::ifstream f(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (bytes.size() < skip_bytes) return {};
    Pcm x((bytes.size() - skip_bytes) / 2);
    std::memcpy(x.data(), bytes.data() + skip_bytes, x.size() * 2);
    return x;
}

// What the plugin gives for n samples of `in` (zeros after its end): the
// framing's frame less one sample of zeros, then the engine frame by frame.
Pcm reference(const Pcm &in, size_t n, int rate) {
    Aurvox_AGC_Params p = g_stAurvox_AGC_Params;
    p.cSampleRate = rate == 16000 ? 1 : 0;
    p.cLevelCeil = -3;  // the keys of pcm.agc_test and pcm.agc_cap
    p.cMaxGain = 20;
    const size_t frame = rate == 16000 ? 160 : 80;
    std::vector<unsigned char> mem(AURVOX_AGC_INSTANCE_BYTES);
    AGC_State *st = nullptr;
    EXPECT_EQ(Aurvox_AGC_Init(&st, mem.data(), static_cast<uint32_t>(mem.size()), &p), 0);
    Pcm out(n + frame, 0);
    for (size_t pos = 0; frame - 1 + pos < n; pos += frame) {
        int16_t x[160] = {};
        for (size_t i = 0; i < frame && pos + i < in.size(); ++i) x[i] = in[pos + i];
        Aurvox_AGC_Apply(st, x, nullptr, nullptr, 0, AURVOX_AGC_MODE_FULL, 32767, 0, 0, &out[frame - 1 + pos], nullptr);
    }
    out.resize(n);
    return out;
}

// First sample where a and b differ, or -1.
long first_difference(const Pcm &a, const Pcm &b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] != b[i]) return static_cast<long>(i);
    }
    return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

class AlsaTools : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("aurvox_alsa_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string &name) const { return (dir_ / name).string(); }

    // Runs a shell command; its exit status, its standard error in *err.
    int run(const std::string &cmd, std::string *err = nullptr) const {
        const std::string err_path = path("stderr.txt");
        const int status = std::system((cmd + " 2>" + err_path).c_str());
        if (err) {
            std::ifstream f(err_path);
            std::stringstream s;
            s << f.rdbuf();
            *err = s.str();
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path dir_;
};

struct Case {
    int rate;
    int period;
};

const Case kCases[] = {
    {8000, 1},  {8000, 37},  {8000, 80},  {8000, 160},  {8000, 441},  {8000, 1024},
    {16000, 1}, {16000, 37}, {16000, 80}, {16000, 160}, {16000, 441}, {16000, 1024},
};

const char *speech(int rate) { return rate == 16000 ? AURVOX_SPEECH_16K : AURVOX_SPEECH_8K; }

// The AGC's added delay, pushed out at the drain: two frames less a sample.
size_t latency(int rate) { return rate == 16000 ? 319 : 159; }

// aplay pads its last period with silence, which runs through the AGC as
// well, and its drain pushes out what the AGC still holds: the file holds
// the engine's output on the input followed by zeros, at least the
// latency's worth more than the input.
TEST_F(AlsaTools, AplayGivesTheEngineOutputAtEveryPeriodSize) {
    for (const Case &c : kCases) {
        SCOPED_TRACE("aplay at " + std::to_string(c.rate) + " Hz, period " + std::to_string(c.period));
        const std::string out = path("play.raw");
        fs::remove(out);
        // 16 kHz: the WAV file itself; 8 kHz: raw PCM.
        const std::string input = c.rate == 16000 ? std::string(AURVOX_SPEECH_16K_WAV)
                                                  : "-t raw -f S16_LE -r 8000 -c 1 " + std::string(AURVOX_SPEECH_8K);
        std::string err;
        ASSERT_EQ(run("aplay -q -D agc_test:OUT=" + out + " --period-size=" + std::to_string(c.period) + " " + input,
                      &err),
                  0)
            << err;
        const Pcm in = read_raw(speech(c.rate));
        const Pcm got = read_raw(out);
        ASSERT_GE(got.size(), in.size() + latency(c.rate));
        ASSERT_LT(got.size(), in.size() + latency(c.rate) + 4096) << "more padding than a period";
        EXPECT_EQ(first_difference(got, reference(in, got.size(), c.rate)), -1);
    }
}

TEST_F(AlsaTools, ArecordGivesTheEngineOutputAtEveryPeriodSize) {
    for (const Case &c : kCases) {
        SCOPED_TRACE("arecord at " + std::to_string(c.rate) + " Hz, period " + std::to_string(c.period));
        const Pcm in = read_raw(speech(c.rate));
        const std::string out = path("rec.raw");
        std::string err;
        ASSERT_EQ(run("arecord -q -D agc_cap:IN=" + std::string(speech(c.rate)) + " -t raw -f S16_LE -c 1 -r " +
                          std::to_string(c.rate) + " --period-size=" + std::to_string(c.period) + " -s " +
                          std::to_string(in.size()) + " " + out,
                      &err),
                  0)
            << err;
        const Pcm got = read_raw(out);
        ASSERT_EQ(got.size(), in.size());
        EXPECT_EQ(first_difference(got, reference(in, in.size(), c.rate)), -1);
    }
}

// A WAV file with arecord, as the README shows it: the 44-byte header, then
// the samples.
TEST_F(AlsaTools, ArecordWritesAWavFile) {
    const Pcm in = read_raw(AURVOX_SPEECH_16K);
    const std::string out = path("out.wav");
    std::string err;
    ASSERT_EQ(run("arecord -q -D agc_cap:IN=" + std::string(AURVOX_SPEECH_16K) + " -f S16_LE -r 16000 -c 1 -s " +
                      std::to_string(in.size()) + " " + out,
                  &err),
              0)
        << err;
    const Pcm got = read_raw(out, 44);
    ASSERT_EQ(got.size(), in.size());
    EXPECT_EQ(first_difference(got, reference(in, in.size(), 16000)), -1);
}

// What the plugin does not take, as the tools report it.
TEST_F(AlsaTools, RefusalsAreReportedByText) {
    const struct {
        const char *args;
        const char *message;
    } cases[] = {
        {"-D agc_cap:IN=" AURVOX_SPEECH_8K " -f S16_LE -c 2 -r 8000", "Channels count non available"},
        {"-D agc_cap:IN=" AURVOX_SPEECH_8K " -f S32_LE -c 1 -r 8000", "Sample format non available\nAvailable formats:\n- S16_LE"},
        {"-D bad_key -f S16_LE -c 1 -r 8000", "aurvox_agc: unknown key \"level_cel\"; keys: slave, preset, mode"},
        {"-D bad_range -f S16_LE -c 1 -r 8000", "aurvox_agc: max_gain 31: out of range; valid: [0 .. 30] in dB"},
        {"-D bad_string -f S16_LE -c 1 -r 8000",
         "aurvox_agc: max_gain takes a number, not the string \"twenty\"; valid: [0 .. 30] in dB"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        std::string err;
        EXPECT_NE(run(std::string("arecord -q -t raw -s 800 ") + c.args + " " + path("x.raw"), &err), 0);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

// Another rate is not refused but replaced by the nearest the AGC takes (of
// 8, 16, 32 and 48 kHz), as a sound card does, and arecord says so and
// points to plug.
TEST_F(AlsaTools, ArecordWarnsOfTheRateItGets) {
    std::string err;
    EXPECT_EQ(run("arecord -t raw -s 800 -D agc_cap:IN=" AURVOX_SPEECH_8K " -f S16_LE -c 1 -r 44100 " + path("x.raw"),
                  &err),
              0)
        << err;
    EXPECT_NE(err.find("Warning: rate is not accurate (requested = 44100Hz, got = 48000Hz)\n         please, try the "
                       "plug plugin"),
              std::string::npos)
        << err;
}

// Wrapped in plug (pcm.agc_plug: slave rate 16000, S16, mono), any file
// plays: 8000 samples of 44.1 kHz stereo become about 2902 frames at 16 kHz.
TEST_F(AlsaTools, PlugConvertsAnyFormat) {
    const std::string out = path("plug.raw");
    std::string err;
    ASSERT_EQ(run("aplay -q -D agc_plug:OUT=" + out + " -t raw -f S16_LE -r 44100 -c 2 -s 8000 " +
                      std::string(AURVOX_SPEECH_8K),
                  &err),
              0)
        << err;
    const size_t frames = read_raw(out).size();
    EXPECT_GE(frames, 2890u);
    EXPECT_LE(frames, 2902u + 4096u);  // aplay pads its last period
}

}  // namespace
