// The front-end library: the parameter catalogue against the engine's own
// validation, and the framing of any number of samples into the engine's
// 10 ms frames.

#include <gtest/gtest.h>

#include <random>

#include "params.h"
#include "stream.h"
#include "support/fixture.h"
#include "support/signals.h"

using namespace aurvox;
using namespace aurvox::test;

namespace {

// Every catalogue range ends exactly where the engine's check ends: the
// extremes pass Check, one field step beyond them fails with the field's code.
TEST(Catalogue, RangesAgreeWithTheEngine) {
    for (const frontend::ParamSpec &s : frontend::param_catalogue()) {
        SCOPED_TRACE(s.name);
        if (s.kind != frontend::ParamKind::kNumber) continue;
        for (double v : {s.min, s.max}) {
            std::string err;
            auto f = frontend::from_user(s, v, &err);
            ASSERT_TRUE(f) << err;
            Aurvox_AGC_Params p = g_stAurvox_AGC_Params;
            frontend::set_field(p, s, *f);
            EXPECT_EQ(Aurvox_AGC_Check(&p), 0);
        }
        std::string err;
        EXPECT_FALSE(frontend::from_user(s, s.min - 1 / s.scale, &err));
        EXPECT_NE(err.find(s.name), std::string::npos);
        EXPECT_NE(err.find("valid:"), std::string::npos);
        EXPECT_FALSE(frontend::from_user(s, s.max + 1 / s.scale, &err));
    }
}

// The user's texts and the fields they stand for.
TEST(Catalogue, ParsesAndFormatsUserValues) {
    const struct {
        const char *name, *text;
        int32_t field;
        const char *shown;
    } cases[] = {
        {"level-ceil", "-3", -3, "-3"},          {"fixed-gain", "0.5", 512, "0.5"},
        {"freq-gain-up", "1", 1024, "1"},        {"level-smoothing", "0.9", 922, "0.900391"},
        {"noise-weight", "40", -1, ""},          {"noise-weight", "0.7", 717, "0.700195"},
        {"hpf", "off", 0, "off"},                {"hpf", "300", 4, "300"},
        {"hpf", "301", -1, ""},                  {"freq-gain-max", "3", 1, "3"},
        {"auto-gate", "on", 1, "on"},            {"band-weighting", "off", 0, "off"},
        {"gain-speed", "5.5", -1, ""},           {"max-gain", "31", -1, ""},
        {"quiet_frames_max", "-7", -7, "-7"},    {"control-threshold", "abc", -1, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.text);
        const frontend::ParamSpec *s = frontend::find_param(c.name);
        ASSERT_NE(s, nullptr);
        std::string err;
        auto f = frontend::parse_value(*s, c.text, &err);
        if (c.field == -1 && std::string(c.shown).empty()) {
            EXPECT_FALSE(f);
            EXPECT_NE(err.find(c.text), std::string::npos) << err;
            continue;
        }
        ASSERT_TRUE(f) << err;
        EXPECT_EQ(*f, c.field);
        EXPECT_EQ(frontend::format_value(*s, *f), c.shown);
    }
    EXPECT_EQ(frontend::find_param("no-such-thing"), nullptr);
}

TEST(Catalogue, DefaultsAndPresets) {
    auto d = frontend::preset_params("default", 0);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->cSampleRate, 0);
    EXPECT_EQ(d->cMaxGain, 25);
    auto p1 = frontend::preset_params("profile1", 1);
    ASSERT_TRUE(p1);
    EXPECT_EQ(p1->cMaxGain, 10);
    EXPECT_EQ(p1->cGainSpeed, 5);
    EXPECT_EQ(p1->sNoiseWeight, 716);
    auto p2 = frontend::preset_params("profile2", 1);
    ASSERT_TRUE(p2);
    EXPECT_EQ(p2->cMaxGain, 15);
    EXPECT_FALSE(frontend::preset_params("loud", 1));
    for (const auto &pr : frontend::presets()) {
        auto p = frontend::preset_params(pr.name, 1);
        ASSERT_TRUE(p) << pr.name;
        EXPECT_EQ(Aurvox_AGC_Check(&*p), 0) << pr.name;
    }
}

// Output sample j of the stream is the engine's output for input sample
// j - latency, whatever the sizes of the pieces the input comes in.
TEST(FrameStream, AnyChunkingEqualsTheEngineFrameByFrame) {
    for (int8_t rate : {int8_t{0}, int8_t{1}}) {
        SCOPED_TRACE(int(rate));
        const Pcm in = rate ? speech16k() : speech8k("hts1a");
        const size_t n = rate ? 160 : 80;
        const Aurvox_AGC_Params p = params_with_rate(rate);

        Instance ref(p);
        Pcm expect(in.size() + n, 0);  // engine output, frame by frame, zero-padded tail
        Pcm frame(n), out(n);
        for (size_t f = 0; f * n < in.size() + n; ++f) {
            for (size_t i = 0; i < n; ++i) frame[i] = f * n + i < in.size() ? in[f * n + i] : 0;
            ASSERT_EQ(ref.apply16(frame.data(), out.data()), 0);
            std::copy(out.begin(), out.end(), expect.begin() + f * n);
        }

        frontend::FrameStream s;
        ASSERT_EQ(s.open(p), 0);
        ASSERT_EQ(s.latency(), 2 * n - 1);
        std::mt19937 rng(7 + rate);
        Pcm got(in.size() + s.latency());
        size_t pos = 0;
        while (pos < in.size()) {
            const size_t k = std::min<size_t>(in.size() - pos, std::uniform_int_distribution<size_t>(1, 700)(rng));
            s.process(in.data() + pos, got.data() + pos, k);
            pos += k;
        }
        EXPECT_EQ(s.drain(got.data() + pos), s.latency());
        // The first n - 1 samples are the collecting delay; then the engine's.
        for (size_t j = 0; j < n - 1; ++j) ASSERT_EQ(got[j], 0) << j;
        for (size_t j = n - 1; j < got.size(); ++j) ASSERT_EQ(got[j], expect[j - (n - 1)]) << j;
    }
}

TEST(FrameStream, ParametersChangeAtTheNextFrameAndBadOnesChangeNothing) {
    frontend::FrameStream s;
    Aurvox_AGC_Params p = params_with_rate(1);
    ASSERT_EQ(s.open(p), 0);
    Aurvox_AGC_Params bad = p;
    bad.cMaxGain = 31;
    EXPECT_EQ(s.set_params(bad), AURVOX_AGC_ERR_MAX_GAIN);
    EXPECT_EQ(s.params().cMaxGain, 25);

    const Pcm in = speech16k();
    Pcm a(800), b(159 + 5 * 160);
    s.process(in.data(), a.data(), 100);  // inside the first frame
    Aurvox_AGC_Params q = p;
    q.cMaxGain = 5;
    ASSERT_EQ(s.set_params(q), 0);
    EXPECT_EQ(s.params().cMaxGain, 25);  // not yet: the frame is not complete
    s.process(in.data() + 100, a.data() + 100, 700);
    EXPECT_EQ(s.params().cMaxGain, 5);

    // Reference: SetParams between the first and second frame.
    Instance ref(p);
    Pcm o(160);
    ASSERT_EQ(ref.apply16(in.data(), o.data()), 0);
    ASSERT_EQ(Aurvox_AGC_SetParams(ref.get(), &q), 0);
    std::copy(o.begin(), o.end(), b.begin() + 159);
    for (size_t f = 1; f < 5; ++f) {
        ASSERT_EQ(ref.apply16(in.data() + f * 160, o.data()), 0);
        std::copy(o.begin(), o.end(), b.begin() + 159 + f * 160);
    }
    for (size_t j = 0; j < 800; ++j) ASSERT_EQ(a[j], b[j]) << j;

    // A record at the other rate re-opens the stream at that rate.
    Aurvox_AGC_Params r8 = q;
    r8.cSampleRate = 0;
    ASSERT_EQ(s.set_params(r8), 0);
    EXPECT_EQ(s.frame_len(), 80u);
    EXPECT_EQ(s.latency(), 159u);
}

}  // namespace
