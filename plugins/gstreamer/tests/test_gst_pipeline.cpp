// Real pipelines: gst-launch-1.0 with filesrc ! wavparse ! aurvoxagc !
// wavenc ! filesink against the aurvox-agc tool on the same file with the
// same settings. The tool compensates the engine's delay and trims to the
// input's length; the element keeps its latency and drains it at the end,
// so its output is the tool's shifted by latency() = 2 frames - 1 samples
// (319 at 16 kHz, 159 at 8 kHz) and that much longer.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pipeline_files.h"
#include "reference.h"

namespace {

const std::string kWork = AURVOX_GST_TEST_DIR;

using aurvox::gsttest::Audio;
using aurvox::gsttest::read_audio;
using aurvox::gsttest::Result;
using aurvox::gsttest::write_wav;

Result run(const std::string &cmd) { return aurvox::gsttest::run(cmd, kWork + "/stderr.txt"); }

struct FileCase {
    int rate;
    const char *element_props, *tool_options;
};

class Pipeline : public ::testing::TestWithParam<FileCase> {};

TEST_P(Pipeline, FileThroughGstLaunchEqualsTheToolShiftedByTheLatency) {
    const FileCase c = GetParam();
    std::string in = "/usr/share/codec2/raw/speech_orig_16k.wav";
    if (c.rate == 8000) {
        in = kWork + "/speech_8k.wav";
        ASSERT_TRUE(write_wav(in, aurvox::gsttest::speech(8000), 8000));
    }
    const std::string tag = std::to_string(c.rate);
    const std::string gst_out = kWork + "/element_" + tag + ".wav", tool_out = kWork + "/tool_" + tag + ".wav";
    std::remove(gst_out.c_str());
    std::remove(tool_out.c_str());

    const Result g = run("gst-launch-1.0 -q filesrc location=" + in + " ! wavparse ! aurvoxagc " + c.element_props +
                         " ! wavenc ! filesink location=" + gst_out);
    ASSERT_EQ(g.status, 0) << g.err;
    const Result t = run(std::string(AURVOX_CLI_PATH) + " process " + in + " -o " + tool_out + " -q " + c.tool_options);
    ASSERT_EQ(t.status, 0) << t.err;

    const Audio x = read_audio(in), el = read_audio(gst_out), tool = read_audio(tool_out);
    ASSERT_EQ(el.rate, c.rate);
    ASSERT_EQ(el.channels, 1);
    const size_t latency = c.rate == 8000 ? 159 : 319;
    ASSERT_EQ(tool.samples.size(), x.samples.size());
    ASSERT_EQ(el.samples.size(), x.samples.size() + latency);
    size_t differ = 0, first = 0;
    for (size_t j = 0; j < tool.samples.size(); ++j) {
        if (el.samples[j + latency] != tool.samples[j] && differ++ == 0) first = j;
    }
    EXPECT_EQ(differ, 0u) << "first at tool sample " << first;
    // And not trivially: the AGC changed the signal.
    EXPECT_NE(tool.samples, x.samples);
}

INSTANTIATE_TEST_SUITE_P(
    Files, Pipeline,
    ::testing::Values(FileCase{16000, "", ""},
                      FileCase{16000, "preset=profile1 max-gain=14 hpf=300 fixed-gain=1.5",
                               "--preset profile1 --max-gain 14 --hpf 300 --fixed-gain 1.5"},
                      FileCase{8000, "level-ceil=-6 background-atten=4 mode=no-voice",
                               "--level-ceil -6 --background-atten 4 --mode no-voice"}),
    [](const auto &i) { return std::to_string(i.param.rate) + "Hz_" + std::to_string(i.index); });

// A file at 44.1 kHz is refused with the hint; with the hint followed, the
// same pipeline runs.
TEST(Pipeline, OtherRatesNeedConvertersAndTheErrorSaysSo) {
    const std::string in = kWork + "/speech_44k.wav";
    std::vector<int16_t> x(44100);
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<int16_t>((i * 37) % 2000 - 1000);
    ASSERT_TRUE(write_wav(in, x, 44100));
    // async=false: a sink that waits to preroll on the EOS that follows a
    // refused format can leave gst-launch-1.0 waiting for ever (seen in
    // about one run in ten with GStreamer 1.22, with any element that
    // refuses the caps, a plain capsfilter included).
    const Result bad = run("gst-launch-1.0 filesrc location=" + in + " ! wavparse ! aurvoxagc ! fakesink async=false");
    EXPECT_NE(bad.status, 0);
    EXPECT_NE(bad.err.find("put 'audioconvert ! audioresample' in front"), std::string::npos) << bad.err;
    const Result good = run("gst-launch-1.0 -q filesrc location=" + in +
                            " ! wavparse ! audioconvert ! audioresample ! aurvoxagc ! fakesink");
    EXPECT_EQ(good.status, 0) << good.err;
}

// playbin puts only audioconvert in front of its audio-filter: a 44.1 kHz
// file with the element alone fails, and the hint (a warning, on
// gst-launch-1.0's standard output) says what to do; with the recipe (a
// resampler in the filter) it plays, at 48 kHz through the AGC (the
// nearest rate it takes: the full band).
TEST(Pipeline, PlaybinWithTheRecipePlaysAndWithoutItGivesTheHint) {
    const std::string in = kWork + "/playbin_44k.wav", out = kWork + "/playbin_out.wav", log = kWork + "/playbin.txt";
    std::vector<int16_t> x(44100);
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<int16_t>((i * 37) % 2000 - 1000);
    ASSERT_TRUE(write_wav(in, x, 44100));
    const std::string uri = "uri=file://" + in;
    // The hint is posted when playsink's thread asks for the caps, which on
    // a loaded machine can come after the source's thread has posted the
    // error; gst-launch-1.0 stops at the error and may not print what comes
    // after it. So a few tries: one that prints the hint is enough.
    bool hinted = false;
    std::string seen;
    for (int attempt = 0; attempt < 5 && !hinted; ++attempt) {
        const Result bad = run("gst-launch-1.0 playbin " + uri + " audio-filter=aurvoxagc audio-sink=fakesink >" + log);
        EXPECT_NE(bad.status, 0);
        std::ifstream f(log);
        std::stringstream ss;
        ss << f.rdbuf();
        seen = ss.str() + bad.err;
        hinted = seen.find("audio-filter=\"audioresample ! aurvoxagc\"") != std::string::npos;
    }
    EXPECT_TRUE(hinted) << seen;
    std::remove(out.c_str());
    const Result good = run("gst-launch-1.0 -q playbin " + uri +
                            " audio-filter=\"audioresample ! aurvoxagc\" audio-sink=\"wavenc ! filesink location=" + out +
                            "\"");
    ASSERT_EQ(good.status, 0) << good.err;
    const Audio a = read_audio(out);
    EXPECT_EQ(a.rate, 48000);
    EXPECT_EQ(a.channels, 1);
    // One second at 48 kHz, give or take the resampler's rounding, and the
    // element's latency (the band split's included) pushed out at the end.
    EXPECT_NEAR(static_cast<double>(a.samples.size()), 48000 + 1077, 12);
}

// gst-inspect-1.0 reads as documentation: every parameter with its unit.
TEST(Pipeline, InspectShowsEveryPropertyWithItsUnit) {
    const std::string out = kWork + "/inspect.txt";
    const Result r = run("gst-inspect-1.0 aurvoxagc >" + out);
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream f(out);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string text = ss.str();
    for (const char *want : {"level-ceil", "in dBFS, default -2", "max-gain", "[0 .. 30] in dB, default 25",
                             "hpf", "off, 80, 120, 150, 300 or 500 Hz, default 150", "fixed-gain",
                             "in steps of 1/1024", "preset", "profile1", "mode", "no-voice", "mute",
                             "post-messages", "interval", "rate: { (int)8000, (int)16000, (int)32000, (int)48000 }"}) {
        EXPECT_NE(text.find(want), std::string::npos) << want;
    }
}

}  // namespace
