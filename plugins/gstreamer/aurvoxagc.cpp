// The aurvoxagc element: a GstAudioFilter working in place on the buffers it
// is given. The front-end library does the work: FrameStream collects the
// samples into 10 ms frames and returns as many as came in, delayed by
// latency() samples; the catalogue makes the properties; trace rows make the
// bus messages. This file only maps GStreamer's events, queries and
// properties onto those.
//
// Threads: properties are set from the application's thread, buffers and
// events arrive on the streaming thread. The application side writes what
// it asks for into `Shared` under the object lock and raises `changed`;
// the streaming thread takes the changes over at the start of a buffer,
// with a try-lock held only for that copy (if the application holds the
// lock just then, the changes wait for the next buffer), and processes
// without any lock. So the streaming thread never waits for the
// application, and a g_object_get never waits for a buffer to be
// processed. FrameStream, the record in force and everything about the
// stream belong to the streaming thread alone; the rate the latency query
// needs is an atomic. Bus messages are built and posted on the streaming
// thread with no lock held, so a synchronous bus handler may read
// properties.

#include "aurvoxagc.h"

#include <gst/audio/audio.h>
#include <gst/audio/gstaudiofilter.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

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
    "of it (in a playbin: audio-filter=\"audioresample ! aurvoxagc\")";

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
    Aurvox_AGC_Params params = g_stAurvox_AGC_Params;  // cSampleRate: see Impl::params
    gint preset = 0;                                   // index into fe::presets()
    guint mode = AURVOX_AGC_MODE_FULL;
    bool mute = false;
    bool post_messages = false;
    guint64 interval = kDefaultInterval;
};

// The application's side, object lock: the settings, and which of them the
// streaming thread has not taken over yet.
struct Shared {
    Settings settings;
    bool params_new = false, mode_new = false, mute_new = false;
};

struct Impl {
    Shared shared;                     // object lock
    std::atomic<bool> changed{false};  // shared holds something not yet taken over
    std::atomic<gint> rate{0};         // negotiated rate in Hz, 0 before caps

    // Streaming thread only.
    fe::FrameStream stream;
    Aurvox_AGC_Params params = g_stAurvox_AGC_Params;  // the record handed to the stream, at its rate
    bool post_messages = false;
    guint64 interval = kDefaultInterval;
    GstClockTime next_pts = GST_CLOCK_TIME_NONE;  // where the next input buffer would start
    guint64 next_offset = GST_BUFFER_OFFSET_NONE;
    // The stream goes on through the next DISCONT: a new segment without a
    // flush (a segment seek, a loop), or the first buffer after a flush.
    bool continuing = false;
    bool flushed = false;  // a flush arrived: the stream's audio is dropped at the next buffer
    // After a change of rate, the new stream's first samples (its start-up,
    // within its latency) that are dropped because the samples owed at the
    // old rate took their time.
    uint64_t skip = 0;
    GstClockTime owed_end = GST_CLOCK_TIME_NONE;  // where the samples owed at the old rate end

    // Set for each buffer before the stream runs, read by the frame hook.
    GstClockTime buf_pts = GST_CLOCK_TIME_NONE;
    uint64_t buf_first = 0;  // stream.samples_in() at the buffer's first sample
    // The caps last refused: a sticky caps event is offered again with every
    // buffer, and the error is posted once. Likewise the hint after a caps
    // query that nothing we take could answer.
    GstCaps *refused = nullptr;
    bool hinted = false;
    // A buffer at an odd address goes through here, a piece at a time.
    int16_t scratch[1024];
    // The buffers of samples owed (at EOS, at a change of rate), made at
    // start and given back by downstream, so that a drain allocates nothing.
    GstBufferPool *owed_pool = nullptr;
};

// The rates the element runs at are in kCaps, the hint and the metadata;
// what follows from a rate is here. The stream's latency at a rate in Hz:
// two 10 ms frames less a sample.
constexpr size_t latency_at(gint rate) { return 2 * static_cast<size_t>(rate / 100) - 1; }
constexpr gint kDefaultRate = 16000;  // the default record's, before caps
constexpr size_t kMaxOwed = latency_at(16000);  // the most samples a drain can owe

// The object lock, made visible to ThreadSanitizer: GLib's mutex is built
// on futexes, which the sanitizer does not see.
#if defined(__SANITIZE_THREAD__)
#define AURVOX_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define AURVOX_TSAN 1
#endif
#endif
#ifdef AURVOX_TSAN
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
#define AURVOX_LOCKED(self) __tsan_acquire(self)
#define AURVOX_UNLOCKING(self) __tsan_release(self)
#else
#define AURVOX_LOCKED(self) ((void)0)
#define AURVOX_UNLOCKING(self) ((void)0)
#endif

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

// The property's nick, for tools that show one: its name as words
// ("freq-gain-max" -> "Freq gain max"), not the record's field name.
std::string nick_for(const char *prop) {
    std::string s = prop;
    for (char &c : s) {
        if (c == '-') c = ' ';
    }
    if (!s.empty()) s[0] = static_cast<char>(g_ascii_toupper(s[0]));
    return s;
}

GParamSpec *make_param_pspec(const fe::ParamSpec &spec) {
    const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | GST_PARAM_MUTABLE_PLAYING);
    const std::string blurb = fe::describe(spec);
    // GLib keeps a copy of the texts (no G_PARAM_STATIC_STRINGS).
    const std::string nick_text = nick_for(spec.name);
    const char *nick = nick_text.c_str();
    const int32_t def = fe::get_field(g_stAurvox_AGC_Params, spec);
    switch (spec.kind) {
        case fe::ParamKind::kSwitch:
            return g_param_spec_boolean(spec.name, nick, blurb.c_str(), def != 0, flags);
        case fe::ParamKind::kChoice:
            return g_param_spec_enum(spec.name, nick, blurb.c_str(), choice_enum_type(spec),
                                     static_cast<gint>(fe::to_user(spec, def)), flags);
        case fe::ParamKind::kNumber:
            break;
    }
    if (spec.integral()) {
        return g_param_spec_int(spec.name, nick, blurb.c_str(), static_cast<gint>(spec.min),
                                static_cast<gint>(spec.max), def, flags);
    }
    return g_param_spec_double(spec.name, nick, blurb.c_str(), spec.min, spec.max, fe::to_user(spec, def), flags);
}

// ---- the object lock and the hand-over -------------------------------------------

void lock(GstAurvoxAgc *self) {
    GST_OBJECT_LOCK(self);
    AURVOX_LOCKED(self);
}

bool try_lock(GstAurvoxAgc *self) {
    if (!g_mutex_trylock(GST_OBJECT_GET_LOCK(self))) return false;
    AURVOX_LOCKED(self);
    return true;
}

void unlock(GstAurvoxAgc *self) {
    AURVOX_UNLOCKING(self);
    GST_OBJECT_UNLOCK(self);
}

// The record at the stream's rate (the settings leave cSampleRate alone).
Aurvox_AGC_Params at_rate(const Aurvox_AGC_Params &p, int8_t rate_code) {
    Aurvox_AGC_Params r = p;
    r.cSampleRate = rate_code;
    return r;
}

// Gives the stream what the application changed: streaming thread, with
// the settings copied under the lock (`copied`) or taken as they are.
void apply_changes(Impl &im, const Settings &s, bool params_new, bool mode_new, bool mute_new) {
    im.post_messages = s.post_messages;
    im.interval = s.interval;
    if (mode_new) im.stream.set_mode(s.mode);
    if (mute_new) im.stream.set_mute(s.mute);
    if (!params_new) return;
    const Aurvox_AGC_Params p = at_rate(s.params, im.params.cSampleRate);
    // A record equal to the one in force is not handed over, as the
    // engine's parameter call restarts the gains.
    if (std::memcmp(&p, &im.params, sizeof p) == 0) return;
    if (!im.stream.is_open() || im.stream.set_params(p) == AURVOX_AGC_OK) im.params = p;
}

// Streaming thread, at the start of every buffer: takes over the changes,
// if there are any and the lock is free now. Copies a few dozen bytes.
void take_changes(GstAurvoxAgc *self) {
    Impl &im = *self->impl;
    if (!im.changed.load(std::memory_order_acquire) || !try_lock(self)) return;
    const Settings s = im.shared.settings;
    const bool params_new = im.shared.params_new, mode_new = im.shared.mode_new, mute_new = im.shared.mute_new;
    im.shared.params_new = im.shared.mode_new = im.shared.mute_new = false;
    im.changed.store(false, std::memory_order_relaxed);
    unlock(self);
    apply_changes(im, s, params_new, mode_new, mute_new);
}

// ---- the stream -------------------------------------------------------------------

GstClockTime samples_to_ns(uint64_t n, gint rate) {
    return gst_util_uint64_scale_int_round(n, GST_SECOND, rate);
}

// Restart as a new stream: fresh engine state, nothing owed.
void restart(Impl &im) {
    im.stream.reset();
    im.skip = 0;
}

// Called by FrameStream after every frame, on the streaming thread with no
// lock held: the message is built from the instance as the frame left it.
void on_frame(void *user, const AGC_State &st, const int16_t *in, const int16_t *out, size_t n) {
    auto *self = self_of(user);
    Impl &im = *self->impl;
    const gint rate = im.rate.load(std::memory_order_relaxed);
    if (!im.post_messages || rate == 0) return;
    const uint64_t frame = im.stream.frames_run() - 1;  // 0 = the first frame since the stream started
    const uint64_t every = std::max<uint64_t>(1, im.interval / kFrameNs);
    if ((frame + 1) % every != 0) return;

    const fe::TraceRow r = fe::trace_row(st, in, out, n);
    // The frame's first input sample, relative to the buffer being processed
    // (negative when the frame began in an earlier buffer).
    const int64_t rel = static_cast<int64_t>(frame * n) - static_cast<int64_t>(im.buf_first);
    GstClockTime ts = GST_CLOCK_TIME_NONE;
    if (GST_CLOCK_TIME_IS_VALID(im.buf_pts)) {
        const GstClockTime d = samples_to_ns(static_cast<uint64_t>(rel < 0 ? -rel : rel), rate);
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
        "duration", G_TYPE_UINT64, samples_to_ns(n, rate),                  //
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
    gst_element_post_message(GST_ELEMENT(self), gst_message_new_element(GST_OBJECT(self), m));
}

// n samples at pcm through the stream, in place. Samples at an odd address
// (rare, but GStreamer allows it) go through the scratch buffer a piece at
// a time, as the engine reads and writes whole int16_t.
void process_bytes(Impl &im, guint8 *pcm, size_t n) {
    if (reinterpret_cast<uintptr_t>(pcm) % alignof(int16_t) == 0) {
        auto *x = reinterpret_cast<int16_t *>(pcm);
        im.stream.process(x, x, n);
        return;
    }
    for (size_t done = 0; done < n;) {
        const size_t k = std::min(n - done, std::size(im.scratch));
        std::memcpy(im.scratch, pcm + done * sizeof(int16_t), k * sizeof(int16_t));
        im.stream.process(im.scratch, im.scratch, k);
        std::memcpy(pcm + done * sizeof(int16_t), im.scratch, k * sizeof(int16_t));
        done += k;
    }
}

// The samples still owed at the end of a stream (the partial frame and the
// engine's frame, latency() samples in all) as one buffer that continues the
// input's timestamps; the stream then starts afresh. Returns the duration of
// what it pushed (0 if nothing was owed).
GstClockTime push_drain(GstAurvoxAgc *self, GstFlowReturn *ret) {
    Impl &im = *self->impl;
    *ret = GST_FLOW_OK;
    const gint rate = im.rate.load(std::memory_order_relaxed);
    if (!im.stream.is_open() || im.stream.samples_in() == 0 || rate == 0) return 0;
    take_changes(self);
    const size_t owed = im.stream.latency();
    GstBuffer *buf = nullptr;
    if (!im.owed_pool || owed > kMaxOwed || gst_buffer_pool_acquire_buffer(im.owed_pool, &buf, nullptr) != GST_FLOW_OK) {
        buf = gst_buffer_new_allocate(nullptr, owed * sizeof(int16_t), nullptr);
    }
    GstMapInfo map;
    if (!buf || !gst_buffer_map(buf, &map, GST_MAP_WRITE)) {
        if (buf) gst_buffer_unref(buf);
        restart(im);
        GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("no memory for the %zu samples owed at the end", owed), (nullptr));
        *ret = GST_FLOW_ERROR;
        return 0;
    }
    im.buf_pts = im.next_pts;
    im.buf_first = im.stream.samples_in();
    const size_t got = im.stream.drain(reinterpret_cast<int16_t *>(map.data));  // resets the stream
    im.skip = 0;
    gst_buffer_unmap(buf, &map);
    gst_buffer_set_size(buf, got * sizeof(int16_t));

    GST_BUFFER_PTS(buf) = im.next_pts;
    GST_BUFFER_DURATION(buf) = samples_to_ns(got, rate);
    GST_BUFFER_OFFSET(buf) = im.next_offset;
    GST_BUFFER_OFFSET_END(buf) = im.next_offset == GST_BUFFER_OFFSET_NONE ? GST_BUFFER_OFFSET_NONE : im.next_offset + got;
    if (GST_CLOCK_TIME_IS_VALID(im.next_pts)) im.next_pts += GST_BUFFER_DURATION(buf);
    if (im.next_offset != GST_BUFFER_OFFSET_NONE) im.next_offset += got;
    const GstClockTime duration = GST_BUFFER_DURATION(buf);
    GST_DEBUG_OBJECT(self, "pushing the %zu samples owed at %" GST_TIME_FORMAT, got, GST_TIME_ARGS(GST_BUFFER_PTS(buf)));
    *ret = gst_pad_push(GST_BASE_TRANSFORM_SRC_PAD(self), buf);
    return duration;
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
    take_changes(self);
    const bool changed = im.rate.load(std::memory_order_relaxed) != rate;
    int32_t status = AURVOX_AGC_OK;
    // The first caps open the stream (its memory is allocated here, once);
    // another rate formats it again in place.
    if (!im.stream.is_open() || im.params.cSampleRate != code) {
        const Aurvox_AGC_Params p = at_rate(im.params, code);
        status = im.stream.is_open() ? im.stream.set_params(p) : im.stream.open(p);
        if (status == AURVOX_AGC_OK) im.params = p;
    }
    if (status == fe::FrameStream::kErrNoMemory) {
        GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("no memory for the AGC instance"), (nullptr));
        return FALSE;
    }
    if (status != AURVOX_AGC_OK) {
        GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("the AGC engine refused its parameters (status %d)", status), (nullptr));
        return FALSE;
    }
    im.rate.store(rate, std::memory_order_relaxed);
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
            // go out under the old caps first. They take the time where the
            // new stream's start-up would be, so that much of it is dropped
            // and the timestamps do not overlap.
            gint rate = 0;
            gst_structure_get_int(gst_caps_get_structure(caps, 0), "rate", &rate);
            const gint old = im.rate.load(std::memory_order_relaxed);
            if (old != 0 && rate != old) {
                GstFlowReturn ret;
                const GstClockTime owed = push_drain(self, &ret);
                const size_t latency = latency_at(rate);
                im.skip = std::min<uint64_t>(gst_util_uint64_scale_int_round(owed, rate, GST_SECOND), latency);
                im.owed_end = owed ? im.next_pts : GST_CLOCK_TIME_NONE;
            }
            break;
        }
        case GST_EVENT_EOS: {
            GstFlowReturn ret;
            push_drain(self, &ret);
            break;
        }
        case GST_EVENT_FLUSH_STOP:
            // The old audio is dropped at the next buffer; the gains carry
            // over into the new position.
            im.flushed = true;
            im.next_pts = GST_CLOCK_TIME_NONE;
            im.next_offset = GST_BUFFER_OFFSET_NONE;
            break;
        case GST_EVENT_SEGMENT:
            // Without a flush before it, a new segment continues the stream
            // (a segment seek, a seamless loop): the samples owed come out at
            // its start.
            im.continuing = true;
            break;
        default:
            break;
    }
    return GST_BASE_TRANSFORM_CLASS(gst_aurvox_agc_parent_class)->sink_event(trans, event);
}

// The caps query: when upstream can give nothing the element takes (a
// playbin with only audioconvert in front, at 44.1 kHz), negotiation
// fails upstream with no word from here, so the hint goes out as a warning.
gboolean aurvox_query(GstBaseTransform *trans, GstPadDirection direction, GstQuery *query) {
    auto *self = self_of(trans);
    const gboolean ok = GST_BASE_TRANSFORM_CLASS(gst_aurvox_agc_parent_class)->query(trans, direction, query);
    if (ok && direction == GST_PAD_SINK && GST_QUERY_TYPE(query) == GST_QUERY_CAPS) {
        GstCaps *filter = nullptr, *result = nullptr;
        gst_query_parse_caps(query, &filter);
        gst_query_parse_caps_result(query, &result);
        if (filter && !gst_caps_is_empty(filter) && result && gst_caps_is_empty(result) && !self->impl->hinted) {
            self->impl->hinted = true;
            gchar *offered = gst_caps_to_string(filter);
            GST_ELEMENT_WARNING(self, CORE, NEGOTIATION, ("%s", kNegotiationHint), ("upstream offers: %s", offered));
            g_free(offered);
        }
        return ok;
    }
    if (!ok || direction != GST_PAD_SRC || GST_QUERY_TYPE(query) != GST_QUERY_LATENCY) return ok;
    // Before caps, the default record's rate (16 kHz).
    const gint r = self->impl->rate.load(std::memory_order_relaxed);
    const gint rate = r ? r : kDefaultRate;
    const size_t samples = latency_at(rate);
    const GstClockTime ours = samples_to_ns(samples, rate);
    gboolean live = FALSE;
    GstClockTime min = 0, max = GST_CLOCK_TIME_NONE;
    gst_query_parse_latency(query, &live, &min, &max);
    GST_DEBUG_OBJECT(self, "adding %" GST_TIME_FORMAT " to the upstream latency", GST_TIME_ARGS(ours));
    gst_query_set_latency(query, live, min + ours, GST_CLOCK_TIME_IS_VALID(max) ? max + ours : max);
    return TRUE;
}

// True if the n samples at pcm are all zero.
bool silent(const guint8 *pcm, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) {
        if (pcm[i]) return false;
    }
    return true;
}

GstFlowReturn aurvox_transform_ip(GstBaseTransform *trans, GstBuffer *buf) {
    auto *self = self_of(trans);
    Impl &im = *self->impl;
    take_changes(self);
    if (im.flushed) {
        im.stream.flush();
        im.skip = 0;
        im.flushed = false;
        im.continuing = true;
    }
    if (GST_BUFFER_IS_DISCONT(buf) && !im.continuing && im.stream.samples_in() > 0) {
        GST_DEBUG_OBJECT(self, "discontinuity: restarting the stream");
        restart(im);
    }
    im.continuing = false;
    GstMapInfo map;
    if (!gst_buffer_map(buf, &map, GST_MAP_READWRITE)) {
        GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("cannot map a buffer for writing"), (nullptr));
        return GST_FLOW_ERROR;
    }
    const size_t n = map.size / sizeof(int16_t);
    const gint rate = im.rate.load(std::memory_order_relaxed);
    im.buf_pts = GST_BUFFER_PTS(buf);
    im.buf_first = im.stream.samples_in();
    process_bytes(im, map.data, n);
    // The output lags the input: a GAP buffer (silence) after sound carries
    // the end of that sound, and is no gap any more.
    if (GST_BUFFER_FLAG_IS_SET(buf, GST_BUFFER_FLAG_GAP) && !silent(map.data, n * sizeof(int16_t))) {
        GST_BUFFER_FLAG_UNSET(buf, GST_BUFFER_FLAG_GAP);
    }
    gst_buffer_unmap(buf, &map);

    if (GST_BUFFER_PTS_IS_VALID(buf) && rate) im.next_pts = GST_BUFFER_PTS(buf) + samples_to_ns(n, rate);
    im.next_offset = GST_BUFFER_OFFSET(buf) == GST_BUFFER_OFFSET_NONE ? GST_BUFFER_OFFSET_NONE : GST_BUFFER_OFFSET(buf) + n;

    if (im.skip > 0 && rate) {
        // The start-up of the stream after a change of rate, where the
        // samples owed at the old rate were played.
        if (n <= im.skip) {
            im.skip -= n;
            return GST_BASE_TRANSFORM_FLOW_DROPPED;
        }
        const uint64_t k = im.skip;
        im.skip = 0;
        gst_buffer_resize(buf, static_cast<gssize>(k * sizeof(int16_t)), -1);
        if (GST_BUFFER_PTS_IS_VALID(buf)) {
            // Whole samples leave up to half a sample between the two; the
            // buffer starts where the owed samples end.
            const GstClockTime end = GST_BUFFER_DURATION_IS_VALID(buf) ? GST_BUFFER_PTS(buf) + GST_BUFFER_DURATION(buf)
                                                                       : GST_CLOCK_TIME_NONE;
            GstClockTime pts = GST_BUFFER_PTS(buf) + samples_to_ns(k, rate);
            if (GST_CLOCK_TIME_IS_VALID(im.owed_end) && im.owed_end > pts && im.owed_end - pts < samples_to_ns(1, rate)) {
                pts = im.owed_end;
            }
            GST_BUFFER_PTS(buf) = pts;
            if (GST_CLOCK_TIME_IS_VALID(end)) GST_BUFFER_DURATION(buf) = end > pts ? end - pts : 0;
        }
        if (GST_BUFFER_OFFSET(buf) != GST_BUFFER_OFFSET_NONE) GST_BUFFER_OFFSET(buf) += k;
    }
    return GST_FLOW_OK;
}

gboolean aurvox_stop(GstBaseTransform *trans) {
    Impl &im = *self_of(trans)->impl;
    if (im.owed_pool) {
        gst_buffer_pool_set_active(im.owed_pool, FALSE);
        gst_object_unref(im.owed_pool);
        im.owed_pool = nullptr;
    }
    return TRUE;
}

gboolean aurvox_start(GstBaseTransform *trans) {
    auto *self = self_of(trans);
    Impl &im = *self->impl;
    if (!im.owed_pool) {
        // Two buffers ready (a rate change and the EOS after it); more are
        // made only if downstream holds both.
        im.owed_pool = gst_buffer_pool_new();
        GstStructure *config = gst_buffer_pool_get_config(im.owed_pool);
        gst_buffer_pool_config_set_params(config, nullptr, kMaxOwed * sizeof(int16_t), 2, 0);
        if (!gst_buffer_pool_set_config(im.owed_pool, config) || !gst_buffer_pool_set_active(im.owed_pool, TRUE)) {
            gst_object_unref(im.owed_pool);
            im.owed_pool = nullptr;  // the samples owed are then allocated
        }
    }
    // The streaming thread's copies, from what the application set (not a
    // buffer path: waiting for the lock is fine here).
    lock(self);
    const Settings s = im.shared.settings;
    im.shared.params_new = im.shared.mode_new = im.shared.mute_new = false;
    im.changed.store(false, std::memory_order_relaxed);
    unlock(self);
    im.params = at_rate(s.params, im.params.cSampleRate);
    im.stream.set_mode(s.mode);
    im.stream.set_mute(s.mute);
    if (im.stream.is_open()) im.stream.set_params(im.params);
    apply_changes(im, s, false, false, false);
    restart(im);
    gst_caps_replace(&im.refused, nullptr);
    im.hinted = false;
    im.flushed = im.continuing = false;
    im.next_pts = GST_CLOCK_TIME_NONE;
    im.next_offset = GST_BUFFER_OFFSET_NONE;
    return TRUE;
}

// ---- properties -------------------------------------------------------------------

// Marks the record for the streaming thread (object lock held): checked
// there against the record in force, applied by the engine's parameter call
// at the next frame boundary after the next buffer begins.
void params_changed_locked(Impl &im) {
    im.shared.params_new = true;
    im.changed.store(true, std::memory_order_release);
}

void aurvox_set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) {
    auto *self = self_of(object);
    Impl &im = *self->impl;
    Shared &sh = im.shared;
    bool preset_loaded = false;
    lock(self);
    switch (prop_id) {
        case PROP_PRESET: {
            const gint i = g_value_get_enum(value);
            const auto p = fe::preset_params(fe::presets()[static_cast<size_t>(i)].name, sh.settings.params.cSampleRate);
            sh.settings.preset = i;
            sh.settings.params = *p;
            params_changed_locked(im);
            preset_loaded = true;
            break;
        }
        case PROP_MODE:
            sh.settings.mode = static_cast<guint>(g_value_get_enum(value));
            sh.mode_new = true;
            break;
        case PROP_MUTE:
            sh.settings.mute = g_value_get_boolean(value);
            sh.mute_new = true;
            break;
        case PROP_POST_MESSAGES:
            sh.settings.post_messages = g_value_get_boolean(value);
            break;
        case PROP_INTERVAL:
            sh.settings.interval = g_value_get_uint64(value);
            break;
        default: {
            const fe::ParamSpec *spec = param_of(prop_id);
            if (!spec) {
                unlock(self);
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
                unlock(self);
                GST_WARNING_OBJECT(self, "%s", error.c_str());
                return;
            }
            fe::set_field(sh.settings.params, *spec, *field);
            params_changed_locked(im);
            break;
        }
    }
    im.changed.store(true, std::memory_order_release);
    unlock(self);
    if (preset_loaded) {
        GObjectClass *klass = G_OBJECT_GET_CLASS(object);
        for (const fe::ParamSpec &spec : fe::param_catalogue()) {
            g_object_notify_by_pspec(object, g_object_class_find_property(klass, spec.name));
        }
    }
}

void aurvox_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
    auto *self = self_of(object);
    const Settings &s = self->impl->shared.settings;
    lock(self);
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
    unlock(self);
}

void aurvox_finalize(GObject *object) {
    auto *self = self_of(object);
    aurvox_stop(GST_BASE_TRANSFORM(object));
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
    bt_class->stop = aurvox_stop;
    af_class->setup = aurvox_setup;

}

gboolean gst_aurvox_agc_register(GstPlugin *plugin) {
    return gst_element_register(plugin, "aurvoxagc", GST_RANK_NONE, GST_TYPE_AURVOX_AGC);
}
