// The aurvoxagc element under GstHarness: real speech in buffers of any
// size against the engine run frame by frame, negotiation, properties,
// mid-stream changes, FLUSH, DISCONT, EOS, the latency answer and the bus
// messages. The element is registered in-process (as an application linking
// it would), so no plugin scanning is involved.

#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "aurvoxagc.h"
#include "reference.h"
#include "stream.h"

using namespace aurvox::gsttest;

namespace {

const char *caps_for(int rate) {
    return rate == 8000 ? "audio/x-raw, format=S16LE, channels=1, rate=8000, layout=interleaved"
                        : "audio/x-raw, format=S16LE, channels=1, rate=16000, layout=interleaved";
}

// GLib warnings (a refused property value) counted instead of printed.
std::atomic<int> g_warnings{0};
// Text of the latest counted warning or critical, kept so that a test can check what was said as
// well as how often.
std::string g_last_warning;

// GLib hands a structured log entry over as key and value fields, and the readable text is the one
// keyed MESSAGE. Warnings and criticals are counted and reported as handled, which keeps them off
// the console; other levels go on to GLib's default writer.
GLogWriterOutput count_warnings(GLogLevelFlags level, const GLogField *fields, gsize n, gpointer) {
    if (level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL)) {
        for (gsize i = 0; i < n; ++i) {
            if (std::string(fields[i].key) == "MESSAGE") g_last_warning = static_cast<const char *>(fields[i].value);
        }
        ++g_warnings;
        return G_LOG_WRITER_HANDLED;
    }
    return g_log_writer_default(level, fields, n, nullptr);
}

// Metadata of one buffer, copied out because the buffer itself is given away or released. Element
// uses it for its inputs as well as its outputs, so the two lists can be compared index by index.
struct OutBuffer {
    GstClockTime pts, duration;
    guint64 offset, offset_end;
    size_t samples;
};

// One element between a harness source and sink, fed a mono stream with
// timestamps and sample offsets that follow the samples pushed.
class Element {
public:
    // The bus is attached before the caps are set, so that an error posted during negotiation is
    // kept for error_text to find.
    explicit Element(int rate) : rate_(rate) {
        h_ = gst_harness_new("aurvoxagc");
        bus_ = gst_bus_new();
        gst_element_set_bus(h_->element, bus_);
        gst_harness_set_src_caps_str(h_, caps_for(rate));
    }
    // The element is reached through the harness, so the bus is detached before the teardown. The
    // unref gives back the reference from gst_bus_new; the element holds one of its own while the
    // bus is set.
    ~Element() {
        gst_element_set_bus(h_->element, nullptr);
        gst_object_unref(bus_);
        gst_harness_teardown(h_);
    }
    // The destructor releases the harness and the bus, so a copy would release both a second time.
    Element(const Element &) = delete;
    Element &operator=(const Element &) = delete;

    GstElement *element() { return h_->element; }
    GstHarness *harness() { return h_; }
    int rate() const { return rate_; }

    GstFlowReturn push(const int16_t *x, size_t n, bool discont = false) {
        GstBuffer *b = gst_buffer_new_memdup(x, n * sizeof(int16_t));
        GST_BUFFER_PTS(b) = base_ + ns(pushed_);
        GST_BUFFER_DURATION(b) = ns(pushed_ + n) - ns(pushed_);
        GST_BUFFER_OFFSET(b) = pushed_;
        GST_BUFFER_OFFSET_END(b) = pushed_ + n;
        if (discont) GST_BUFFER_FLAG_SET(b, GST_BUFFER_FLAG_DISCONT);
        pushed_ += n;
        in_.push_back({GST_BUFFER_PTS(b), GST_BUFFER_DURATION(b), GST_BUFFER_OFFSET(b), GST_BUFFER_OFFSET_END(b), n});
        const GstFlowReturn r = gst_harness_push(h_, b);
        collect();
        return r;
    }
    void push(const std::vector<int16_t> &x, size_t from, size_t to) { push(x.data() + from, to - from); }

    // Pushes x in buffers of random sizes: single samples, around a frame,
    // and up to two seconds.
    void push_random(const std::vector<int16_t> &x, uint32_t seed) {
        std::mt19937 rng(seed);
        size_t i = 0;
        while (i < x.size()) {
            // Picks an upper bound first and then a size from 1 to that bound, so tiny and huge
            // buffers both occur often. One even draw up to two seconds would hardly ever give a
            // buffer shorter than a frame. The fixed seed makes a failing sequence repeatable.
            const size_t cap = std::array<size_t, 4>{3, 400, 4000, size_t(2 * rate_)}[rng() % 4];
            const size_t n = std::min(x.size() - i, 1 + rng() % cap);
            // A fatal assertion returns from this helper only, so after a failed push the calling
            // test carries on with the output gathered up to then.
            ASSERT_EQ(push(&x[i], n), GST_FLOW_OK);
            i += n;
        }
    }

    void event(GstEvent *e) {
        gst_harness_push_event(h_, e);
        collect();
    }
    void eos() { event(gst_event_new_eos()); }
    // Caps at another rate; the timestamps start again at 0, or run on.
    void set_rate(int rate, bool time_runs_on = false) {
        base_ = time_runs_on ? base_ + ns(pushed_) : 0;
        rate_ = rate;
        pushed_ = 0;
        gst_harness_set_src_caps_str(h_, caps_for(rate));
        collect();
    }

    const std::vector<int16_t> &out() const { return out_; }
    const std::vector<OutBuffer> &out_buffers() const { return out_buffers_; }
    const std::vector<OutBuffer> &in_buffers() const { return in_; }
    GstBus *bus() { return bus_; }
    // Converts a sample position at the current rate to nanoseconds, rounded to nearest: 159
    // samples at 8 kHz give 19875000.
    GstClockTime ns(uint64_t samples) const { return gst_util_uint64_scale_int_round(samples, GST_SECOND, rate_); }

    // Takes what the element has pushed so far.
    void collect() {
        // try_pull returns null when nothing is queued, so the loop ends without waiting. Samples
        // and metadata are copied before the buffer is unmapped and released, and appended in
        // arrival order.
        while (GstBuffer *b = gst_harness_try_pull(h_)) {
            GstMapInfo m;
            gst_buffer_map(b, &m, GST_MAP_READ);
            const auto *s = reinterpret_cast<const int16_t *>(m.data);
            out_.insert(out_.end(), s, s + m.size / 2);
            out_buffers_.push_back({GST_BUFFER_PTS(b), GST_BUFFER_DURATION(b), GST_BUFFER_OFFSET(b),
                                    GST_BUFFER_OFFSET_END(b), m.size / 2});
            gst_buffer_unmap(b, &m);
            gst_buffer_unref(b);
        }
    }

private:
    GstHarness *h_;
    GstBus *bus_;
    int rate_;
    uint64_t pushed_ = 0;
    GstClockTime base_ = 0;
    // Grows for the whole life of the object. Tests that restart the stream note its size first
    // and compare what follows.
    std::vector<int16_t> out_;
    std::vector<OutBuffer> out_buffers_, in_;
};

// Index of the first sample where a and b differ, or -1.
long first_difference(const std::vector<int16_t> &a, const std::vector<int16_t> &b) {
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] != b[i]) return static_cast<long>(i);
    }
    return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

// A macro, so that a failure is reported at the line of the calling test. Both arguments are
// evaluated more than once, so they must give the same value each time; with
// expected_element_output as an argument, the reference engine runs again for each use.
#define EXPECT_SAME_SAMPLES(a, b)                                                                  \
    do {                                                                                           \
        EXPECT_EQ((a).size(), (b).size());                                                         \
        EXPECT_EQ(first_difference((a), (b)), -1) << "first differing sample (of " << (b).size() << ")"; \
    } while (0)

// ---- stream --------------------------------------------------------------------

struct StreamCase {
    int rate;
    // Seeds the buffer sizes only; the speech is the same for a given rate.
    uint32_t seed;
};

class Stream : public ::testing::TestWithParam<StreamCase> {};

// Random buffer sizes, real speech: equal to the engine frame by frame, the
// tail drained at EOS; every output buffer carries its input's timestamps
// and offsets, and the drained one continues them.
TEST_P(Stream, MatchesEngineFrameByFrame) {
    const StreamCase c = GetParam();
    const std::vector<int16_t> x = speech(c.rate);
    // Stops the test from passing on an empty or very short recording; at least a second of speech
    // is required.
    ASSERT_GT(x.size(), size_t(c.rate));
    Element e(c.rate);
    e.push_random(x, c.seed);
    e.eos();
    // Two frames less one sample: 2 * 80 - 1 = 159 and 2 * 160 - 1 = 319.
    const size_t latency = c.rate == 8000 ? 159 : 319;
    EXPECT_SAME_SAMPLES(e.out(), expected_element_output(x, defaults_at(c.rate)));

    const auto &in = e.in_buffers();
    const auto &out = e.out_buffers();
    // One output per input plus the drained tail. Equal sizes are required before the loop, which
    // indexes both lists with the same i.
    ASSERT_EQ(out.size(), in.size() + 1);
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(out[i].pts, in[i].pts) << i;
        ASSERT_EQ(out[i].duration, in[i].duration) << i;
        ASSERT_EQ(out[i].offset, in[i].offset) << i;
        ASSERT_EQ(out[i].offset_end, in[i].offset_end) << i;
        ASSERT_EQ(out[i].samples, in[i].samples) << i;
    }
    const OutBuffer &tail = out.back();
    EXPECT_EQ(tail.samples, latency);
    // The tail starts where the input ended and runs on past it by the latency, so its times and
    // offsets follow from the sample count alone.
    EXPECT_EQ(tail.pts, e.ns(x.size()));
    EXPECT_EQ(tail.duration, e.ns(x.size() + latency) - e.ns(x.size()));
    EXPECT_EQ(tail.offset, x.size());
    EXPECT_EQ(tail.offset_end, x.size() + latency);
}

INSTANTIATE_TEST_SUITE_P(BothRates, Stream,
                         ::testing::Values(StreamCase{8000, 1}, StreamCase{8000, 2}, StreamCase{16000, 3},
                                           StreamCase{16000, 4}),
                         [](const auto &i) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names; the first case becomes 8000Hz_seed1.
                             return std::to_string(i.param.rate) + "Hz_seed" + std::to_string(i.param.seed);
                         });

// One-sample buffers: the element still hands whole frames to the engine.
TEST(Buffers, OneSampleAtATime) {
    const std::vector<int16_t> all = speech(8000);
    // 4000 samples are exactly 50 frames of 80, so a frame is completed by every 80th push and the
    // last push completes one.
    const std::vector<int16_t> x(all.begin(), all.begin() + 4000);
    Element e(8000);
    for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(e.push(&x[i], 1), GST_FLOW_OK);
    e.eos();
    EXPECT_SAME_SAMPLES(e.out(), expected_element_output(x, defaults_at(8000)));
}

// Buffers whose samples start at odd addresses (memory wrapped at an odd
// offset), every other one: the same output as aligned ones.
TEST(Buffers, OddAddresses) {
    const std::vector<int16_t> all = speech(16000);
    const std::vector<int16_t> x(all.begin(), all.begin() + 16000);
    Element e(16000);
    size_t i = 0, k = 0;
    for (; i < x.size(); ++k) {
        // 333 is no multiple of the 160-sample frame, so frames straddle buffer borders and can
        // mix samples from an aligned buffer and an odd one. The last buffer holds the remaining
        // 16 samples.
        const size_t n = std::min<size_t>(x.size() - i, 333);
        if (k % 2 == 0) {
            ASSERT_EQ(e.push(&x[i], n), GST_FLOW_OK);
        } else {
            // g_malloc returns aligned memory, so one byte further on is an odd address. The extra
            // byte in the allocation makes room for that shift.
            auto *bytes = static_cast<guint8 *>(g_malloc(2 * n + 1));
            std::memcpy(bytes + 1, &x[i], 2 * n);
            // The wrapped region is 2 * n + 1 bytes long, with the data at offset 1. The
            // allocation's start is passed as the user data, because g_free must get that pointer
            // and not the shifted one.
            GstBuffer *b = gst_buffer_new_wrapped_full(GstMemoryFlags(0), bytes, 2 * n + 1, 1, 2 * n, bytes, g_free);
            // Goes straight to the harness, since Element::push copies the samples into newly
            // allocated memory and the odd address would be lost. These buffers carry no
            // timestamps or offsets.
            ASSERT_EQ(gst_harness_push(e.harness(), b), GST_FLOW_OK);
            e.collect();
        }
        i += n;
    }
    e.eos();
    EXPECT_SAME_SAMPLES(e.out(), expected_element_output(x, defaults_at(16000)));
}

// ---- negotiation -------------------------------------------------------------------

std::string error_text(GstBus *bus) {
    GstMessage *m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    if (!m) return "";
    GError *err = nullptr;
    gchar *dbg = nullptr;
    gst_message_parse_error(m, &err, &dbg);
    // Copied before the GError that owns the text is freed.
    std::string s = err->message;
    g_error_free(err);
    g_free(dbg);
    gst_message_unref(m);
    return s;
}

TEST(Negotiation, RefusesWhatTheEngineCannotTakeAndSaysWhatToDo) {
    const char *refused[] = {
        "audio/x-raw, format=S16LE, channels=1, rate=44100, layout=interleaved",
        "audio/x-raw, format=S16LE, channels=2, rate=16000, layout=interleaved",
        "audio/x-raw, format=F32LE, channels=1, rate=16000, layout=interleaved",
        "audio/x-raw, format=S16LE, channels=1, rate=48000, layout=interleaved",
    };
    for (const char *caps : refused) {
        SCOPED_TRACE(caps);
        // Built by hand because Element sets only caps from caps_for, which the engine takes.
        GstHarness *h = gst_harness_new("aurvoxagc");
        GstBus *bus = gst_bus_new();
        gst_element_set_bus(h->element, bus);
        gst_harness_set_src_caps_str(h, caps);
        // Each push offers the sticky caps again; the error is posted once.
        for (int i = 0; i < 3; ++i) {
            // The samples are left unset, since just the flow return matters here. Three pushes
            // give the element three chances to post its error, which the check below needs to
            // tell one post from several.
            EXPECT_EQ(gst_harness_push(h, gst_buffer_new_allocate(nullptr, 640, nullptr)), GST_FLOW_NOT_NEGOTIATED);
        }
        const std::string text = error_text(bus);
        EXPECT_NE(text.find("put 'audioconvert ! audioresample' in front"), std::string::npos) << text;
        EXPECT_NE(text.find("8000 or 16000 Hz"), std::string::npos) << text;
        EXPECT_EQ(error_text(bus), "") << "posted more than once";
        gst_element_set_bus(h->element, nullptr);
        gst_object_unref(bus);
        gst_harness_teardown(h);
    }
}

// Upstream that can offer nothing the element takes (a playbin puts only
// audioconvert in front, and a 44.1 kHz file keeps its rate) asks with a
// caps query and gives up without a caps event: the hint goes out as a
// warning then, once; a query that finds something posts nothing.
TEST(Negotiation, ACapsQueryNothingCanAnswerPostsTheHint) {
    const struct {
        const char *filter;
        bool hint;
    } cases[] = {
        {"audio/x-raw, rate=(int)44100, channels=(int)[1, 8]", true},
        {"audio/x-raw, rate=(int)[8000, 48000]", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.filter);
        GstHarness *h = gst_harness_new("aurvoxagc");
        GstBus *bus = gst_bus_new();
        gst_element_set_bus(h->element, bus);
        GstCaps *filter = gst_caps_from_string(c.filter);
        for (int i = 0; i < 2; ++i) gst_caps_unref(gst_pad_peer_query_caps(h->srcpad, filter));
        gst_caps_unref(filter);
        int warnings = 0;
        std::string text;
        while (GstMessage *m = gst_bus_pop_filtered(bus, GST_MESSAGE_WARNING)) {
            GError *err = nullptr;
            gst_message_parse_warning(m, &err, nullptr);
            text = err->message;
            g_error_free(err);
            gst_message_unref(m);
            ++warnings;
        }
        EXPECT_EQ(warnings, c.hint ? 1 : 0);
        if (c.hint) {
            EXPECT_NE(text.find("8000 or 16000 Hz"), std::string::npos) << text;
        }
        gst_element_set_bus(h->element, nullptr);
        gst_object_unref(bus);
        gst_harness_teardown(h);
    }
}

TEST(Negotiation, AcceptsBothRates) {
    for (int rate : {8000, 16000}) {
        Element e(rate);
        // A tenth of a second, 800 or 1600 samples. The output must already have that length
        // without EOS: the delay shows up as leading samples, not as a shorter output.
        const std::vector<int16_t> x(size_t(rate / 10), 1000);
        EXPECT_EQ(e.push(x.data(), x.size()), GST_FLOW_OK) << rate;
        EXPECT_EQ(error_text(e.bus()), "") << rate;
        EXPECT_EQ(e.out().size(), x.size()) << rate;
    }
}

// 16 kHz, then caps for 8 kHz: the 16 kHz tail is drained first, then the
// 8 kHz part runs on a fresh instance, as a stream of its own, whose first
// 159 samples (its start-up, 19.875 ms, output from before its first input
// sample, silent but for the window's leakage of a few units) give their
// time to the 319 samples owed at 16 kHz (19.9375 ms).
TEST(Negotiation, RateChangeMidStreamReinitialises) {
    const std::vector<int16_t> a16 = speech(16000), a8 = speech(8000);
    const std::vector<int16_t> x16(a16.begin(), a16.begin() + 16000 + 77), x8(a8.begin(), a8.begin() + 12000 + 5);
    Element e(16000);
    e.push_random(x16, 7);
    e.set_rate(8000);
    e.push_random(x8, 8);
    e.eos();
    std::vector<int16_t> want = expected_element_output(x16, defaults_at(16000));
    const std::vector<int16_t> want8 = expected_element_output(x8, defaults_at(8000));
    for (size_t i = 0; i < 159; ++i) ASSERT_LE(std::abs(want8[i]), 8) << "not start-up: " << i;
    want.insert(want.end(), want8.begin() + 159, want8.end());
    EXPECT_SAME_SAMPLES(e.out(), want);
}

// Through switches of rate both ways with the timestamps running on, every
// buffer starts where the one before ended (to the nanosecond of
// rounding): the samples owed at the old rate do not overlap the new.
TEST(Negotiation, RateChangesKeepTheTimestampsApart) {
    const std::vector<int16_t> a16 = speech(16000), a8 = speech(8000);
    Element e(16000);
    e.push_random(std::vector<int16_t>(a16.begin(), a16.begin() + 8000 + 33), 9);
    e.set_rate(8000, true);
    e.push_random(std::vector<int16_t>(a8.begin(), a8.begin() + 4000 + 11), 10);
    e.set_rate(16000, true);
    e.push_random(std::vector<int16_t>(a16.begin(), a16.begin() + 8000 + 5), 11);
    e.eos();
    const auto &out = e.out_buffers();
    ASSERT_GT(out.size(), 4u);
    for (size_t i = 1; i < out.size(); ++i) {
        const GstClockTime end = out[i - 1].pts + out[i - 1].duration;
        EXPECT_LE(end, out[i].pts + 1) << "buffer " << i << " overlaps the one before by " << end - out[i].pts << " ns";
        EXPECT_GE(end + 1, out[i].pts) << "a gap before buffer " << i;
    }
}

// The same caps again (a renegotiation to the same format) keeps the stream
// running: the output is that of one uninterrupted stream.
TEST(Negotiation, SameCapsAgainKeepTheStream) {
    const std::vector<int16_t> all = speech(8000);
    const std::vector<int16_t> x(all.begin(), all.begin() + 12000);
    Element e(8000);
    // 5003 samples are 62 frames of 80 plus 43, so the repeated caps arrive with 43 samples
    // waiting. Draining or dropping them would shift or alter all that follows.
    e.push(x, 0, 5003);
    GstCaps *caps = gst_caps_from_string(caps_for(8000));
    e.event(gst_event_new_caps(caps));
    // The event holds its own reference to the caps, so the one made here is released.
    gst_caps_unref(caps);
    e.push(x, 5003, x.size());
    e.eos();
    EXPECT_SAME_SAMPLES(e.out(), expected_element_output(x, defaults_at(8000)));
}

// ---- properties ----------------------------------------------------------------------

// Each parameter property: a value in the user's unit, the record field it
// must give, and proof by output: the element's output equals the engine's
// with that record.
TEST(Properties, SetTheRecordFieldInTheUsersUnit) {
    struct Case {
        const char *prop;
        GType type;
        double value;  // as the property's type takes it
        // Writes the expected engine value into a record. The lambdas capture nothing, so they
        // convert to plain function pointers.
        void (*apply)(Aurvox_AGC_Params &);
    };
    // The fractional properties map to integers in steps of 1/1024: 0.25 becomes 256, -2.75
    // becomes -2816. The enum properties take the user's figure while the record holds a selector,
    // as with hpf 300, which gives cHpfMode 4.
    const Case cases[] = {
        {"level-ceil", G_TYPE_INT, -12, [](Aurvox_AGC_Params &p) { p.cLevelCeil = -12; }},
        {"vad-level", G_TYPE_INT, -55, [](Aurvox_AGC_Params &p) { p.cVadLevelThr = -55; }},
        {"max-gain", G_TYPE_INT, 12, [](Aurvox_AGC_Params &p) { p.cMaxGain = 12; }},
        {"min-gain", G_TYPE_INT, -6, [](Aurvox_AGC_Params &p) { p.cMinGain = -6; }},
        {"gain-speed", G_TYPE_INT, 3, [](Aurvox_AGC_Params &p) { p.cGainSpeed = 3; }},
        {"freq-gain-max", G_TYPE_ENUM, 3, [](Aurvox_AGC_Params &p) { p.cFreqGainSel = 1; }},
        {"background-atten", G_TYPE_INT, 6, [](Aurvox_AGC_Params &p) { p.cBackGrdAtten = 6; }},
        {"background-floor", G_TYPE_INT, -30, [](Aurvox_AGC_Params &p) { p.cBackGrdFloor = -30; }},
        {"hpf", G_TYPE_ENUM, 300, [](Aurvox_AGC_Params &p) { p.cHpfMode = 4; }},
        {"hpf", G_TYPE_ENUM, 0, [](Aurvox_AGC_Params &p) { p.cHpfMode = 0; }},
        {"auto-gate", G_TYPE_BOOLEAN, 1, [](Aurvox_AGC_Params &p) { p.cAutoTimeCtrl = 1; }},
        {"freq-gain-up", G_TYPE_DOUBLE, 0.25, [](Aurvox_AGC_Params &p) { p.sFreqGainUpStep = 256; }},
        {"freq-gain-down", G_TYPE_DOUBLE, 1.5, [](Aurvox_AGC_Params &p) { p.sFreqGainDownStep = 1536; }},
        {"fixed-gain", G_TYPE_DOUBLE, -2.75, [](Aurvox_AGC_Params &p) { p.sFixedGainDb = -2816; }},
        {"band-weighting", G_TYPE_BOOLEAN, 0, [](Aurvox_AGC_Params &p) { p.sBandWeightOn = 0; }},
        {"control-threshold", G_TYPE_INT, 32767, [](Aurvox_AGC_Params &p) { p.sExtCtrlThr = 32767; }},
        {"level-smoothing", G_TYPE_DOUBLE, 0.5, [](Aurvox_AGC_Params &p) { p.sLevelSmthWeight = 512; }},
        {"noise-weight", G_TYPE_DOUBLE, -1.5, [](Aurvox_AGC_Params &p) { p.sNoiseWeight = -1536; }},
        {"quiet-frames-max", G_TYPE_INT, 20, [](Aurvox_AGC_Params &p) { p.sQuietCntMax = 20; }},
    };
    const std::vector<int16_t> all = speech(8000);
    const std::vector<int16_t> x(all.begin(), all.begin() + 8000);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.prop) + " = " + std::to_string(c.value));
        // A new element for each case, so a value set by an earlier case cannot affect this
        // output.
        Element e(8000);
        GValue v = G_VALUE_INIT, back = G_VALUE_INIT;
        GParamSpec *ps = g_object_class_find_property(G_OBJECT_GET_CLASS(e.element()), c.prop);
        ASSERT_NE(ps, nullptr);
        // Initialised with the property's own type, because an enum property has a specific type
        // derived from G_TYPE_ENUM, which cannot itself hold a value. c.type just selects the
        // matching setter below.
        g_value_init(&v, ps->value_type);
        g_value_init(&back, ps->value_type);
        if (c.type == G_TYPE_INT) g_value_set_int(&v, static_cast<int>(c.value));
        if (c.type == G_TYPE_ENUM) g_value_set_enum(&v, static_cast<int>(c.value));
        if (c.type == G_TYPE_BOOLEAN) g_value_set_boolean(&v, c.value != 0);
        if (c.type == G_TYPE_DOUBLE) g_value_set_double(&v, c.value);
        g_object_set_property(G_OBJECT(e.element()), c.prop, &v);
        g_object_get_property(G_OBJECT(e.element()), c.prop, &back);
        EXPECT_EQ(g_param_values_cmp(ps, &v, &back), 0) << "does not read back";
        g_value_unset(&v);
        g_value_unset(&back);
        e.push_random(x, 11);
        e.eos();
        // The expected record is the defaults with one field changed, so the output comparison can
        // also reveal a property that alters some other field.
        Aurvox_AGC_Params p = defaults_at(8000);
        c.apply(p);
        EXPECT_SAME_SAMPLES(e.out(), expected_element_output(x, p));
    }
}

// Every property has a readable nick, not the record's field name.
TEST(Properties, NicksAreWords) {
    const struct {
        const char *prop, *nick;
    } cases[] = {{"level-ceil", "Level ceil"}, {"freq-gain-max", "Freq gain max"}, {"hpf", "Hpf"},
                 {"quiet-frames-max", "Quiet frames max"}, {"mode", "Mode"}};
    GObjectClass *klass = G_OBJECT_CLASS(g_type_class_ref(gst_element_factory_get_element_type(
        gst_element_factory_find("aurvoxagc"))));
    for (const auto &c : cases) {
        GParamSpec *ps = g_object_class_find_property(klass, c.prop);
        ASSERT_NE(ps, nullptr) << c.prop;
        EXPECT_STREQ(g_param_spec_get_nick(ps), c.nick);
    }
    guint n = 0;
    GParamSpec **all = g_object_class_list_properties(klass, &n);
    for (guint i = 0; i < n; ++i) {
        const char *nick = g_param_spec_get_nick(all[i]);
        // Field names are c/s/i + CamelCase (cLevelCeil, sFixedGainDb).
        const bool field_like = std::strlen(nick) > 1 && std::islower(nick[0]) && std::isupper(nick[1]);
        EXPECT_FALSE(field_like) << g_param_spec_get_name(all[i]) << ": " << nick;
    }
    g_free(all);
    g_type_class_unref(klass);
}

TEST(Properties, ControlsRoundTrip) {
    GstElement *el = gst_element_factory_make("aurvoxagc", nullptr);
    gint mode = 0, preset = 0;
    gboolean mute = FALSE, post = FALSE;
    guint64 interval = 0;
    g_object_get(el, "mode", &mode, "preset", &preset, "mute", &mute, "post-messages", &post, "interval", &interval,
                 nullptr);
    // What a new element reports before anything is set. The variables started at other values for
    // mode and interval, so these two are proven to have been read.
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(preset, 0);
    EXPECT_FALSE(mute);
    EXPECT_FALSE(post);
    EXPECT_EQ(interval, 100 * GST_MSECOND);
    // g_object_set is variadic and cannot convert its arguments, so the interval must be passed as
    // a 64-bit value. GST_MSECOND is one, which makes the product 64-bit too.
    g_object_set(el, "mode", 4, "preset", 2, "mute", TRUE, "post-messages", TRUE, "interval", 20 * GST_MSECOND,
                 nullptr);
    g_object_get(el, "mode", &mode, "preset", &preset, "mute", &mute, "post-messages", &post, "interval", &interval,
                 nullptr);
    EXPECT_EQ(mode, 4);
    EXPECT_EQ(preset, 2);
    EXPECT_TRUE(mute);
    EXPECT_TRUE(post);
    EXPECT_EQ(interval, 20 * GST_MSECOND);
    gst_object_unref(el);
}

// A preset loads its values into the parameter properties; properties set
// after it change single values on top of it.
TEST(Properties, PresetLoadsItsValuesThenSinglePropertiesApply) {
    GstElement *el = gst_element_factory_make("aurvoxagc", nullptr);
    gint max_gain = 0, speed = 0, freq_max = 0;
    gboolean weighting = TRUE;
    // Set before the preset to show that loading one replaces values already chosen: 20 must
    // become 10.
    g_object_set(el, "max-gain", 20, nullptr);
    g_object_set(el, "preset", 1, nullptr);  // profile1: 10 dB, speed 5, no frequency-path gain, no weighting
    g_object_get(el, "max-gain", &max_gain, "gain-speed", &speed, "freq-gain-max", &freq_max, "band-weighting",
                 &weighting, nullptr);
    EXPECT_EQ(max_gain, 10);
    EXPECT_EQ(speed, 5);
    EXPECT_EQ(freq_max, 0);
    EXPECT_FALSE(weighting);
    g_object_set(el, "max-gain", 14, nullptr);
    // Reads the speed again to show that changing max-gain after the preset leaves the other
    // preset values in place.
    g_object_get(el, "max-gain", &max_gain, "gain-speed", &speed, nullptr);
    EXPECT_EQ(max_gain, 14);
    EXPECT_EQ(speed, 5);
    gst_object_unref(el);

    // And by output: profile1 with max-gain 12 is the engine with that record.
    const std::vector<int16_t> all = speech(16000);
    const std::vector<int16_t> x(all.begin(), all.begin() + 24000);
    Element e(16000);
    // Properties are applied in the order listed, so the preset has to come first. The other way
    // round, its max-gain of 10 would replace the 12.
    g_object_set(e.element(), "preset", 1, "max-gain", 12, nullptr);
    e.push_random(x, 5);
    e.eos();
    // Profile1 spelled out as engine fields on top of the defaults, then the single override. In
    // steps of 1/1024, a noise weight of 716 is about 0.7.
    Aurvox_AGC_Params p = defaults_at(16000);
    p.cFreqGainSel = 0;
    p.sBandWeightOn = 0;
    p.cGainSpeed = 5;
    p.sNoiseWeight = 716;
    p.cMaxGain = 12;
    EXPECT_SAME_SAMPLES(e.out(), expected_element_output(x, p));
}

// Out of range: refused by the property's own range with a warning, the
// value in force unchanged (never clamped).
TEST(Properties, OutOfRangeValuesAreRefused) {
    struct Case {
        const char *prop;
        GType type;
        double value;
    };
    const Case cases[] = {
        {"level-ceil", G_TYPE_INT, 0},        {"level-ceil", G_TYPE_INT, -41},  {"max-gain", G_TYPE_INT, 31},
        {"min-gain", G_TYPE_INT, 1},          {"gain-speed", G_TYPE_INT, 11},   {"vad-level", G_TYPE_INT, -19},
        {"background-floor", G_TYPE_INT, -51}, {"control-threshold", G_TYPE_INT, -1},
        {"fixed-gain", G_TYPE_DOUBLE, 3.01},  {"freq-gain-down", G_TYPE_DOUBLE, -0.001},
        {"level-smoothing", G_TYPE_DOUBLE, 1.5}, {"noise-weight", G_TYPE_DOUBLE, 32},
        {"hpf", G_TYPE_ENUM, 100},            {"hpf", G_TYPE_ENUM, 3},          {"freq-gain-max", G_TYPE_ENUM, 2},
        {"mode", G_TYPE_ENUM, 3},             {"preset", G_TYPE_ENUM, 5},       {"interval", G_TYPE_UINT64, 9999999},
    };
    GstElement *el = gst_element_factory_make("aurvoxagc", nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.prop) + " = " + std::to_string(c.value));
        GParamSpec *ps = g_object_class_find_property(G_OBJECT_GET_CLASS(el), c.prop);
        ASSERT_NE(ps, nullptr);
        GValue before = G_VALUE_INIT, after = G_VALUE_INIT, v = G_VALUE_INIT;
        g_value_init(&before, ps->value_type);
        g_value_init(&after, ps->value_type);
        g_value_init(&v, ps->value_type);
        g_object_get_property(G_OBJECT(el), c.prop, &before);
        if (c.type == G_TYPE_INT) g_value_set_int(&v, static_cast<int>(c.value));
        if (c.type == G_TYPE_ENUM) g_value_set_enum(&v, static_cast<int>(c.value));
        if (c.type == G_TYPE_DOUBLE) g_value_set_double(&v, c.value);
        if (c.type == G_TYPE_UINT64) g_value_set_uint64(&v, static_cast<guint64>(c.value));
        const int warnings = g_warnings;
        g_object_set_property(G_OBJECT(el), c.prop, &v);
        EXPECT_EQ(g_warnings, warnings + 1) << "no warning";
        EXPECT_NE(g_last_warning.find("out of range"), std::string::npos) << g_last_warning;
        g_object_get_property(G_OBJECT(el), c.prop, &after);
        EXPECT_EQ(g_param_values_cmp(ps, &before, &after), 0) << "the value changed";
        g_value_unset(&before);
        g_value_unset(&after);
        g_value_unset(&v);
    }
    gst_object_unref(el);
}

// A change while running lands at the frame boundary: the engine's call is
// made before the first frame that begins after the change. After 1234
// samples at 16 kHz, frame 7 (samples 1120..1279) has begun, so the change
// reaches the engine before frame 8; after exactly 1280 samples, also before
// frame 8.
struct ChangeCase {
    size_t at;          // samples pushed before the change
    size_t frame;       // the engine frame it must reach first
};

class MidStream : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(MidStream, ParameterChangeAtTheFrameBoundary) {
    const ChangeCase c = GetParam();
    const std::vector<int16_t> all = speech(16000);
    const std::vector<int16_t> x(all.begin(), all.begin() + 32000);
    Element e(16000);
    e.push(x, 0, c.at);
    // Both properties are set in one call between two pushes, and are expected to reach the engine
    // together, as one record before frame c.frame.
    g_object_set(e.element(), "max-gain", 8, "hpf", 500, nullptr);
    // The rest goes in as one large buffer, so the change must take effect at a frame border
    // inside that buffer and not at its start or end.
    e.push(x, c.at, x.size());
    e.eos();
    Aurvox_AGC_Params changed = defaults_at(16000);
    changed.cMaxGain = 8;
    changed.cHpfMode = 5;
    EXPECT_SAME_SAMPLES(e.out(), expected_element_output(x, defaults_at(16000), {{c.frame, Change::kParams, changed}}));
}

TEST_P(MidStream, MuteFromTheNextFrameOn) {
    const ChangeCase c = GetParam();
    const std::vector<int16_t> all = speech(16000);
    const std::vector<int16_t> x(all.begin(), all.begin() + 16000);
    Element e(16000);
    e.push(x, 0, c.at);
    g_object_set(e.element(), "mute", TRUE, nullptr);
    e.push(x, c.at, x.size());
    e.eos();
    // Built in two steps because params and mode come before mute in Change; they keep their
    // default values here.
    Change mute{c.frame, Change::kMute};
    mute.mute = true;
    const std::vector<int16_t> want = expected_element_output(x, defaults_at(16000), {mute});
    EXPECT_SAME_SAMPLES(e.out(), want);
    // Silent once the faded frame is out: the engine's frame c.frame + 1 on,
    // which the element delivers 159 samples later.
    const size_t silent_from = (c.frame + 1) * 160 + 159;
    for (size_t i = silent_from; i < e.out().size(); ++i) ASSERT_EQ(e.out()[i], 0) << i;
    // Without this check, an output that is silent from the very start would also pass the loop
    // above.
    bool sound_before = false;
    for (size_t i = 0; i < silent_from; ++i) sound_before |= e.out()[i] != 0;
    EXPECT_TRUE(sound_before);
}

TEST_P(MidStream, ModeChangeAtTheFrameBoundary) {
    const ChangeCase c = GetParam();
    const std::vector<int16_t> all = speech(16000);
    const std::vector<int16_t> x(all.begin(), all.begin() + 16000);
    Element e(16000);
    e.push(x, 0, c.at);
    g_object_set(e.element(), "mode", 2, nullptr);  // bypass
    e.push(x, c.at, x.size());
    e.eos();
    // Mode is passed to the engine with each frame, so the reference run switches it from c.frame
    // on, with the parameters untouched.
    Change bypass{c.frame, Change::kMode};
    bypass.mode = AURVOX_AGC_MODE_BYPASS;
    EXPECT_SAME_SAMPLES(e.out(), expected_element_output(x, defaults_at(16000), {bypass}));
}

// The third case changes the setting after a single sample: frame 0 has begun by then, so frame 1
// is the first affected. In all three cases the frame is the sample count divided by 160, rounded
// up.
INSTANTIATE_TEST_SUITE_P(Boundaries, MidStream, ::testing::Values(ChangeCase{1234, 8}, ChangeCase{1280, 8}, ChangeCase{1, 1}),
                         [](const auto &i) { return "after" + std::to_string(i.param.at) + "samples"; });

// ---- events ---------------------------------------------------------------------------

// After a flush the gains carry over into the new position but no old
// audio does: what follows is the front-end stream's output after its
// flush (the framing and the engine's histories emptied, the gains kept),
// not a fresh stream whose gain climbs again from its start value.
TEST(Events, FlushKeepsTheGainsButNoOldAudio) {
    const std::vector<int16_t> all = speech(16000);
    const std::vector<int16_t> a(all.begin(), all.begin() + 8000 + 33), b(all.begin() + 20000, all.begin() + 36000);
    Element e(16000);
    e.push_random(a, 21);
    e.event(gst_event_new_flush_start());
    e.event(gst_event_new_flush_stop(TRUE));
    GstSegment seg;
    gst_segment_init(&seg, GST_FORMAT_TIME);
    e.event(gst_event_new_segment(&seg));
    const size_t before = e.out().size();
    EXPECT_EQ(before, a.size());
    e.push_random(b, 22);
    e.eos();
    const std::vector<int16_t> got(e.out().begin() + static_cast<long>(before), e.out().end());

    aurvox::frontend::FrameStream s;
    ASSERT_EQ(s.open(defaults_at(16000)), 0);
    std::vector<int16_t> scratch(a.size()), want(b.size() + 319);
    s.process(a.data(), scratch.data(), a.size());
    s.flush();
    s.process(b.data(), want.data(), b.size());
    ASSERT_EQ(s.drain(want.data() + b.size()), 319u);
    EXPECT_SAME_SAMPLES(got, want);
    EXPECT_NE(first_difference(got, expected_element_output(b, defaults_at(16000))), -1) << "started afresh";
}

// A buffer flagged GAP (silence) that follows speech carries the end of
// that speech (the element's delay), so it goes out without the flag; once
// the output is silent again, a GAP buffer keeps it.
TEST(Events, AGapBufferIsAGapOnlyIfItsOutputIsSilent) {
    const std::vector<int16_t> all = speech(16000);
    const std::vector<int16_t> x(all.begin() + 4000, all.begin() + 8000), zeros(1600, 0);
    Element e(16000);
    e.push(x.data(), x.size());
    // Three silent GAP buffers of 100 ms: the first holds the speech's end.
    std::vector<bool> flags;
    for (int k = 0; k < 3; ++k) {
        GstBuffer *b = gst_buffer_new_memdup(zeros.data(), zeros.size() * sizeof(int16_t));
        GST_BUFFER_FLAG_SET(b, GST_BUFFER_FLAG_GAP);
        ASSERT_EQ(gst_harness_push(e.harness(), b), GST_FLOW_OK);
        GstBuffer *o = gst_harness_pull(e.harness());
        GstMapInfo m;
        gst_buffer_map(o, &m, GST_MAP_READ);
        bool sound = false;
        for (size_t i = 0; i + 1 < m.size; i += 2) sound |= (m.data[i] | m.data[i + 1]) != 0;
        gst_buffer_unmap(o, &m);
        flags.push_back(GST_BUFFER_FLAG_IS_SET(o, GST_BUFFER_FLAG_GAP));
        EXPECT_EQ(flags.back(), !sound) << "buffer " << flags.size() << (sound ? " holds sound" : " is silent");
        gst_buffer_unref(o);
    }
    EXPECT_FALSE(flags[0]) << "the first buffer after speech holds its end";
    EXPECT_TRUE(flags.back());
}

// A segment seek (a new segment without a flush, its first buffer DISCONT,
// as in a seamless loop) continues the stream: the output is that of one
// stream through both, the samples owed at the loop point included.
TEST(Events, ASegmentWithoutAFlushContinuesTheStream) {
    const std::vector<int16_t> all = speech(16000);
    const std::vector<int16_t> a(all.begin(), all.begin() + 9000 + 7), b(all.begin(), all.begin() + 7000);
    Element e(16000);
    e.push_random(a, 61);
    GstSegment seg;
    gst_segment_init(&seg, GST_FORMAT_TIME);
    seg.base = e.ns(a.size());
    e.event(gst_event_new_segment(&seg));
    ASSERT_EQ(e.push(b.data(), 1234, true), GST_FLOW_OK);
    e.push(b.data() + 1234, b.size() - 1234);
    e.eos();
    std::vector<int16_t> both(a);
    both.insert(both.end(), b.begin(), b.end());
    EXPECT_SAME_SAMPLES(e.out(), expected_element_output(both, defaults_at(16000)));
}

// A DISCONT buffer within a segment starts a new stream.
TEST(Events, DiscontRestartsTheStream) {
    const std::vector<int16_t> all = speech(8000);
    const std::vector<int16_t> a(all.begin(), all.begin() + 4000 + 17), b(all.begin() + 9000, all.begin() + 20000);
    Element e(8000);
    e.push_random(a, 31);
    // Noted before the DISCONT buffer goes in, so a tail drained from the old stream would land in
    // the compared part and fail the test.
    const size_t before = e.out().size();
    // The flag is set on this first buffer alone; the remainder must continue the restarted stream
    // without another reset.
    ASSERT_EQ(e.push(b.data(), 1000, true), GST_FLOW_OK);
    e.push(b.data() + 1000, b.size() - 1000);
    e.eos();
    const std::vector<int16_t> got(e.out().begin() + static_cast<long>(before), e.out().end());
    EXPECT_SAME_SAMPLES(got, expected_element_output(b, defaults_at(8000)));
}

// A property set inside a frame, then a DISCONT before that frame was
// complete: the new stream runs the new value from its first frame (the
// change is not lost with the frame it was meant for).
TEST(Events, AChangeInsideAFrameSurvivesADiscont) {
    const std::vector<int16_t> all = speech(16000);
    const std::vector<int16_t> b(all.begin() + 9000, all.begin() + 25000);
    Element e(16000);
    e.push(all.data(), 1000);
    g_object_set(e.element(), "max-gain", 8, "hpf", 500, nullptr);
    const size_t before = e.out().size();
    ASSERT_EQ(e.push(b.data(), 1000, true), GST_FLOW_OK);
    e.push(b.data() + 1000, b.size() - 1000);
    e.eos();
    const std::vector<int16_t> got(e.out().begin() + static_cast<long>(before), e.out().end());
    Aurvox_AGC_Params changed = defaults_at(16000);
    changed.cMaxGain = 8;
    changed.cHpfMode = 5;
    EXPECT_SAME_SAMPLES(got, expected_element_output(b, changed));
}

// EOS without any audio owes nothing; after a short stream it owes exactly
// the latency, in one more buffer.
TEST(Events, EosOwesTheLatencyOnlyAfterAudio) {
    {
        // The caps have been set by now, so this covers an element that knows its format but has
        // had no samples.
        Element e(16000);
        e.eos();
        EXPECT_TRUE(e.out_buffers().empty());
    }
    Element e(16000);
    const std::vector<int16_t> x(500, 300);
    e.push(x.data(), x.size());
    e.eos();
    // One buffer for the push and one for the tail. The 500 samples end 20 samples into a frame,
    // and the total still comes to 500 + 319 = 819.
    ASSERT_EQ(e.out_buffers().size(), 2u);
    EXPECT_EQ(e.out_buffers()[1].samples, 319u);
    EXPECT_SAME_SAMPLES(e.out(), expected_element_output(x, defaults_at(16000)));
}

// ---- latency ----------------------------------------------------------------------------

// The element adds 2 frames less a sample: 319 samples at 16 kHz
// (19.9375 ms), 159 at 8 kHz (19.875 ms), on top of what is upstream.
TEST(Latency, AnswersItsAddedLatency) {
    const struct {
        int rate;
        GstClockTime added;
    } cases[] = {{16000, 19937500}, {8000, 19875000}};
    for (const auto &c : cases) {
        Element e(c.rate);
        const std::vector<int16_t> x(1000, 0);
        // Audio is pushed before the query, so the element is running at a known rate when it
        // answers; the latency in nanoseconds depends on that rate.
        e.push(x.data(), x.size());
        gst_harness_set_upstream_latency(e.harness(), 5 * GST_MSECOND);
        GstQuery *q = gst_query_new_latency();
        // Asks through the harness sink's peer, which is the element's source pad, just as a
        // downstream element would.
        ASSERT_TRUE(gst_pad_peer_query(e.harness()->sinkpad, q));
        gboolean live = FALSE;
        GstClockTime min = 0, max = 0;
        gst_query_parse_latency(q, &live, &min, &max);
        EXPECT_TRUE(live);
        // The upstream share must be kept and added to: at 16 kHz, 5 ms + 19.9375 ms = 24.9375 ms.
        // The live flag is passed on from the harness's own answer.
        EXPECT_EQ(min, 5 * GST_MSECOND + c.added) << c.rate;
        gst_query_unref(q);
    }
}

// A finite maximum upstream grows by the same amount; an unlimited one
// stays unlimited.
TEST(Latency, AddsToAFiniteMaximum) {
    for (GstClockTime upstream_max : {GstClockTime(50 * GST_MSECOND), GST_CLOCK_TIME_NONE}) {
        Element e(16000);
        const std::vector<int16_t> x(1000, 0);
        e.push(x.data(), x.size());
        gst_harness_set_upstream_latency(e.harness(), 5 * GST_MSECOND);
        // Upstream's answer, given a maximum on its way back.
        GstPad *sink = gst_element_get_static_pad(e.element(), "sink");
        static GstClockTime s_max;
        s_max = upstream_max;
        const gulong id = gst_pad_add_probe(
            sink, GstPadProbeType(GST_PAD_PROBE_TYPE_QUERY_UPSTREAM | GST_PAD_PROBE_TYPE_PULL),
            [](GstPad *, GstPadProbeInfo *info, gpointer) {
                GstQuery *q = GST_PAD_PROBE_INFO_QUERY(info);
                if (GST_QUERY_TYPE(q) == GST_QUERY_LATENCY) {
                    gboolean live;
                    GstClockTime mn, mx;
                    gst_query_parse_latency(q, &live, &mn, &mx);
                    gst_query_set_latency(q, live, mn, s_max);
                }
                return GST_PAD_PROBE_OK;
            },
            nullptr, nullptr);
        GstQuery *q = gst_query_new_latency();
        ASSERT_TRUE(gst_pad_peer_query(e.harness()->sinkpad, q));
        gboolean live = FALSE;
        GstClockTime min = 0, max = 0;
        gst_query_parse_latency(q, &live, &min, &max);
        EXPECT_EQ(min, 5 * GST_MSECOND + 19937500);
        EXPECT_EQ(max, GST_CLOCK_TIME_IS_VALID(upstream_max) ? upstream_max + 19937500 : GST_CLOCK_TIME_NONE);
        gst_query_unref(q);
        gst_pad_remove_probe(sink, id);
        gst_object_unref(sink);
    }
}

// ---- bus messages ------------------------------------------------------------------------

std::vector<GstMessage *> agc_messages(GstBus *bus) {
    std::vector<GstMessage *> ms;
    while (GstMessage *m = gst_bus_pop_filtered(bus, GST_MESSAGE_ELEMENT)) {
        if (gst_structure_has_name(gst_message_get_structure(m), "aurvox-agc")) {
            ms.push_back(m);
        } else {
            gst_message_unref(m);
        }
    }
    return ms;
}

TEST(Messages, NoneUnlessEnabled) {
    const std::vector<int16_t> all = speech(16000);
    Element e(16000);
    e.push_random(std::vector<int16_t>(all.begin(), all.begin() + 16000), 41);
    e.eos();
    EXPECT_TRUE(agc_messages(e.bus()).empty());
}

// Every 30 ms (3 frames), the state after frames 2, 5, 8, ...: equal to the
// engine's, with the frame's start time.
TEST(Messages, AtTheIntervalWithTheEnginesState) {
    for (int rate : {8000, 16000}) {
        SCOPED_TRACE(rate);
        const std::vector<int16_t> all = speech(rate);
        // Two seconds plus 45 samples makes 202 engine frames at either rate, hence 67 messages.
        // The last one reports frame 200, which holds the final 45 samples followed by zeros.
        const std::vector<int16_t> x(all.begin(), all.begin() + rate * 2 + 45);
        Element e(rate);
        g_object_set(e.element(), "post-messages", TRUE, "interval", guint64(30 * GST_MSECOND), nullptr);
        e.push_random(x, 51);
        e.eos();
        EngineRun run;
        // Called for the engine states it stores in run; the returned samples are not needed here.
        expected_element_output(x, defaults_at(rate), {}, &run);
        std::vector<GstMessage *> ms = agc_messages(e.bus());
        ASSERT_EQ(ms.size(), run.states.size() / 3);
        const size_t f = size_t(rate / 100);
        for (size_t i = 0; i < ms.size(); ++i) {
            // Messages are numbered from 0 and come after every third frame: message 0 reports
            // frame 2, message 1 frame 5.
            const size_t k = 3 * i + 2;
            const FrameState &s = run.states[k];
            const GstStructure *st = gst_message_get_structure(ms[i]);
            guint64 frame = 0, ts = 0;
            gdouble tg = 0, fg = 0, bg = 0, snr = 0, noise = 0, back = 0, in_db = 0, out_db = 0;
            gboolean vad = FALSE;
            guint ctrl = 99;
            // gst_structure_get fails if a field is missing or has another type, so this one
            // assertion checks the message's layout before the values are compared.
            ASSERT_TRUE(gst_structure_get(st, "frame", G_TYPE_UINT64, &frame, "timestamp", G_TYPE_UINT64, &ts,
                                          "time-gain", G_TYPE_DOUBLE, &tg, "freq-gain", G_TYPE_DOUBLE, &fg,
                                          "background-gain", G_TYPE_DOUBLE, &bg, "snr", G_TYPE_DOUBLE, &snr,
                                          "noise-level", G_TYPE_DOUBLE, &noise, "background-level", G_TYPE_DOUBLE,
                                          &back, "input-level", G_TYPE_DOUBLE, &in_db, "output-level",
                                          G_TYPE_DOUBLE, &out_db, "vad", G_TYPE_BOOLEAN, &vad, "ctrl-mode",
                                          G_TYPE_UINT, &ctrl, nullptr));
            ASSERT_EQ(frame, k);
            ASSERT_EQ(ts, e.ns(k * f)) << k;
            // Gains and levels are held in steps of 1/1024 dB and the SNR in steps of 1/2048.
            // Dividing by a power of two is exact in a double, so plain equality is enough.
            ASSERT_EQ(tg, s.time_gain / 1024.0) << k;
            ASSERT_EQ(fg, s.freq_gain / 1024.0) << k;
            ASSERT_EQ(bg, s.background_gain / 1024.0) << k;
            ASSERT_EQ(snr, s.snr / 2048.0) << k;
            ASSERT_EQ(noise, s.noise_level / 1024.0) << k;
            ASSERT_EQ(back, s.background_level / 1024.0) << k;
            ASSERT_EQ(vad != 0, s.vad != 0) << k;
            ASSERT_EQ(ctrl, s.ctrl_mode) << k;
            // Input level of the frame's own samples (zeros past the end).
            double acc = 0;
            for (size_t j = k * f; j < (k + 1) * f; ++j) {
                const double v = j < x.size() ? x[j] : 0;
                acc += v * v;
            }
            // Mean power relative to a full scale of 32768, in dB: a frame of constant 1000 gives
            // about -30.3. An all-zero frame has no logarithm and is reported as -120.
            const double want_in = acc > 0 ? 10 * std::log10(acc / double(f) / (32768.0 * 32768.0)) : -120;
            // The level goes through a logarithm and floating-point divisions, so a tiny tolerance
            // is allowed here, unlike for the fields above.
            ASSERT_NEAR(in_db, want_in, 1e-9) << k;
            gst_message_unref(ms[i]);
        }
    }
}

// With a segment that starts later in running time (base) and in stream
// time (time), a message's running-time and stream-time are its
// timestamp's in that segment.
TEST(Messages, RunningAndStreamTimeFollowTheSegment) {
    const std::vector<int16_t> all = speech(16000);
    const std::vector<int16_t> x(all.begin(), all.begin() + 8000);
    Element e(16000);
    GstSegment seg;
    gst_segment_init(&seg, GST_FORMAT_TIME);
    seg.base = 5 * GST_SECOND;
    seg.time = 2 * GST_SECOND;
    e.event(gst_event_new_segment(&seg));
    g_object_set(e.element(), "post-messages", TRUE, "interval", guint64(50 * GST_MSECOND), nullptr);
    e.push_random(x, 71);
    std::vector<GstMessage *> ms = agc_messages(e.bus());
    ASSERT_FALSE(ms.empty());
    for (GstMessage *m : ms) {
        guint64 ts = 0, running = 0, stream = 0;
        ASSERT_TRUE(gst_structure_get(gst_message_get_structure(m), "timestamp", G_TYPE_UINT64, &ts, "running-time",
                                      G_TYPE_UINT64, &running, "stream-time", G_TYPE_UINT64, &stream, nullptr));
        EXPECT_EQ(running, ts + 5 * GST_SECOND);
        EXPECT_EQ(stream, ts + 2 * GST_SECOND);
        gst_message_unref(m);
    }
}

// ---- threads -----------------------------------------------------------------------------

// Properties set and read from another thread while buffers flow: the
// streaming thread takes the changes over, the output stays a valid stream
// (no sanitizer finding under the tsan preset, where the object lock is
// made visible to it), and the last values set are in force at the end.
TEST(Threads, PropertiesChangeWhileBuffersFlow) {
    const std::vector<int16_t> all = speech(16000);
    Element e(16000);
    std::atomic<bool> stop{false};
    std::pair<GstElement *, std::atomic<bool> *> shared{e.element(), &stop};
    GThread *app = g_thread_new(
        "app",
        [](gpointer p) -> gpointer {
            auto *args = static_cast<std::pair<GstElement *, std::atomic<bool> *> *>(p);
            for (int i = 0; !args->second->load(); ++i) {
                g_object_set(args->first, "max-gain", 5 + i % 20, "mute", i % 3 == 0, "mode", i % 2 ? 1 : 4,
                             "post-messages", i % 2 == 0, nullptr);
                gint g = 0;
                g_object_get(args->first, "max-gain", &g, nullptr);
                if (g < 5 || g > 24) return GINT_TO_POINTER(1);
            }
            g_object_set(args->first, "max-gain", 11, "mute", FALSE, "mode", 1, "post-messages", FALSE, nullptr);
            return nullptr;
        },
        &shared);
    e.push_random(std::vector<int16_t>(all.begin(), all.begin() + 32000), 81);
    stop = true;
    EXPECT_EQ(g_thread_join(app), nullptr);
    for (GstMessage *m : agc_messages(e.bus())) gst_message_unref(m);
    e.push_random(std::vector<int16_t>(all.begin(), all.begin() + 3200), 82);  // takes the last values over
    gint g = 0;
    g_object_get(e.element(), "max-gain", &g, nullptr);
    EXPECT_EQ(g, 11);
    EXPECT_EQ(e.out().size(), 32000u + 3200u);
}

}  // namespace

int main(int argc, char **argv) {
    // Installed before gst_init so that warnings from start-up on are counted. GLib lets the
    // writer be set only once per process.
    g_log_set_writer_func(count_warnings, nullptr, nullptr);
    gst_init(&argc, &argv);
    // Needs an initialised GStreamer, and has to run before the tests, which create the element by
    // its factory name. The null plugin registers it for this process alone.
    gst_aurvox_agc_register(nullptr);
    ::testing::InitGoogleTest(&argc, argv);
    // Kept in a variable so that GStreamer can be shut down after the last test and the outcome
    // still returned.
    const int result = RUN_ALL_TESTS();
    gst_deinit();
    return result;
}
