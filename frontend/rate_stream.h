// The engine fed at whatever rate a front end meets, of those it takes:
// 8000 and 16000 Hz through a FrameStream, 32000 and 48000 Hz through a
// FullBandStream (the engine at 16 kHz, the band above 8 kHz given its gain).
// The interface is FrameStream's, with the rate given to open(); the
// records' cSampleRate follows the rate whatever it says.
#pragma once

#include <cstddef>
#include <cstdint>

#include "aurvox_agc.h"
#include "fullband.h"
#include "stream.h"

namespace aurvox::frontend {

class RateStream {
public:
    using FrameHook = FrameStream::FrameHook;
    static constexpr int32_t kErrRate = FullBandStream::kErrRate;
    static constexpr int32_t kErrNoMemory = FrameStream::kErrNoMemory;

    // 8000, 16000, 32000, 48000.
    static bool supports(uint32_t rate) { return rate == 8000 || rate == 16000 || FullBandStream::supports(rate); }
    // latency() at a rate it takes, without a stream (0 for others).
    static size_t latency_at(uint32_t rate);
    // The largest of them (48 kHz): what a drain can write.
    static constexpr size_t kMaxLatency = 1077;
    // The record's cSampleRate for a rate: 0 at 8 kHz, else 1 (the engine's rate).
    static int8_t engine_rate_code(uint32_t rate) { return rate == 8000 ? 0 : 1; }

    RateStream() = default;
    RateStream(const RateStream &) = delete;
    RateStream &operator=(const RateStream &) = delete;

    // A fresh stream at rate Hz; kErrRate for another rate, else as
    // FrameStream::open. On failure the stream is unchanged.
    int32_t open(uint32_t rate, const Aurvox_AGC_Params &params);
    bool is_open() const { return full_ ? fb_.is_open() : fs_.is_open(); }
    uint32_t rate() const { return is_open() ? rate_ : 0; }

    int32_t set_params(const Aurvox_AGC_Params &params);
    const Aurvox_AGC_Params &params() const { return full_ ? fb_.params() : fs_.params(); }
    void reset() { full_ ? fb_.reset() : fs_.reset(); }
    void flush() { full_ ? fb_.flush() : fs_.flush(); }
    // The per-frame controls and the hook go to both streams, so that they
    // hold whichever rate is opened next (before the first open too).
    void set_mode(uint32_t mode) { fs_.set_mode(mode), fb_.set_mode(mode); }
    void set_mute(bool mute) { fs_.set_mute(mute), fb_.set_mute(mute); }
    void set_control(int32_t control) { fs_.set_control(control), fb_.set_control(control); }
    // After every engine frame (its 16 kHz frame in full band): one per 10 ms.
    void set_hook(FrameHook hook, void *user) { fs_.set_hook(hook, user), fb_.set_hook(hook, user); }

    size_t frame_len() const { return full_ ? fb_.frame_len() : fs_.frame_len(); }
    size_t latency() const { return full_ ? fb_.latency() : fs_.latency(); }
    uint64_t frames_run() const { return full_ ? fb_.frames_run() : fs_.frames_run(); }
    uint64_t samples_in() const { return full_ ? fb_.samples_in() : fs_.samples_in(); }
    void process(const int16_t *in, int16_t *out, size_t n) { full_ ? fb_.process(in, out, n) : fs_.process(in, out, n); }
    size_t drain(int16_t *out) { return full_ ? fb_.drain(out) : fs_.drain(out); }
    const AGC_State &state() const { return full_ ? fb_.state() : fs_.state(); }

    // Snapshots as FrameStream's, at either kind of rate.
    struct Snapshot {
        bool full;
        FrameStream::Snapshot narrow;
        FullBandStream::Snapshot wide;
    };
    // False (nothing saved) if the instance is larger than a snapshot holds.
    bool save(Snapshot *to) const;
    void restore(const Snapshot &from);  // a snapshot of this stream since its open

private:
    bool full_ = false;
    uint32_t rate_ = 0;
    FrameStream fs_;
    FullBandStream fb_;
};

}  // namespace aurvox::frontend
