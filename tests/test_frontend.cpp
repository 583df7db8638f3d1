// The front-end library: the parameter catalogue against the engine's own
// validation, and the framing of any number of samples into the engine's
// 10 ms frames.

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "params.h"
#include "stream.h"
#include "trace.h"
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

namespace {

// Every change keeps its own frame: a change made before a frame begins is
// in force for that frame, a change made while a frame is collected from
// the frame after it, whatever else changes before either frame begins.
// Each case drives a stream with changes at sample positions and compares
// the instance after every frame with an engine given the expected
// per-frame mode, mute request, control value and maximum gain.
struct Change {
    size_t at;  // samples processed before the change is made
    char what;  // 'm' mode, 'u' mute, 'c' control, 'g' max gain (set_params)
    int32_t value;
};

struct ChangeCase {
    const char *name;
    std::vector<Change> changes;
    uint32_t mode[5];
    int32_t mute[5], control[5], max_gain[5];
};

class RecordStates {
public:
    explicit RecordStates(frontend::FrameStream &s) { s.set_hook(hook, this); }
    std::vector<std::vector<unsigned char>> states;
    std::vector<Pcm> outs;

private:
    static void hook(void *user, const AGC_State &st, const int16_t *, const int16_t *out, size_t n) {
        auto *self = static_cast<RecordStates *>(user);
        const auto *b = reinterpret_cast<const unsigned char *>(&st);
        self->states.emplace_back(b, b + sizeof st);
        self->outs.emplace_back(out, out + n);
    }
};

TEST(FrameStream, EveryChangeKeepsItsOwnFrame) {
    const ChangeCase cases[] = {
        {"bypass at a boundary, mute one partial frame later",
         {{160, 'm', 2}, {210, 'u', 1}},
         {1, 2, 2, 2, 2}, {0, 0, 1, 1, 1}, {32767, 32767, 32767, 32767, 32767}, {25, 25, 25, 25, 25}},
        {"mute and bypass inside one frame, both for the next",
         {{50, 'u', 1}, {100, 'm', 2}},
         {1, 2, 2, 2, 2}, {0, 1, 1, 1, 1}, {32767, 32767, 32767, 32767, 32767}, {25, 25, 25, 25, 25}},
        {"bypass for one frame only",
         {{160, 'm', 2}, {200, 'm', 1}},
         {1, 2, 1, 1, 1}, {0, 0, 0, 0, 0}, {32767, 32767, 32767, 32767, 32767}, {25, 25, 25, 25, 25}},
        {"before the first sample, then inside the first frame",
         {{0, 'm', 4}, {10, 'u', 1}},
         {4, 4, 4, 4, 4}, {0, 1, 1, 1, 1}, {32767, 32767, 32767, 32767, 32767}, {25, 25, 25, 25, 25}},
        {"control value for one frame",
         {{320, 'c', 0}, {330, 'c', 32767}},
         {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}, {32767, 32767, 0, 32767, 32767}, {25, 25, 25, 25, 25}},
        {"two records, one at a boundary and one inside the frame",
         {{160, 'g', 5}, {200, 'g', 12}},
         {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}, {32767, 32767, 32767, 32767, 32767}, {25, 5, 12, 12, 12}},
        {"a record, then mute inside the same frame",
         {{100, 'g', 5}, {150, 'u', 1}},
         {1, 1, 1, 1, 1}, {0, 1, 1, 1, 1}, {32767, 32767, 32767, 32767, 32767}, {25, 5, 5, 5, 5}},
        {"mute at a boundary, a record inside that frame",
         {{320, 'u', 1}, {400, 'g', 5}},
         {1, 1, 1, 1, 1}, {0, 0, 1, 1, 1}, {32767, 32767, 32767, 32767, 32767}, {25, 25, 25, 5, 5}},
    };
    const Pcm in = speech16k();
    const Aurvox_AGC_Params p = params_with_rate(1);
    for (const ChangeCase &c : cases) {
        SCOPED_TRACE(c.name);
        frontend::FrameStream s;
        ASSERT_EQ(s.open(p), 0);
        RecordStates rec(s);
        Pcm out(800);
        size_t pos = 0;
        for (size_t k = 0; k <= c.changes.size(); ++k) {
            const size_t to = k < c.changes.size() ? c.changes[k].at : 800;
            s.process(in.data() + pos, out.data() + pos, to - pos);
            pos = to;
            if (k == c.changes.size()) break;
            const Change &ch = c.changes[k];
            Aurvox_AGC_Params q = s.params();
            switch (ch.what) {
                case 'm': s.set_mode(static_cast<uint32_t>(ch.value)); break;
                case 'u': s.set_mute(ch.value != 0); break;
                case 'c': s.set_control(ch.value); break;
                case 'g':
                    q = p;
                    q.cMaxGain = static_cast<int8_t>(ch.value);
                    ASSERT_EQ(s.set_params(q), 0);
                    break;
            }
        }
        ASSERT_EQ(rec.states.size(), 5u);

        Instance ref(p);
        Pcm o(160);
        for (size_t f = 0; f < 5; ++f) {
            SCOPED_TRACE("frame " + std::to_string(f));
            if (f > 0 && c.max_gain[f] != c.max_gain[f - 1]) {
                Aurvox_AGC_Params q = p;
                q.cMaxGain = static_cast<int8_t>(c.max_gain[f]);
                ASSERT_EQ(Aurvox_AGC_SetParams(ref.get(), &q), 0);
            }
            ASSERT_EQ(Aurvox_AGC_Apply(ref.get(), in.data() + f * 160, nullptr, nullptr, 0, c.mode[f], c.control[f],
                                       c.mute[f], 0, o.data(), nullptr),
                      0);
            EXPECT_EQ(rec.states[f], ref.bytes());
            EXPECT_EQ(rec.outs[f], o);
        }
    }
}

// A record asked for inside a frame and a reset or a flush before that
// frame ran (a discontinuity, a seek): the new stream runs the record
// asked for, from its first frame.
TEST(FrameStream, ARecordAskedForBeforeAResetOrFlushIsKept) {
    for (bool flush : {false, true}) {
        SCOPED_TRACE(flush ? "flush" : "reset");
        frontend::FrameStream s;
        const Aurvox_AGC_Params p = params_with_rate(1);
        ASSERT_EQ(s.open(p), 0);
        const Pcm in = speech16k();
        Pcm out(400);
        s.process(in.data(), out.data(), 100);
        Aurvox_AGC_Params q = p;
        q.cMaxGain = 7;
        ASSERT_EQ(s.set_params(q), 0);
        if (flush) {
            s.flush();
        } else {
            s.reset();
        }
        s.process(in.data(), out.data(), 160);  // the first frame of the new stream
        EXPECT_EQ(s.params().cMaxGain, 7);
        EXPECT_EQ(s.state().cMaxGain, 7);
    }
}

}  // namespace

namespace {

Pcm run(frontend::FrameStream &s, const int16_t *in, size_t n) {
    Pcm out(n);
    s.process(in, out.data(), n);
    return out;
}

// Whatever happened before (a drain, a reset, a change of rate and back),
// a restarted stream gives exactly what a newly opened one gives.
TEST(FrameStream, ARestartedStreamEqualsAFreshOne) {
    const Pcm in = speech16k();
    const Aurvox_AGC_Params p = params_with_rate(1);
    frontend::FrameStream fresh;
    ASSERT_EQ(fresh.open(p), 0);
    const Pcm want = run(fresh, in.data() + 1000, 3000);
    const struct {
        const char *name;
        void (*before)(frontend::FrameStream &, const Pcm &);
    } cases[] = {
        {"drain", [](frontend::FrameStream &s, const Pcm &x) {
             Pcm o(1000);
             s.process(x.data(), o.data(), 777);
             EXPECT_EQ(s.drain(o.data()), s.latency());
         }},
        {"drain, then reset", [](frontend::FrameStream &s, const Pcm &x) {
             Pcm o(1000);
             s.process(x.data(), o.data(), 777);
             s.drain(o.data());
             s.reset();
         }},
        {"reset inside a frame", [](frontend::FrameStream &s, const Pcm &x) {
             Pcm o(1000);
             s.process(x.data(), o.data(), 555);
             s.reset();
         }},
        {"the other rate and back", [](frontend::FrameStream &s, const Pcm &x) {
             Pcm o(1000);
             s.process(x.data(), o.data(), 555);
             Aurvox_AGC_Params q = s.params();
             q.cSampleRate = 0;
             ASSERT_EQ(s.set_params(q), 0);
             s.process(x.data(), o.data(), 333);
             q.cSampleRate = 1;
             ASSERT_EQ(s.set_params(q), 0);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        frontend::FrameStream s;
        ASSERT_EQ(s.open(p), 0);
        c.before(s, in);
        EXPECT_EQ(run(s, in.data() + 1000, 3000), want);
    }
}

// A drain with nothing taken since the stream (re)started owes nothing: no
// frame of zeros is made up.
TEST(FrameStream, AnEmptyDrainGivesNothing) {
    frontend::FrameStream s;
    ASSERT_EQ(s.open(params_with_rate(1)), 0);
    Pcm o(400, 7);
    EXPECT_EQ(s.drain(o.data()), 0u);
    const Pcm in = speech16k();
    s.process(in.data(), o.data(), 10);
    EXPECT_EQ(s.drain(o.data()), 319u);
    EXPECT_EQ(s.drain(o.data()), 0u);
    s.process(in.data(), o.data(), 10);
    s.reset();
    EXPECT_EQ(s.drain(o.data()), 0u);
}

// A flush keeps what the engine learnt but no old audio: silence after it
// comes out as silence, and the gains go on from where they were.
TEST(FrameStream, AFlushKeepsTheGainsButNoOldAudio) {
    const Pcm in = speech16k();
    Aurvox_AGC_Params p = params_with_rate(1);
    p.cHpfMode = 2;  // the filter's memory must not leak through either
    frontend::FrameStream s;
    ASSERT_EQ(s.open(p), 0);
    run(s, in.data(), 16000 + 77);
    const AGC_State before = s.state();
    s.flush();
    EXPECT_EQ(s.state().iTimeGainDb, before.iTimeGainDb);
    EXPECT_EQ(s.state().iFreqGainDb, before.iFreqGainDb);
    EXPECT_EQ(s.state().iNoiseLevel, before.iNoiseLevel);
    const Pcm zeros(2000, 0);
    EXPECT_EQ(run(s, zeros.data(), 2000), zeros);

    // Against a fresh stream, the same speech after the flush starts louder:
    // the gain has not to climb again.
    frontend::FrameStream fresh;
    ASSERT_EQ(fresh.open(p), 0);
    s.flush();
    const Pcm a = run(s, in.data() + 20000, 3200), b = run(fresh, in.data() + 20000, 3200);
    EXPECT_GT(frontend::rms_dbfs(a.data(), a.size()), frontend::rms_dbfs(b.data(), b.size()) + 1);
}

}  // namespace

#include <fstream>
#include <sstream>

namespace {

// The comment beside a field of the parameter record in the public header.
std::string header_comment(const char *field) {
    std::ifstream f(AURVOX_PUBLIC_HEADER);
    const std::string decl = std::string(" ") + field + ";";
    for (std::string line; std::getline(f, line);) {
        const size_t at = line.find(decl), open = line.find("/*"), close = line.rfind("*/");
        if (at != std::string::npos && line.find("int") < at && open != std::string::npos && close > open) {
            return line.substr(open + 2, close - open - 2);
        }
    }
    return "";
}

// The text between the first `from` and the next `to` after it, or "".
std::string between(const std::string &s, const std::string &from, const std::string &to) {
    const size_t a = s.find(from);
    if (a == std::string::npos) return "";
    const size_t b = s.find(to, a + from.size());
    return b == std::string::npos ? "" : s.substr(a + from.size(), b - a - from.size());
}

std::vector<std::string> split(const std::string &s, char sep) {
    std::vector<std::string> out;
    std::stringstream ss(s);
    for (std::string item; std::getline(ss, item, sep);) out.push_back(item);
    return out;
}

// The numbers around the first " .. " of a comment ("... 0 .. 30 ...").
bool header_range(const std::string &comment, long *lo, long *hi) {
    const size_t dots = comment.find(" .. ");
    if (dots == std::string::npos) return false;
    size_t start = comment.rfind(' ', dots - 1);
    start = start == std::string::npos ? 0 : start + 1;
    *lo = std::stol(comment.substr(start, dots - start));
    *hi = std::stol(comment.substr(dots + 4));
    return true;
}

// Each choice's code is the one the public header gives for its value
// (hpf 80 is cHpfMode 1, 120 is 2, ...; freq-gain-max 3 dB is 1): a swap
// in the catalogue would give every user the wrong filter.
TEST(Catalogue, ChoiceCodesAreThePublicHeaders) {
    // How the header writes each list: the text before the values and after
    // them, and the code of the first value.
    const struct {
        const char *name, *before, *after;
        int first;
        const char *off;  // the choice for code 0 when the list starts at 1
    } cases[] = {
        {"hpf", "1..5 = ", " Hz", 1, "off"},
        {"freq-gain-max", "cap ", " dB", 0, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const frontend::ParamSpec *s = frontend::find_param(c.name);
        ASSERT_NE(s, nullptr);
        const std::string comment = header_comment(s->field);
        const std::vector<std::string> values = split(between(comment, c.before, c.after), '/');
        ASSERT_GT(values.size(), 1u) << comment;
        if (c.off) {
            EXPECT_NE(comment.find("0 = off"), std::string::npos) << comment;
        }
        size_t seen = 0;
        for (const frontend::ParamChoice &ch : s->choices) {
            SCOPED_TRACE(ch.text);
            if (c.off && ch.field == 0) {
                EXPECT_STREQ(ch.text, c.off);
                ++seen;
                continue;
            }
            const int k = ch.field - c.first;
            ASSERT_GE(k, 0);
            ASSERT_LT(static_cast<size_t>(k), values.size());
            EXPECT_EQ(ch.text, values[static_cast<size_t>(k)]);
            ++seen;
        }
        EXPECT_EQ(seen, values.size() + (c.off ? 1 : 0));
    }
}

// Each parameter's unit and range as the user reads them, and the range
// the public header gives for its field (in the field's own unit).
TEST(Catalogue, UnitsAndRangesAsShownAndAsTheHeaderGivesThem) {
    const struct {
        const char *name, *unit, *range;
    } cases[] = {
        {"level-ceil", "dBFS", "[-40 .. -1] in dBFS"},
        {"vad-level", "dBFS", "[-65 .. -20] in dBFS"},
        {"max-gain", "dB", "[0 .. 30] in dB"},
        {"min-gain", "dB", "[-40 .. 0] in dB"},
        {"gain-speed", "0.01 dB/frame", "[0 .. 10] in 0.01 dB/frame"},
        {"freq-gain-max", "dB", "0, 3 or 6 dB"},
        {"background-atten", "dB", "[0 .. 10] in dB"},
        {"background-floor", "dBFS", "[-50 .. -15] in dBFS"},
        {"hpf", "Hz", "off, 80, 120, 150, 300 or 500 Hz"},
        {"auto-gate", "", "on or off"},
        {"freq-gain-up", "dB/frame", "[0 .. 1] in dB/frame, in steps of 1/1024 (rounded to the nearest)"},
        {"freq-gain-down", "dB/frame", "[0 .. 3] in dB/frame, in steps of 1/1024 (rounded to the nearest)"},
        {"fixed-gain", "dB", "[-3 .. 3] in dB, in steps of 1/1024 (rounded to the nearest)"},
        {"band-weighting", "", "on or off"},
        {"control-threshold", "", "[0 .. 32767]"},
        {"level-smoothing", "", "[0 .. 1], in steps of 1/1024 (rounded to the nearest)"},
        {"noise-weight", "", "[-32 .. 31.999], in steps of 1/1024 (rounded to the nearest)"},
        {"quiet-frames-max", "frames", "[-32768 .. 32767] in frames"},
        {"rise-hold", "dB", "[0 .. 30] in dB"},
    };
    EXPECT_EQ(std::size(cases), frontend::param_catalogue().size());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const frontend::ParamSpec *s = frontend::find_param(c.name);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->unit, c.unit);
        EXPECT_EQ(frontend::range_text(*s), c.range);
        const std::string comment = header_comment(s->field);
        ASSERT_FALSE(comment.empty()) << s->field;
        if (s->kind != frontend::ParamKind::kNumber || s->status == 0) continue;  // choices above; unchecked
        long lo = 0, hi = 0;
        ASSERT_TRUE(header_range(comment, &lo, &hi)) << comment;
        EXPECT_EQ(lo, std::lround(s->min * s->scale)) << comment;
        EXPECT_EQ(hi, std::lround(s->max * s->scale)) << comment;
        if (s->scale == 1024) {
            EXPECT_NE(comment.find("Q10"), std::string::npos) << comment;
        }
        if (std::string(s->unit) == "dBFS") {
            EXPECT_NE(comment.find("dBFS"), std::string::npos) << comment;
        }
    }
}

}  // namespace

namespace {

// A snapshot brings the stream back to where it was: what follows a restore
// is what followed the save, inside a frame or at its boundary.
TEST(FrameStream, ARestoredSnapshotGoesOnAsTheStreamDid) {
    const Pcm in = speech16k();
    for (size_t at : {size_t{1600}, size_t{1677}}) {
        SCOPED_TRACE(at);
        frontend::FrameStream s;
        ASSERT_EQ(s.open(params_with_rate(1)), 0);
        run(s, in.data(), at);
        auto snap = std::make_unique<frontend::FrameStream::Snapshot>();
        ASSERT_TRUE(s.save(snap.get()));
        const Pcm first = run(s, in.data() + at, 5000);
        run(s, in.data() + 9000, 777);  // something else in between
        s.restore(*snap);
        EXPECT_EQ(run(s, in.data() + at, 5000), first);
    }
}

}  // namespace
