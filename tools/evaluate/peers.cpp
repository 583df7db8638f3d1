// The AGCs measured beside the engine in the noisy-room scenarios: WebRTC's
// gain control (adaptive digital, version 0.3 as Debian ships it) and
// SpeexDSP's preprocessor AGC (denoise, VAD and dereverb off), each fed the
// same 16-bit input in 10 ms frames and read back aligned with the input.
#include <cstring>
#include <memory>
#include <stdexcept>

#include "rooms.h"
#include "params.h"
#include "stream.h"

#if AURVOX_HAVE_WEBRTC
#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>
#endif
#if AURVOX_HAVE_SPEEX
#include <speex/speex_preprocess.h>
#endif

namespace aurvox::evaluate {

namespace {

// Whole frames only; the tail shorter than a frame passes unchanged.
std::vector<int16_t> run_webrtc(uint32_t rate, const std::vector<int16_t> &in) {
#if AURVOX_HAVE_WEBRTC
    webrtc::Config cfg;
    // Version 0.3 turns on an "experimental AGC" by default, which silently
    // switches the mode to analog: off, so that adaptive digital runs.
    cfg.Set<webrtc::ExperimentalAgc>(new webrtc::ExperimentalAgc(false));
    std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create(cfg));
    apm->gain_control()->set_mode(webrtc::GainControl::kAdaptiveDigital);
    apm->gain_control()->Enable(true);
    webrtc::AudioFrame frame;
    const size_t f = rate / 100;
    std::vector<int16_t> out = in;
    for (size_t pos = 0; pos + f <= in.size(); pos += f) {
        frame.sample_rate_hz_ = static_cast<int>(rate);
        frame.num_channels_ = 1;
        frame.samples_per_channel_ = f;
        std::memcpy(frame.data_, &in[pos], f * sizeof(int16_t));
        if (apm->ProcessStream(&frame) != 0) throw std::runtime_error("WebRTC audio processing refused a frame");
        std::memcpy(&out[pos], frame.data_, f * sizeof(int16_t));
    }
    return out;
#else
    (void)rate;
    (void)in;
    throw std::runtime_error("built without WebRTC audio processing (install libwebrtc-audio-processing-dev)");
#endif
}

std::vector<int16_t> run_speex(uint32_t rate, const std::vector<int16_t> &in) {
#if AURVOX_HAVE_SPEEX
    const int f = static_cast<int>(rate / 100);
    SpeexPreprocessState *pp = speex_preprocess_state_init(f, static_cast<int>(rate));
    int off = 0, on = 1;
    speex_preprocess_ctl(pp, SPEEX_PREPROCESS_SET_DENOISE, &off);
    speex_preprocess_ctl(pp, SPEEX_PREPROCESS_SET_DEREVERB, &off);
    speex_preprocess_ctl(pp, SPEEX_PREPROCESS_SET_AGC, &on);
    std::vector<int16_t> out = in;
    for (size_t pos = 0; pos + static_cast<size_t>(f) <= in.size(); pos += static_cast<size_t>(f)) {
        speex_preprocess_run(pp, &out[pos]);
    }
    speex_preprocess_state_destroy(pp);
    return out;
#else
    (void)rate;
    (void)in;
    throw std::runtime_error("built without SpeexDSP (install libspeexdsp-dev)");
#endif
}

std::vector<int16_t> run_raw(const Processor &p, uint32_t rate, const std::vector<int16_t> &in) {
    switch (p.agc) {
        case Agc::kWebRtc:
            return run_webrtc(rate, in);
        case Agc::kSpeex:
            return run_speex(rate, in);
        case Agc::kAurvox:
            break;
    }
    frontend::FrameStream fs;
    if (fs.open(make_params(p.set, frontend::rate_code(rate))) != AURVOX_AGC_OK) {
        throw std::runtime_error("the engine refused the parameter record");
    }
    std::vector<int16_t> out(in.size() + fs.latency());
    fs.process(in.data(), out.data(), in.size());
    fs.drain(out.data() + in.size());
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(fs.latency()));
    return out;
}

}  // namespace

bool have_agc(Agc agc) {
    switch (agc) {
        case Agc::kWebRtc:
            return AURVOX_HAVE_WEBRTC != 0;
        case Agc::kSpeex:
            return AURVOX_HAVE_SPEEX != 0;
        case Agc::kAurvox:
            break;
    }
    return true;
}

// The peers' own delay, found once per call from a seeded noise burst: the
// lag (0 .. 3 frames) at which output and input correlate best. The engine's
// stream reports its latency itself.
size_t peer_latency(Agc agc, uint32_t rate) {
    if (agc == Agc::kAurvox) return 0;
    const size_t f = rate / 100, n = 100 * f;
    std::vector<int16_t> in(n);
    uint32_t s = 12345;
    for (size_t i = 0; i < n; ++i) {
        s = s * 1664525u + 1013904223u;
        in[i] = static_cast<int16_t>(static_cast<int32_t>(s >> 16) / 16 - 1024);  // about -36 dBFS
    }
    const std::vector<int16_t> out = run_raw(Processor{agc, {}, ""}, rate, in);
    size_t best = 0;
    double best_c = -1e300;
    for (size_t lag = 0; lag <= 3 * f; ++lag) {
        double c = 0;
        for (size_t i = n / 2; i + lag < n; ++i) c += double(in[i]) * out[i + lag];
        if (c > best_c) best_c = c, best = lag;
    }
    return best;
}

std::vector<int16_t> process(const Processor &p, uint32_t rate, const std::vector<int16_t> &in) {
    const size_t lag = peer_latency(p.agc, rate);
    std::vector<int16_t> padded = in;
    padded.insert(padded.end(), lag + rate / 100, 0);
    std::vector<int16_t> out = run_raw(p, rate, padded);
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(lag));
    out.resize(in.size());
    return out;
}

}  // namespace aurvox::evaluate
