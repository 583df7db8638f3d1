// End-to-end tests of the aurvox-agc tool: the built binary on generated
// files, compared with the library frame by frame, and every error.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "aurvox_agc_dsp.h"
#include "support/fixture.h"
#include "support/signals.h"

#ifndef AURVOX_CLI_PATH
#error "AURVOX_CLI_PATH must name the aurvox-agc binary"
#endif

namespace fs = std::filesystem;
using namespace aurvox::test;

namespace {

class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("aurvox_cli_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string &name) const { return (dir_ / name).string(); }

    void write_wav(const std::string &p, const Pcm &x, int rate, int channels = 1) const {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE *f = sf_open(p.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        sf_writef_short(f, x.data(), static_cast<sf_count_t>(x.size() / static_cast<size_t>(channels)));
        sf_close(f);
    }
    Pcm read_wav(const std::string &p, int *rate = nullptr) const {
        SF_INFO info{};
        SNDFILE *f = sf_open(p.c_str(), SFM_READ, &info);
        EXPECT_NE(f, nullptr) << p;
        if (!f) return {};
        Pcm x(static_cast<size_t>(info.frames));
        sf_readf_short(f, x.data(), info.frames);
        sf_close(f);
        if (rate) *rate = info.samplerate;
        return x;
    }
    // Runs the tool; returns the exit status and fills the standard error text.
    int run(const std::string &args, std::string *err = nullptr) const {
        const std::string errfile = path("stderr.txt");
        const std::string cmd = std::string(AURVOX_CLI_PATH) + " " + args + " >" + path("stdout.txt") + " 2>" + errfile;
        const int rc = std::system(cmd.c_str());
        if (err) {
            std::ifstream f(errfile);
            std::stringstream ss;
            ss << f.rdbuf();
            *err = ss.str();
        }
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    // The library frame by frame, as the tool runs it (delay compensated or not).
    static Pcm reference(const Pcm &x, int8_t rate, bool compensate) {
        Instance agc(rate);
        const size_t f = static_cast<size_t>(agc->sFrameLen);
        const size_t delay = compensate ? f : 0;
        const size_t frames = (x.size() + delay + f - 1) / f;
        Pcm in(frames * f, 0), out(frames * f);
        std::copy(x.begin(), x.end(), in.begin());
        for (size_t b = 0; b < frames; ++b) agc.apply16(&in[b * f], &out[b * f]);
        return Pcm(out.begin() + static_cast<long>(delay), out.begin() + static_cast<long>(delay + x.size()));
    }

    fs::path dir_;
};

TEST_F(Cli, OutputEqualsTheLibraryFrameByFrame) {
    struct Case { int rate; bool compensate; };
    for (const Case c : {Case{8000, true}, {16000, true}, {8000, false}, {16000, false}}) {
        // A length that is not a whole number of frames: padded, then trimmed.
        const Pcm x = concat({scaled(c.rate == 8000 ? speech8k("hts1a") : speech16k(), 2048), noise(1234, 500, 9)});
        write_wav(path("in.wav"), x, c.rate);
        std::string err;
        ASSERT_EQ(run("process " + path("in.wav") + " -o " + path("out.wav") +
                          (c.compensate ? "" : " --no-delay-compensation"), &err), 0) << err;
        const Pcm y = read_wav(path("out.wav"));
        EXPECT_EQ(y.size(), x.size());
        EXPECT_EQ(y, reference(x, c.rate == 16000 ? 1 : 0, c.compensate)) << c.rate << " Hz";
    }
}

TEST_F(Cli, ResampleTraceAndPlot) {
    const Pcm x = scaled(speech16k(), 2048);
    Pcm x48;
    for (int16_t v : x) x48.insert(x48.end(), 3, v);  // crude 48 kHz, fine for a rate test
    write_wav(path("in48.wav"), x48, 48000);
    std::string err;
    ASSERT_EQ(run("process " + path("in48.wav") + " -o " + path("out48.wav") + " --resample --trace " +
                      path("t.csv") + " --plot " + path("p.svg"), &err), 0) << err;
    int rate = 0;
    const Pcm y = read_wav(path("out48.wav"), &rate);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(y.size(), x48.size());
    EXPECT_GT(active_level_dbfs(y, 480), active_level_dbfs(x48, 480) + 10) << "quiet speech raised";
    // One trace row per 10 ms frame of the 16 kHz stream after the header:
    // none for the frame that only flushes the engine's delay.
    std::ifstream t(path("t.csv"));
    std::string line;
    size_t rows = 0;
    std::getline(t, line);
    EXPECT_EQ(line.rfind("time_s,envelope_db,frame_level_db,vad", 0), 0u);
    while (std::getline(t, line)) ++rows;
    EXPECT_EQ(rows, (x.size() + 159) / 160);
    std::ifstream p(path("p.svg"));
    std::stringstream ss;
    ss << p.rdbuf();
    const std::string svg = ss.str();
    EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    EXPECT_NE(svg.find("polyline"), std::string::npos);
}

TEST_F(Cli, ErrorsSayWhatIsWrongAndLeaveNoOutput) {
    write_wav(path("ok.wav"), scaled(speech8k("hts1a"), 4096), 8000);
    write_wav(path("r44.wav"), Pcm(4410, 100), 44100);
    write_wav(path("st.wav"), Pcm(1600, 100), 8000, 2);
    { std::ofstream(path("text.wav")) << "not audio at all"; }
    struct Case { const char *what; std::string args; const char *message; };
    const Case cases[] = {
        {"missing input", "process " + path("none.wav") + " -o " + path("o.wav"), "no such file"},
        {"not audio", "process " + path("text.wav") + " -o " + path("o.wav"), "not an audio file"},
        {"unsupported rate", "process " + path("r44.wav") + " -o " + path("o.wav"), "--resample"},
        {"multichannel", "process " + path("st.wav") + " -o " + path("o.wav"), "--channel N"},
        {"invalid parameter", "process " + path("ok.wav") + " -o " + path("o.wav") + " --max-gain 31",
         "--max-gain 31: out of range; valid: [0 .. 30] in dB"},
        {"unwritable output", "process " + path("ok.wav") + " -o " + path("no/such/dir/o.wav"), "cannot be written"},
        {"output is the input", "process " + path("ok.wav") + " -o " + path("ok.wav"), "the output is the input"},
    };
    const auto before = fs::file_size(path("ok.wav"));
    for (const Case &c : cases) {
        std::string err;
        EXPECT_NE(run(c.args, &err), 0) << c.what;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
        EXPECT_FALSE(fs::exists(path("o.wav"))) << c.what;
        for (const auto &e : fs::directory_iterator(dir_)) {
            EXPECT_EQ(e.path().string().find(".part-"), std::string::npos) << c.what << ": left " << e.path();
        }
    }
    EXPECT_EQ(fs::file_size(path("ok.wav")), before) << "the input is never touched";
    // --channel picks one channel of a multichannel file.
    EXPECT_EQ(run("process " + path("st.wav") + " -o " + path("o.wav") + " --channel 2"), 0);
}

TEST_F(Cli, InfoListsTheDefaults) {
    std::string err;
    ASSERT_EQ(run("info", &err), 0) << err;
    std::ifstream f(path("stdout.txt"));
    std::stringstream ss;
    ss << f.rdbuf();
    EXPECT_NE(ss.str().find("Aurvox Audio V100R003C01 ARM9 AGC DEBUG"), std::string::npos);
    EXPECT_NE(ss.str().find("--level-ceil           -2 dBFS"), std::string::npos);
    EXPECT_NE(ss.str().find("--hpf                  150 Hz"), std::string::npos);
}

}  // namespace
