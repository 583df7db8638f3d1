// The aurvoxagc element: a GstAudioFilter working in place on the buffers it
// is given. The front-end library does the work: FrameStream collects the
// samples into 10 ms frames and returns as many as came in, delayed by
// latency() samples; the catalogue makes the properties; trace rows make the
// bus messages. This file only maps GStreamer's events, queries and
// properties onto those.
//
// Threads: properties are set from the application's thread, buffers and
// events arrive on the streaming thread. Everything the two share (the
// settings and the FrameStream, whose set_params/set_mode/set_mute take
// effect at the next frame boundary) is touched under the object lock. Bus
// messages are collected under the lock and posted after it is released, so
// that a synchronous bus handler may read properties.

#include "aurvoxagc.h"

#include <gst/audio/audio.h>
#include <gst/audio/gstaudiofilter.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "params.h"
#include "stream.h"
#include "trace.h"

#if G_BYTE_ORDER != G_LITTLE_ENDIAN
#error "the element hands S16LE buffers to the engine as they are: little-endian hosts only"
#endif

GST_DEBUG_CATEGORY_STATIC(aurvox_agc_debug);
#define GST_CAT_DEFAULT aurvox_agc_debug

namespace fe = aurvox::frontend;

namespace {

constexpr const char *kCaps = "audio/x-raw, format=(string)S16LE, channels=(int)1, rate=(int){ 8000, 16000 }, "
                              "layout=(string)interleaved";

constexpr const char *kNegotiationHint =
    "aurvoxagc takes mono 16-bit audio (S16LE) at 8000 or 16000 Hz; put 'audioconvert ! audioresample' in front "
    "of it";

constexpr guint64 kFrameNs = 10 * GST_MSECOND;
constexpr guint64 kDefaultInterval = 100 * GST_MSECOND;

enum : guint {
    PROP_0,
    PROP_PRESET,
    PROP_MODE,
    PROP_MUTE,
    PROP_POST_MESSAGES,
    PROP_INTERVAL,
    PROP_PARAM0,  // + the catalogue index
};

// What the application has asked for; guarded by the object lock.
struct Settings {
    Aurvox_AGC_Params params = g_stAurvox_AGC_Params;  // cSampleRate follows the caps
    gint preset = 0;                                   // index into fe::presets()
    guint mode = AURVOX_AGC_MODE_FULL;
    bool mute = false;
    bool post_messages = false;
    guint64 interval = kDefaultInterval;
};

struct Impl {
    Settings settings;
    fe::FrameStream stream;  // object lock
    gint rate = 0;           // negotiated rate in Hz, 0 before caps

    // Streaming thread only.
    uint64_t samples_in = 0;               // input samples since the stream (re)started
    GstClockTime next_pts = GST_CLOCK_TIME_NONE;  // where the next input buffer would start
    guint64 next_offset = GST_BUFFER_OFFSET_NONE;

    // Set for each buffer before the stream runs, read by the frame hook.
    GstClockTime buf_pts = GST_CLOCK_TIME_NONE;
    uint64_t buf_first = 0;  // samples_in at the buffer's first sample
    std::vector<GstStructure *> messages;
    // The caps last refused: a sticky caps event is offered again with every
    // buffer, and the error is posted once.
    GstCaps *refused = nullptr;
};

}  // namespace

struct GstAurvoxAgc {
    GstAudioFilter parent;
    Impl *impl;
};

struct GstAurvoxAgcClass {
    GstAudioFilterClass parent_class;
};

G_DEFINE_TYPE(GstAurvoxAgc, gst_aurvox_agc, GST_TYPE_AUDIO_FILTER)

namespace {

GstAurvoxAgc *self_of(gpointer p) { return reinterpret_cast<GstAurvoxAgc *>(p); }

// ---- enumerations, made from the catalogue -----------------------------------

// "freq-gain-max" -> "GstAurvoxAgcFreqGainMax"
std::string type_name_for(const char *prop) {
    std::string s = "GstAurvoxAgc";
    bool up = true;
    for (const char *c = prop; *c; ++c) {
        if (*c == '-') {
            up = true;
            continue;
        }
        s += up ? static_cast<char>(g_ascii_toupper(*c)) : *c;
        up = false;
    }
    return s;
}

// Enum values are the user's numbers (80 for 80 Hz, 6 for 6 dB), so that
// hpf=150 and g_object_set(..., "hpf", 150, ...) mean the same. The arrays
// are registered once per process and live as long as the type system.
GType choice_enum_type(const fe::ParamSpec &spec) {
    auto *values = g_new0(GEnumValue, spec.choices.size() + 1);
    for (size_t i = 0; i < spec.choices.size(); ++i) {
        const fe::ParamChoice &c = spec.choices[i];
        values[i].value = static_cast<gint>(fe::to_user(spec, c.field));
        values[i].value_nick = c.text;
        values[i].value_name = std::strcmp(c.text, "off") == 0 ? c.text : g_strdup_printf("%s %s", c.text, spec.unit);
    }
    return g_enum_register_static(type_name_for(spec.name).c_str(), values);
}

GType preset_enum_type() {
    const auto presets = fe::presets();
    auto *values = g_new0(GEnumValue, presets.size() + 1);
    for (size_t i = 0; i < presets.size(); ++i) {
        values[i].value = static_cast<gint>(i);
        values[i].value_nick = presets[i].name;
        values[i].value_name = presets[i].blurb;
    }
    return g_enum_register_static("GstAurvoxAgcPreset", values);
}

GType mode_enum_type() {
    static const GEnumValue values[] = {
        {AURVOX_AGC_MODE_FULL, "full processing", "full"},
        {AURVOX_AGC_MODE_BYPASS, "framing and windows only: the input, delayed and shaped by the windows", "bypass"},
        {AURVOX_AGC_MODE_NO_VOICE, "full processing with every raw voice decision 0", "no-voice"},
        {0, nullptr, nullptr},
    };
    return g_enum_register_static("GstAurvoxAgcMode", values);
}

const fe::ParamSpec *param_of(guint prop_id) {
    const auto cat = fe::param_catalogue();
    if (prop_id < PROP_PARAM0 || prop_id - PROP_PARAM0 >= cat.size()) return nullptr;
    return &cat[prop_id - PROP_PARAM0];
}

GParamSpec *make_param_pspec(const fe::ParamSpec &spec) {
    const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | GST_PARAM_MUTABLE_PLAYING);
    const std::string blurb = fe::describe(spec);
    const int32_t def = fe::get_field(g_stAurvox_AGC_Params, spec);
    switch (spec.kind) {
        case fe::ParamKind::kSwitch:
            return g_param_spec_boolean(spec.name, spec.field, blurb.c_str(), def != 0, flags);
        case fe::ParamKind::kChoice:
            return g_param_spec_enum(spec.name, spec.field, blurb.c_str(), choice_enum_type(spec),
                                     static_cast<gint>(fe::to_user(spec, def)), flags);
        case fe::ParamKind::kNumber:
            break;
    }
    if (spec.integral()) {
        return g_param_spec_int(spec.name, spec.field, blurb.c_str(), static_cast<gint>(spec.min),
                                static_cast<gint>(spec.max), def, flags);
    }
    return g_param_spec_double(spec.name, spec.field, blurb.c_str(), spec.min, spec.max, fe::to_user(spec, def), flags);
}

// ---- the stream -------------------------------------------------------------------

GstClockTime samples_to_ns(uint64_t n, gint rate) {
    return gst_util_uint64_scale_int_round(n, GST_SECOND, rate);
}

// Restart as a new stream: fresh engine state, nothing owed. Object lock held.
void restart_locked(Impl &im) {
    im.stream.reset();
    im.samples_in = 0;
}

// Called by FrameStream after every frame, object lock held.
void on_frame(void *user, const AGC_State &st, const int16_t *in, const int16_t *out, size_t n) {
    auto *self = self_of(user);
    Impl &im = *self->impl;
    const Settings &s = im.settings;
    if (!s.post_messages || im.rate == 0) return;
    const uint64_t frame = im.stream.frames_run() - 1;  // 0 = the first frame since the stream started
    const uint64_t every = std::max<uint64_t>(1, s.interval / kFrameNs);
    if ((frame + 1) % every != 0) return;

    const fe::TraceRow r = fe::trace_row(st, in, out, n);
    // The frame's first input sample, relative to the buffer being processed
    // (negative when the frame began in an earlier buffer).
    const int64_t rel = static_cast<int64_t>(frame * n) - static_cast<int64_t>(im.buf_first);
    GstClockTime ts = GST_CLOCK_TIME_NONE;
    if (GST_CLOCK_TIME_IS_VALID(im.buf_pts)) {
        const GstClockTime d = samples_to_ns(static_cast<uint64_t>(rel < 0 ? -rel : rel), im.rate);
        ts = rel >= 0 ? im.buf_pts + d : (im.buf_pts >= d ? im.buf_pts - d : 0);
    }
    const GstSegment &seg = GST_BASE_TRANSFORM(self)->segment;
    const GstClockTime stream_time = gst_segment_to_stream_time(&seg, GST_FORMAT_TIME, ts);
    const GstClockTime running_time = gst_segment_to_running_time(&seg, GST_FORMAT_TIME, ts);
    GstStructure *m = gst_structure_new(
        "aurvox-agc",                                                       //
        "timestamp", G_TYPE_UINT64, ts,                                     //
        "stream-time", G_TYPE_UINT64, stream_time,                          //
        "running-time", G_TYPE_UINT64, running_time,                        //
        "duration", G_TYPE_UINT64, samples_to_ns(n, im.rate),               //
        "frame", G_TYPE_UINT64, frame,                                      //
        "input-level", G_TYPE_DOUBLE, r.in_db,                              //
        "output-level", G_TYPE_DOUBLE, r.out_db,                            //
        "envelope", G_TYPE_DOUBLE, fe::q10_to_db(r.envelope),               //
        "frame-level", G_TYPE_DOUBLE, fe::q10_to_db(r.frame_level),         //
        "vad", G_TYPE_BOOLEAN, r.vad != 0,                                  //
        "spectral-vad", G_TYPE_INT, r.spec_vad,                             //
        "snr", G_TYPE_DOUBLE, fe::q11_to_db(r.snr),                         //
        "noise-level", G_TYPE_DOUBLE, fe::q10_to_db(r.noise_level),         //
        "background-level", G_TYPE_DOUBLE, fe::q10_to_db(r.background_level),  //
        "freq-gain", G_TYPE_DOUBLE, fe::q10_to_db(r.freq_gain),             //
        "time-gain", G_TYPE_DOUBLE, fe::q10_to_db(r.time_gain),             //
        "background-gain", G_TYPE_DOUBLE, fe::q10_to_db(r.background_gain),  //
        "ctrl-mode", G_TYPE_UINT, static_cast<guint>(r.ctrl_mode),          //
        nullptr);
    im.messages.push_back(m);
}

void post_messages(GstAurvoxAgc *self) {
    std::vector<GstStructure *> ms;
    GST_OBJECT_LOCK(self);
    ms.swap(self->impl->messages);
    GST_OBJECT_UNLOCK(self);
    for (GstStructure *m : ms) gst_element_post_message(GST_ELEMENT(self), gst_message_new_element(GST_OBJECT(self), m));
}

// The samples still owed at the end of a stream (the partial frame and the
// engine's frame, latency() samples in all) as one buffer that continues the
// input's timestamps; the stream then starts afresh.
GstFlowReturn push_drain(GstAurvoxAgc *self) {
    Impl &im = *self->impl;
    GST_OBJECT_LOCK(self);
    if (!im.stream.is_open() || im.samples_in == 0 || im.rate == 0) {
        GST_OBJECT_UNLOCK(self);
        return GST_FLOW_OK;
    }
    const size_t owed = im.stream.latency();
    const gint rate = im.rate;
    GstBuffer *buf = gst_buffer_new_allocate(nullptr, owed * sizeof(int16_t), nullptr);
    GstMapInfo map;
    gst_buffer_map(buf, &map, GST_MAP_WRITE);
    im.buf_pts = im.next_pts;
    im.buf_first = im.samples_in;
    const size_t got = im.stream.drain(reinterpret_cast<int16_t *>(map.data));  // resets the stream
    im.samples_in = 0;
    GST_OBJECT_UNLOCK(self);
    gst_buffer_unmap(buf, &map);
    gst_buffer_set_size(buf, got * sizeof(int16_t));

    GST_BUFFER_PTS(buf) = im.next_pts;
    GST_BUFFER_DURATION(buf) = samples_to_ns(got, rate);
    GST_BUFFER_OFFSET(buf) = im.next_offset;
    GST_BUFFER_OFFSET_END(buf) = im.next_offset == GST_BUFFER_OFFSET_NONE ? GST_BUFFER_OFFSET_NONE : im.next_offset + got;
    if (GST_CLOCK_TIME_IS_VALID(im.next_pts)) im.next_pts += GST_BUFFER_DURATION(buf);
    if (im.next_offset != GST_BUFFER_OFFSET_NONE) im.next_offset += got;
    GST_DEBUG_OBJECT(self, "pushing the %zu samples owed at %" GST_TIME_FORMAT, got, GST_TIME_ARGS(GST_BUFFER_PTS(buf)));
    post_messages(self);
    return gst_pad_push(GST_BASE_TRANSFORM_SRC_PAD(self), buf);
}

// ---- GstBaseTransform / GstAudioFilter ---------------------------------------------

gboolean aurvox_setup(GstAudioFilter *filter, const GstAudioInfo *info) {
    auto *self = self_of(filter);
    Impl &im = *self->impl;
    const gint rate = GST_AUDIO_INFO_RATE(info);
    const int8_t code = fe::rate_code(static_cast<uint32_t>(rate));
    if (code < 0 || GST_AUDIO_INFO_CHANNELS(info) != 1 || GST_AUDIO_INFO_FORMAT(info) != GST_AUDIO_FORMAT_S16LE) {
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("%s", kNegotiationHint), ("got %d Hz, %d channels", rate, GST_AUDIO_INFO_CHANNELS(info)));
        return FALSE;
    }
    GST_OBJECT_LOCK(self);
    const bool changed = im.rate != rate;
    im.settings.params.cSampleRate = code;
    int32_t status = AURVOX_AGC_OK;
    if (!im.stream.is_open()) {
        status = im.stream.open(im.settings.params);
    } else if (im.stream.params().cSampleRate != code) {
        status = im.stream.set_params(im.settings.params);  // another rate: a fresh instance
        im.samples_in = 0;
    }
    if (status == AURVOX_AGC_OK) im.rate = rate;
    GST_OBJECT_UNLOCK(self);
    if (status != AURVOX_AGC_OK) {
        GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("the AGC engine refused its parameters (status %d)", status), (nullptr));
        return FALSE;
    }
    GST_INFO_OBJECT(self, "running at %d Hz, latency %zu samples", rate, im.stream.latency());
    if (changed) gst_element_post_message(GST_ELEMENT(self), gst_message_new_latency(GST_OBJECT(self)));
    return TRUE;
}

// Any raw audio is let through to the caps event, which refuses what the
// engine cannot take with a message that says what to put in front; the caps
// query still offers only what the engine takes, so converters upstream
// choose it.
gboolean aurvox_accept_caps(GstBaseTransform *trans, GstPadDirection direction, GstCaps *caps) {
    if (direction == GST_PAD_SINK && gst_caps_get_size(caps) == 1 &&
        gst_structure_has_name(gst_caps_get_structure(caps, 0), "audio/x-raw")) {
        return TRUE;
    }
    return GST_BASE_TRANSFORM_CLASS(gst_aurvox_agc_parent_class)->accept_caps(trans, direction, caps);
}

gboolean aurvox_sink_event(GstBaseTransform *trans, GstEvent *event) {
    auto *self = self_of(trans);
    Impl &im = *self->impl;
    switch (GST_EVENT_TYPE(event)) {
        case GST_EVENT_CAPS: {
            GstCaps *caps = nullptr;
            gst_event_parse_caps(event, &caps);
            GstCaps *ours = gst_caps_from_string(kCaps);
            const bool fits = gst_caps_is_subset(caps, ours);
            gst_caps_unref(ours);
            if (!fits) {
                if (!im.refused || !gst_caps_is_equal(im.refused, caps)) {
                    gchar *offered = gst_caps_to_string(caps);
                    GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("%s", kNegotiationHint), ("offered: %s", offered));
                    g_free(offered);
                    gst_caps_replace(&im.refused, caps);
                }
                gst_event_unref(event);
                return FALSE;
            }
            gst_caps_replace(&im.refused, nullptr);
            // A switch to the other rate: the samples owed at the old rate
            // go out under the old caps first.
            gint rate = 0;
            gst_structure_get_int(gst_caps_get_structure(caps, 0), "rate", &rate);
            if (im.rate != 0 && rate != im.rate) push_drain(self);
            break;
        }
        case GST_EVENT_EOS:
            push_drain(self);
            break;
        case GST_EVENT_FLUSH_STOP:
            GST_OBJECT_LOCK(self);
            restart_locked(im);
            GST_OBJECT_UNLOCK(self);
            im.next_pts = GST_CLOCK_TIME_NONE;
            im.next_offset = GST_BUFFER_OFFSET_NONE;
            break;
        default:
            break;
    }
    return GST_BASE_TRANSFORM_CLASS(gst_aurvox_agc_parent_class)->sink_event(trans, event);
}

gboolean aurvox_query(GstBaseTransform *trans, GstPadDirection direction, GstQuery *query) {
    const gboolean ok = GST_BASE_TRANSFORM_CLASS(gst_aurvox_agc_parent_class)->query(trans, direction, query);
    if (!ok || direction != GST_PAD_SRC || GST_QUERY_TYPE(query) != GST_QUERY_LATENCY) return ok;
    auto *self = self_of(trans);
    GST_OBJECT_LOCK(self);
    // Before caps, the default record's rate (16 kHz).
    const gint rate = self->impl->rate ? self->impl->rate : 16000;
    const size_t samples = self->impl->stream.is_open() ? self->impl->stream.latency() : 2 * 160 - 1;
    GST_OBJECT_UNLOCK(self);
    const GstClockTime ours = samples_to_ns(samples, rate);
    gboolean live = FALSE;
    GstClockTime min = 0, max = GST_CLOCK_TIME_NONE;
    gst_query_parse_latency(query, &live, &min, &max);
    GST_DEBUG_OBJECT(self, "adding %" GST_TIME_FORMAT " to the upstream latency", GST_TIME_ARGS(ours));
    gst_query_set_latency(query, live, min + ours, GST_CLOCK_TIME_IS_VALID(max) ? max + ours : max);
    return TRUE;
}

GstFlowReturn aurvox_transform_ip(GstBaseTransform *trans, GstBuffer *buf) {
    auto *self = self_of(trans);
    Impl &im = *self->impl;
    GstMapInfo map;
    if (!gst_buffer_map(buf, &map, GST_MAP_READWRITE)) {
        GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("cannot map a buffer for writing"), (nullptr));
        return GST_FLOW_ERROR;
    }
    const size_t n = map.size / sizeof(int16_t);
    // Engine frames are read and written as int16_t: a buffer at an odd
    // address (rare, but allowed) goes through an aligned copy.
    const bool aligned = reinterpret_cast<uintptr_t>(map.data) % alignof(int16_t) == 0;
    std::vector<int16_t> copy;
    int16_t *pcm = nullptr;
    if (aligned) {
        pcm = reinterpret_cast<int16_t *>(map.data);
    } else {
        copy.resize(n);
        std::memcpy(copy.data(), map.data, n * sizeof(int16_t));
        pcm = copy.data();
    }

    GST_OBJECT_LOCK(self);
    if (GST_BUFFER_IS_DISCONT(buf) && im.samples_in > 0) {
        GST_DEBUG_OBJECT(self, "discontinuity: restarting the stream");
        restart_locked(im);
    }
    im.buf_pts = GST_BUFFER_PTS(buf);
    im.buf_first = im.samples_in;
    im.stream.process(pcm, pcm, n);
    im.samples_in += n;
    const gint rate = im.rate;
    GST_OBJECT_UNLOCK(self);

    if (!aligned) std::memcpy(map.data, copy.data(), n * sizeof(int16_t));
    gst_buffer_unmap(buf, &map);

    if (GST_BUFFER_PTS_IS_VALID(buf) && rate) im.next_pts = GST_BUFFER_PTS(buf) + samples_to_ns(n, rate);
    im.next_offset = GST_BUFFER_OFFSET(buf) == GST_BUFFER_OFFSET_NONE ? GST_BUFFER_OFFSET_NONE : GST_BUFFER_OFFSET(buf) + n;
    post_messages(self);
    return GST_FLOW_OK;
}

gboolean aurvox_start(GstBaseTransform *trans) {
    auto *self = self_of(trans);
    GST_OBJECT_LOCK(self);
    restart_locked(*self->impl);
    GST_OBJECT_UNLOCK(self);
    gst_caps_replace(&self->impl->refused, nullptr);
    self->impl->next_pts = GST_CLOCK_TIME_NONE;
    self->impl->next_offset = GST_BUFFER_OFFSET_NONE;
    return TRUE;
}

// ---- properties -------------------------------------------------------------------

// Hands the record to the stream (object lock held): checked now, applied by
// the engine's parameter call at the next frame boundary. A record equal to
// the one in force is not handed over, as the call restarts the gains.
void params_changed_locked(Impl &im, const Aurvox_AGC_Params &before) {
    if (std::memcmp(&before, &im.settings.params, sizeof before) == 0 || !im.stream.is_open()) return;
    const int32_t status = im.stream.set_params(im.settings.params);
    if (status != AURVOX_AGC_OK) {
        // Cannot happen for values inside the properties' ranges.
        GST_WARNING("the engine refused the parameters (status %d); keeping the previous ones", status);
        im.settings.params = before;
    }
}

void aurvox_set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) {
    auto *self = self_of(object);
    Impl &im = *self->impl;
    bool preset_loaded = false;
    GST_OBJECT_LOCK(self);
    const Aurvox_AGC_Params before = im.settings.params;
    switch (prop_id) {
        case PROP_PRESET: {
            const gint i = g_value_get_enum(value);
            const auto p = fe::preset_params(fe::presets()[static_cast<size_t>(i)].name, before.cSampleRate);
            im.settings.preset = i;
            im.settings.params = *p;
            params_changed_locked(im, before);
            preset_loaded = true;
            break;
        }
        case PROP_MODE:
            im.settings.mode = static_cast<guint>(g_value_get_enum(value));
            im.stream.set_mode(im.settings.mode);
            break;
        case PROP_MUTE:
            im.settings.mute = g_value_get_boolean(value);
            im.stream.set_mute(im.settings.mute);
            break;
        case PROP_POST_MESSAGES:
            im.settings.post_messages = g_value_get_boolean(value);
            break;
        case PROP_INTERVAL:
            im.settings.interval = g_value_get_uint64(value);
            break;
        default: {
            const fe::ParamSpec *spec = param_of(prop_id);
            if (!spec) {
                GST_OBJECT_UNLOCK(self);
                G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
                return;
            }
            double user = 0;
            switch (spec->kind) {
                case fe::ParamKind::kSwitch: user = g_value_get_boolean(value) ? 1 : 0; break;
                case fe::ParamKind::kChoice: user = g_value_get_enum(value); break;
                case fe::ParamKind::kNumber:
                    user = spec->integral() ? g_value_get_int(value) : g_value_get_double(value);
                    break;
            }
            std::string error;
            const auto field = fe::from_user(*spec, user, &error);
            if (!field) {
                // The pspec's range is the catalogue's, so this is only
                // reached by a value GLib let through (NaN).
                GST_OBJECT_UNLOCK(self);
                GST_WARNING_OBJECT(self, "%s", error.c_str());
                return;
            }
            fe::set_field(im.settings.params, *spec, *field);
            params_changed_locked(im, before);
            break;
        }
    }
    GST_OBJECT_UNLOCK(self);
    if (preset_loaded) {
        GObjectClass *klass = G_OBJECT_GET_CLASS(object);
        for (const fe::ParamSpec &spec : fe::param_catalogue()) {
            g_object_notify_by_pspec(object, g_object_class_find_property(klass, spec.name));
        }
    }
}

void aurvox_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
    auto *self = self_of(object);
    const Settings &s = self->impl->settings;
    GST_OBJECT_LOCK(self);
    switch (prop_id) {
        case PROP_PRESET: g_value_set_enum(value, s.preset); break;
        case PROP_MODE: g_value_set_enum(value, static_cast<gint>(s.mode)); break;
        case PROP_MUTE: g_value_set_boolean(value, s.mute); break;
        case PROP_POST_MESSAGES: g_value_set_boolean(value, s.post_messages); break;
        case PROP_INTERVAL: g_value_set_uint64(value, s.interval); break;
        default: {
            const fe::ParamSpec *spec = param_of(prop_id);
            if (!spec) {
                G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
                break;
            }
            const int32_t field = fe::get_field(s.params, *spec);
            const double user = fe::to_user(*spec, field);
            switch (spec->kind) {
                case fe::ParamKind::kSwitch: g_value_set_boolean(value, field != 0); break;
                case fe::ParamKind::kChoice: g_value_set_enum(value, static_cast<gint>(user)); break;
                case fe::ParamKind::kNumber:
                    if (spec->integral()) {
                        g_value_set_int(value, field);
                    } else {
                        g_value_set_double(value, user);
                    }
                    break;
            }
            break;
        }
    }
    GST_OBJECT_UNLOCK(self);
}

void aurvox_finalize(GObject *object) {
    auto *self = self_of(object);
    for (GstStructure *m : self->impl->messages) gst_structure_free(m);
    gst_caps_replace(&self->impl->refused, nullptr);
    delete self->impl;
    self->impl = nullptr;
    G_OBJECT_CLASS(gst_aurvox_agc_parent_class)->finalize(object);
}

}  // namespace

static void gst_aurvox_agc_init(GstAurvoxAgc *self) {
    self->impl = new Impl;
    self->impl->stream.set_hook(on_frame, self);
    // Always in place: n samples in, n samples out, in the same buffer.
    gst_base_transform_set_in_place(GST_BASE_TRANSFORM(self), TRUE);
    gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(self), FALSE);
}

static void gst_aurvox_agc_class_init(GstAurvoxAgcClass *klass) {
    GST_DEBUG_CATEGORY_INIT(aurvox_agc_debug, "aurvoxagc", 0, "Aurvox AGC element");
    GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
    GstElementClass *element_class = GST_ELEMENT_CLASS(klass);
    GstBaseTransformClass *bt_class = GST_BASE_TRANSFORM_CLASS(klass);
    GstAudioFilterClass *af_class = GST_AUDIO_FILTER_CLASS(klass);

    gobject_class->set_property = aurvox_set_property;
    gobject_class->get_property = aurvox_get_property;
    gobject_class->finalize = aurvox_finalize;

    const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING);
    const std::string preset_blurb =
        "parameter set loaded into all the parameter properties when this is set (" + fe::preset_names() +
        "); properties set after it change single values on top of it";
    g_object_class_install_property(
        gobject_class, PROP_PRESET,
        g_param_spec_enum("preset", "Preset", preset_blurb.c_str(), preset_enum_type(), 0,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | GST_PARAM_MUTABLE_PLAYING)));
    g_object_class_install_property(
        gobject_class, PROP_MODE,
        g_param_spec_enum("mode", "Mode", "processing mode, from the next 10 ms frame on", mode_enum_type(),
                          AURVOX_AGC_MODE_FULL, flags));
    g_object_class_install_property(
        gobject_class, PROP_MUTE,
        g_param_spec_boolean("mute", "Mute", "fade the output to silence from the next 10 ms frame on", FALSE, flags));
    g_object_class_install_property(
        gobject_class, PROP_POST_MESSAGES,
        g_param_spec_boolean("post-messages", "Post messages",
                             "post an element message \"aurvox-agc\" every interval: input and output level (dBFS), "
                             "time-domain, frequency-path and background gains (dB), voice activity, SNR (dB), noise "
                             "and background levels (dB), control mode",
                             FALSE, flags));
    g_object_class_install_property(
        gobject_class, PROP_INTERVAL,
        g_param_spec_uint64("interval", "Interval",
                            "time between two messages in nanoseconds, counted in whole 10 ms frames (rounded down); "
                            "each message describes the last frame of its interval",
                            kFrameNs, G_MAXUINT64, kDefaultInterval, flags));
    const auto cat = fe::param_catalogue();
    for (size_t i = 0; i < cat.size(); ++i) {
        g_object_class_install_property(gobject_class, PROP_PARAM0 + static_cast<guint>(i), make_param_pspec(cat[i]));
    }

    gst_element_class_set_static_metadata(
        element_class, "Aurvox automatic gain control", "Filter/Effect/Audio",
        "Fixed-point speech AGC: raises quiet speech towards a target level, frame by frame (10 ms), with "
        "sub-band voice activity and noise tracking; mono S16LE at 8000 or 16000 Hz",
        "Aurvox AGC developers");

    GstCaps *caps = gst_caps_from_string(kCaps);
    gst_audio_filter_class_add_pad_templates(af_class, caps);
    gst_caps_unref(caps);

    bt_class->transform_ip = aurvox_transform_ip;
    bt_class->sink_event = aurvox_sink_event;
    bt_class->accept_caps = aurvox_accept_caps;
    bt_class->query = aurvox_query;
    bt_class->start = aurvox_start;
    af_class->setup = aurvox_setup;

}

gboolean gst_aurvox_agc_register(GstPlugin *plugin) {
    return gst_element_register(plugin, "aurvoxagc", GST_RANK_NONE, GST_TYPE_AURVOX_AGC);
}
