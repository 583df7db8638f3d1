// The element's audio path allocates nothing once the stream runs: with a
// counting allocator linked into this program, the element's own
// transform (plain buffers, DISCONT, odd addresses, a flush, property
// changes taken over) and its set-up for another rate are counted. The
// element's virtual methods are called directly, so that what GStreamer
// does around them (queues, events) is not counted.

#include <gst/audio/audio.h>
#include <gst/audio/gstaudiofilter.h>
#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "aurvoxagc.h"
#include "reference.h"
#include "support/count_alloc.h"

using namespace aurvox::gsttest;

namespace {

GstBuffer *buffer_of(const std::vector<int16_t> &x, size_t from, size_t n, bool discont = false) {
    GstBuffer *b = gst_buffer_new_memdup(x.data() + from, n * sizeof(int16_t));
    if (discont) GST_BUFFER_FLAG_SET(b, GST_BUFFER_FLAG_DISCONT);
    GST_BUFFER_PTS(b) = from * GST_SECOND / 16000;
    return b;
}

GstBuffer *odd_buffer_of(const std::vector<int16_t> &x, size_t from, size_t n) {
    auto *bytes = static_cast<guint8 *>(g_malloc(2 * n + 1));
    std::memcpy(bytes + 1, x.data() + from, 2 * n);
    return gst_buffer_new_wrapped_full(GstMemoryFlags(0), bytes, 2 * n + 1, 1, 2 * n, bytes, g_free);
}

TEST(ElementAllocations, NoneOnTheAudioPath) {
    const std::vector<int16_t> x = speech(16000);
    GstHarness *h = gst_harness_new("aurvoxagc");
    gst_harness_set_src_caps_str(h, "audio/x-raw, format=S16LE, channels=1, rate=16000, layout=interleaved");
    ASSERT_EQ(gst_harness_push(h, buffer_of(x, 0, 1600)), GST_FLOW_OK);  // caps, set-up, first buffer
    gst_buffer_unref(gst_harness_pull(h));

    GstBaseTransform *trans = GST_BASE_TRANSFORM(h->element);
    GstBaseTransformClass *bt = GST_BASE_TRANSFORM_GET_CLASS(trans);
    GstAudioFilterClass *af = GST_AUDIO_FILTER_GET_CLASS(h->element);
    const struct {
        const char *name;
        GstBuffer *(*make)(const std::vector<int16_t> &);
        void (*before)(GstHarness *);
    } cases[] = {
        {"buffers", [](const std::vector<int16_t> &v) { return buffer_of(v, 1600, 3333); }, nullptr},
        {"discont", [](const std::vector<int16_t> &v) { return buffer_of(v, 4933, 500, true); }, nullptr},
        {"odd address", [](const std::vector<int16_t> &v) { return odd_buffer_of(v, 5433, 2500); }, nullptr},
        {"changes taken over",
         [](const std::vector<int16_t> &v) { return buffer_of(v, 7933, 700); },
         [](GstHarness *hh) { g_object_set(hh->element, "max-gain", 9, "mute", TRUE, "mode", 4, nullptr); }},
        {"after a flush", [](const std::vector<int16_t> &v) { return buffer_of(v, 8633, 900); },
         [](GstHarness *hh) {
             gst_harness_push_event(hh, gst_event_new_flush_start());
             gst_harness_push_event(hh, gst_event_new_flush_stop(TRUE));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.before) c.before(h);
        GstBuffer *b = c.make(x);
        aurvox_count_alloc_arm();
        const GstFlowReturn r = bt->transform_ip(trans, b);
        EXPECT_EQ(aurvox_count_alloc_disarm(), 0);
        EXPECT_EQ(r, GST_FLOW_OK);
        gst_buffer_unref(b);
    }

    // A change of rate: the instance formatted again in place.
    GstAudioInfo info;
    gst_audio_info_set_format(&info, GST_AUDIO_FORMAT_S16LE, 8000, 1, nullptr);
    aurvox_count_alloc_arm();
    const gboolean ok = af->setup(GST_AUDIO_FILTER(h->element), &info);
    const long n = aurvox_count_alloc_disarm();
    EXPECT_TRUE(ok);
    // Setting up for another rate posts a latency message (GStreamer's
    // allocation, once per change of rate), nothing else.
    EXPECT_LE(n, 8) << "the set-up allocates more than its latency message";
    gst_harness_teardown(h);
}

// A change of rate with samples owed (pushed as one more buffer at the old
// rate) allocates no more than one with nothing owed: the buffer comes from
// the element's own pool. Both go through GStreamer's negotiation, which
// allocates for itself; only the difference is the element's. Downstream is
// a pad that drops what it gets, so the buffer goes back to the pool.
GstFlowReturn drop_buffer(GstPad *, GstObject *, GstBuffer *b) {
    gst_buffer_unref(b);
    return GST_FLOW_OK;
}
gboolean drop_event(GstPad *, GstObject *, GstEvent *e) {
    gst_event_unref(e);
    return TRUE;
}

TEST(ElementAllocations, TheSamplesOwedAtARateChangeNeedNoAllocation) {
    const std::vector<int16_t> x = speech(16000);
    GstElement *el = gst_element_factory_make("aurvoxagc", nullptr);
    GstPad *src = gst_pad_new("src", GST_PAD_SRC), *sink = gst_pad_new("sink", GST_PAD_SINK);
    gst_pad_set_chain_function(sink, drop_buffer);
    gst_pad_set_event_function(sink, drop_event);
    GstPad *el_sink = gst_element_get_static_pad(el, "sink"), *el_src = gst_element_get_static_pad(el, "src");
    ASSERT_EQ(gst_pad_link(src, el_sink), GST_PAD_LINK_OK);
    ASSERT_EQ(gst_pad_link(el_src, sink), GST_PAD_LINK_OK);
    gst_pad_set_active(src, TRUE);
    gst_pad_set_active(sink, TRUE);
    ASSERT_EQ(gst_element_set_state(el, GST_STATE_PLAYING), GST_STATE_CHANGE_SUCCESS);
    gst_pad_push_event(src, gst_event_new_stream_start("s"));
    GstCaps *c16 = gst_caps_from_string("audio/x-raw, format=S16LE, channels=1, rate=16000, layout=interleaved");
    GstCaps *c8 = gst_caps_from_string("audio/x-raw, format=S16LE, channels=1, rate=8000, layout=interleaved");
    gst_pad_push_event(src, gst_event_new_caps(c16));
    GstSegment seg;
    gst_segment_init(&seg, GST_FORMAT_TIME);
    gst_pad_push_event(src, gst_event_new_segment(&seg));
    // One switch: caps at the other rate, after a buffer (samples owed) or
    // not (nothing owed: the stream has just been drained).
    auto count_switch = [&](GstCaps *to, bool owed) {
        if (owed) gst_pad_push(src, buffer_of(x, 0, 1000));
        GstEvent *e = gst_event_new_caps(to);
        aurvox_count_alloc_arm();
        gst_pad_push_event(src, e);
        return aurvox_count_alloc_disarm();
    };
    for (int warm = 0; warm < 3; ++warm) {
        count_switch(c8, true);
        count_switch(c16, true);
    }
    const long without = count_switch(c8, false) + count_switch(c16, false);
    const long with = count_switch(c8, true) + count_switch(c16, true);
    EXPECT_EQ(with, without) << "allocations for the samples owed";
    gst_element_set_state(el, GST_STATE_NULL);
    gst_caps_unref(c16);
    gst_caps_unref(c8);
    gst_object_unref(el_sink);
    gst_object_unref(el_src);
    gst_object_unref(src);
    gst_object_unref(sink);
    gst_object_unref(el);
}

}  // namespace

int main(int argc, char **argv) {
    gst_init(&argc, &argv);
    gst_aurvox_agc_register(nullptr);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    gst_deinit();
    return result;
}
