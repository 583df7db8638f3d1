// Real pipelines at 48 kHz: gst-launch-1.0 through aurvoxagc against the
// tool (the same samples, shifted by the element's latency), and playbin
// with audio-filter=aurvoxagc on a 48 kHz file, and on a 44.1 kHz file with
// the documented recipe in front: the band above 8 kHz comes out.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pipeline_files.h"
#include "rate_stream.h"
#include "support/fullband_signals.h"

namespace {

const std::string kWork = AURVOX_GST_TEST_DIR;
using aurvox::test::Pcm;

using aurvox::gsttest::Audio;
using aurvox::gsttest::read_audio;
using aurvox::gsttest::Result;
using aurvox::gsttest::write_wav;

Result run(const std::string &cmd) { return aurvox::gsttest::run(cmd, kWork + "/fullband_stderr.txt"); }

// Quiet speech up to 8 kHz and hiss over the band, 4 s at 48 kHz; the
// 44.1 kHz file by linear interpolation of it (a test signal).
Pcm input(int rate) {
    using namespace aurvox::test::fullband;
    const Pcm x = add(speech_at(48000, 4, -30), aurvox::test::noise(48000 * 4, 300, 6));
    if (rate == 48000) return x;
    Pcm y(static_cast<size_t>(double(x.size()) * rate / 48000));
    for (size_t i = 0; i < y.size(); ++i) {
        const double t = double(i) * 48000 / rate;
        const size_t k = static_cast<size_t>(t);
        const double a = t - double(k);
        y[i] = static_cast<int16_t>(std::lround((1 - a) * x[k] + a * x[std::min(k + 1, x.size() - 1)]));
    }
    return y;
}

// Mean energy per sample above 9.5 kHz: the first difference, twice (a
// plain high-pass, 12 dB per octave), over the second half.
double upper_energy(const Pcm &x) {
    double e = 0;
    for (size_t i = x.size() / 2; i < x.size(); ++i) {
        const double d = double(x[i]) - 2.0 * x[i - 1] + x[i - 2];
        e += d * d;
    }
    return e / double(x.size() / 2);
}

TEST(FullBandPipeline, GstLaunchAt48kHzEqualsTheToolShiftedByTheLatency) {
    const std::string in = kWork + "/fullband_in48.wav", el = kWork + "/fullband_el48.wav",
                      tool = kWork + "/fullband_tool48.wav";
    ASSERT_TRUE(write_wav(in, input(48000), 48000));
    const Result g = run("gst-launch-1.0 -q filesrc location=" + in + " ! wavparse ! aurvoxagc ! wavenc ! filesink location=" + el);
    ASSERT_EQ(g.status, 0) << g.err;
    const Result t = run(std::string(AURVOX_CLI_PATH) + " process " + in + " -o " + tool + " -q");
    ASSERT_EQ(t.status, 0) << t.err;
    const Audio x = read_audio(in), e = read_audio(el), o = read_audio(tool);
    ASSERT_EQ(e.rate, 48000);
    const size_t latency = aurvox::frontend::RateStream::latency_at(48000);
    ASSERT_EQ(e.samples.size(), x.samples.size() + latency);
    ASSERT_EQ(o.samples.size(), x.samples.size());
    EXPECT_TRUE(std::equal(o.samples.begin(), o.samples.end(), e.samples.begin() + static_cast<long>(latency)));
}

// playbin, as a user plays a file: the 48 kHz file with audio-filter=aurvoxagc,
// the 44.1 kHz one with the recipe; either way the band above 8 kHz is there
// and raised with the speech.
TEST(FullBandPipeline, PlaybinWithTheElementAsAudioFilter) {
    struct Case {
        int rate;
        std::string filter;
    };
    const Case cases[] = {{48000, "aurvoxagc"},
                          {44100, "\"audioresample ! aurvoxagc\""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rate);
        const std::string in = kWork + "/fullband_play" + std::to_string(c.rate) + ".wav",
                          out = kWork + "/fullband_played" + std::to_string(c.rate) + ".wav";
        const Pcm x = input(c.rate);
        ASSERT_TRUE(write_wav(in, x, c.rate));
        std::remove(out.c_str());
        const Result r = run("gst-launch-1.0 -q playbin uri=file://" + in + " audio-filter=" + c.filter +
                             " audio-sink=\"wavenc ! filesink location=" + out + "\"");
        ASSERT_EQ(r.status, 0) << r.err;
        const Audio y = read_audio(out);
        EXPECT_EQ(y.rate, 48000);
        ASSERT_GT(y.samples.size(), x.size() * 47 / 50);
        Pcm mono(y.samples.size() / static_cast<size_t>(y.channels));
        for (size_t i = 0; i < mono.size(); ++i) mono[i] = y.samples[i * static_cast<size_t>(y.channels)];
        // The hiss above 8 kHz comes out, raised (through a 16 kHz path it
        // would be 60 dB down).
        EXPECT_GT(10 * std::log10(upper_energy(mono) / upper_energy(x)), 3) << r.err;
    }
}

}  // namespace
