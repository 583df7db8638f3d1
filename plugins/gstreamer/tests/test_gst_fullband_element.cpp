// aurvoxagc at 32 and 48 kHz (full band) under GstHarness: the samples are
// the front end's full-band stream's, in buffers of any size; the latency
// answer includes the band split's delay and equals the delay measured on
// an impulse; the frame messages stand for 10 ms of the stream.

#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "aurvoxagc.h"
#include "fullband.h"

namespace {

std::string caps_at(int rate) {
    return "audio/x-raw, format=S16LE, channels=1, rate=" + std::to_string(rate) + ", layout=interleaved";
}

std::vector<int16_t> noise_speechlike(size_t n, uint32_t seed) {
    std::vector<int16_t> x(n);
    uint32_t s = seed;
    for (size_t i = 0; i < n; ++i) {
        s = s * 1664525u + 1013904223u;
        const int32_t env = (i / 4000) % 3 == 0 ? 200 : 3000;  // quiet and loud stretches
        x[i] = static_cast<int16_t>(((static_cast<int32_t>(s >> 16) - 32768) * env) >> 15);
    }
    return x;
}

// Pushes x in buffers of the given sizes in turn, then EOS; returns all out.
std::vector<int16_t> run(GstHarness *h, const std::vector<int16_t> &x, const std::vector<size_t> &sizes) {
    std::vector<int16_t> out;
    size_t i = 0, k = 0;
    const auto collect = [&] {
        while (GstBuffer *b = gst_harness_try_pull(h)) {
            GstMapInfo m;
            gst_buffer_map(b, &m, GST_MAP_READ);
            const auto *p = reinterpret_cast<const int16_t *>(m.data);
            out.insert(out.end(), p, p + m.size / 2);
            gst_buffer_unmap(b, &m);
            gst_buffer_unref(b);
        }
    };
    while (i < x.size()) {
        const size_t n = std::min(sizes[k++ % sizes.size()], x.size() - i);
        EXPECT_EQ(gst_harness_push(h, gst_buffer_new_memdup(&x[i], n * 2)), GST_FLOW_OK);
        collect();
        i += n;
    }
    gst_harness_push_event(h, gst_event_new_eos());
    collect();
    return out;
}

TEST(FullBand, SamplesAreTheFullBandStreamsAndTheTailIsDrained) {
    for (int rate : {32000, 48000}) {
        SCOPED_TRACE(rate);
        const std::vector<int16_t> x = noise_speechlike(static_cast<size_t>(rate * 3), 4);
        GstHarness *h = gst_harness_new("aurvoxagc");
        gst_harness_set_src_caps_str(h, caps_at(rate).c_str());
        const std::vector<int16_t> got = run(h, x, {1, 333, 480, 4800, 17});
        gst_harness_teardown(h);
        aurvox::frontend::FullBandStream s;
        ASSERT_EQ(s.open(static_cast<uint32_t>(rate), g_stAurvox_AGC_Params), AURVOX_AGC_OK);
        std::vector<int16_t> want(x.size() + s.latency());
        s.process(x.data(), want.data(), x.size());
        s.drain(want.data() + x.size());
        EXPECT_EQ(got, want);
    }
}

// The answer to the latency query is the delay an impulse takes through the
// element (in bypass, so that it comes out whole).
TEST(FullBand, LatencyAnswerIsTheMeasuredDelay) {
    struct Case {
        int rate;
        size_t samples;
    };
    for (const Case c : {Case{32000, 718}, Case{48000, 1077}, Case{16000, 319}}) {
        SCOPED_TRACE(c.rate);
        GstHarness *h = gst_harness_new("aurvoxagc");
        g_object_set(h->element, "mode", 2 /* bypass */, nullptr);
        gst_harness_set_src_caps_str(h, caps_at(c.rate).c_str());
        std::vector<int16_t> x(static_cast<size_t>(c.rate), 0);
        const size_t at = 4321;
        x[at] = 20000;
        const std::vector<int16_t> y = run(h, x, {1000});
        size_t peak = 0;
        for (size_t i = 0; i < y.size(); ++i) {
            if (std::abs(y[i]) > std::abs(y[peak])) peak = i;
        }
        EXPECT_EQ(peak - at, c.samples);
        gst_harness_set_upstream_latency(h, 0);
        GstQuery *q = gst_query_new_latency();
        ASSERT_TRUE(gst_pad_peer_query(h->sinkpad, q));
        gboolean live = FALSE;
        GstClockTime min = 0, max = 0;
        gst_query_parse_latency(q, &live, &min, &max);
        EXPECT_EQ(min, gst_util_uint64_scale_int_round(peak - at, GST_SECOND, c.rate));
        gst_query_unref(q);
        gst_harness_teardown(h);
    }
}

// One message per 10 ms frame of the stream, with a 10 ms duration.
TEST(FullBand, FrameMessagesStandForTenMilliseconds) {
    GstHarness *h = gst_harness_new("aurvoxagc");
    GstBus *bus = gst_bus_new();
    gst_element_set_bus(h->element, bus);
    gst_harness_set_src_caps_str(h, caps_at(48000).c_str());
    g_object_set(h->element, "post-messages", TRUE, "interval", guint64(10 * GST_MSECOND), nullptr);
    const std::vector<int16_t> x = noise_speechlike(48000, 2);
    std::vector<int16_t> first(x.begin(), x.begin() + 4800);
    GstBuffer *b = gst_buffer_new_memdup(first.data(), first.size() * 2);
    GST_BUFFER_PTS(b) = 0;
    ASSERT_EQ(gst_harness_push(h, b), GST_FLOW_OK);
    size_t frames = 0;
    while (GstMessage *m = gst_bus_pop_filtered(bus, GST_MESSAGE_ELEMENT)) {
        const GstStructure *st = gst_message_get_structure(m);
        if (gst_structure_has_name(st, "aurvox-agc")) {
            guint64 duration = 0, ts = 0;
            gst_structure_get_uint64(st, "duration", &duration);
            gst_structure_get_uint64(st, "timestamp", &ts);
            EXPECT_EQ(duration, 10 * GST_MSECOND);
            EXPECT_EQ(ts, frames * 10 * GST_MSECOND);
            ++frames;
        }
        gst_message_unref(m);
    }
    EXPECT_EQ(frames, 10u);  // 100 ms pushed
    gst_element_set_bus(h->element, nullptr);
    gst_object_unref(bus);
    gst_harness_teardown(h);
}

}  // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    gst_init(&argc, &argv);
    gst_aurvox_agc_register(nullptr);
    return RUN_ALL_TESTS();
}
