// Pushes a number of 10 ms frames of real speech through appsrc ! ELEMENT !
// fakesink and exits: the workload for the element's instruction count per
// frame (callgrind), beside aurvox_frames for the bare engine. Run it with 0
// frames for the baseline that is subtracted.
//
//   aurvox_gst_frames ELEMENT RATE FRAMES BUFFER SPEECH.raw
//     ELEMENT aurvoxagc, or identity for GStreamer's own cost of the same
//     pipeline; RATE 8000|16000; BUFFER samples per buffer; SPEECH 16-bit
//     little-endian raw PCM at RATE.

#include <gst/gst.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "aurvoxagc.h"

int main(int argc, char **argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: aurvox_gst_frames ELEMENT RATE FRAMES BUFFER SPEECH.raw\n");
        return 2;
    }
    const std::string element = argv[1];
    const int rate = std::atoi(argv[2]);
    const long frames = std::atol(argv[3]);
    const long per_buffer = std::atol(argv[4]);
    FILE *f = std::fopen(argv[5], "rb");
    if (!f || (rate != 8000 && rate != 16000) || per_buffer < 1) {
        std::fprintf(stderr, "aurvox_gst_frames: cannot read %s, or rate %d / buffer %ld not supported\n", argv[5], rate,
                     per_buffer);
        return 1;
    }
    std::vector<int16_t> speech;
    int16_t chunk[4096];
    for (size_t n; (n = std::fread(chunk, 2, 4096, f)) > 0;) speech.insert(speech.end(), chunk, chunk + n);
    std::fclose(f);
    if (speech.size() < size_t(per_buffer)) return 1;

    gst_init(&argc, &argv);
    gst_aurvox_agc_register(nullptr);
    const std::string desc = "appsrc name=src format=time block=true caps=audio/x-raw,format=S16LE,channels=1,rate=" +
                             std::to_string(rate) + ",layout=interleaved ! " + element + " ! fakesink sync=false";
    GError *err = nullptr;
    GstElement *pipeline = gst_parse_launch(desc.c_str(), &err);
    if (!pipeline) {
        std::fprintf(stderr, "aurvox_gst_frames: %s\n", err->message);
        return 1;
    }
    GstElement *src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);

    const uint64_t total = uint64_t(frames) * uint64_t(rate / 100);
    uint64_t sent = 0;
    size_t pos = 0;
    while (sent < total) {
        const size_t n = size_t(std::min<uint64_t>(uint64_t(per_buffer), total - sent));
        if (pos + n > speech.size()) pos = 0;
        GstBuffer *b = gst_buffer_new_memdup(&speech[pos], n * sizeof(int16_t));
        GST_BUFFER_PTS(b) = gst_util_uint64_scale_int(sent, GST_SECOND, rate);
        GST_BUFFER_DURATION(b) = gst_util_uint64_scale_int(n, GST_SECOND, rate);
        GstFlowReturn ret = GST_FLOW_OK;
        g_signal_emit_by_name(src, "push-buffer", b, &ret);
        gst_buffer_unref(b);
        if (ret != GST_FLOW_OK) break;
        sent += n;
        pos += n;
    }
    GstFlowReturn ret = GST_FLOW_OK;
    g_signal_emit_by_name(src, "end-of-stream", &ret);
    GstBus *bus = gst_element_get_bus(pipeline);
    GstMessage *m =
        gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
    if (m) gst_message_unref(m);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(src);
    gst_object_unref(pipeline);
    std::printf("%llu samples\n", static_cast<unsigned long long>(sent));
    return ok ? 0 : 1;
}
