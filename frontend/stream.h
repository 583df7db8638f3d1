// The engine fed with any number of samples at a time, as plugins and tools
// receive audio: samples are collected into 10 ms frames, each frame runs
// through the engine, and exactly as many samples come out as went in,
// delayed by a fixed latency.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>

#include "aurvox_agc.h"

namespace aurvox::frontend {

class FrameStream {
public:
    // Called after every frame the engine ran: the instance, the frame's
    // input and the engine's output for it (sFrameLen samples each; the
    // output lags the input by one frame inside the engine).
    using FrameHook = void (*)(void *user, const AGC_State &st, const int16_t *in, const int16_t *out, size_t n);

    FrameStream() = default;
    FrameStream(const FrameStream &) = delete;
    FrameStream &operator=(const FrameStream &) = delete;

    // Returned by open() when the instance memory cannot be had.
    static constexpr int32_t kErrNoMemory = -100;

    // A fresh instance for the record (its cSampleRate picks the rate).
    // Returns the engine's status, or kErrNoMemory; on failure the stream
    // is unchanged. The instance memory is allocated by the first open only:
    // every later open, reset, drain or change of rate formats it again in
    // place, so that none of them allocates or throws.
    int32_t open(const Aurvox_AGC_Params &params);
    bool is_open() const { return inst_ != nullptr; }

    // New parameters, checked now (status returned, nothing changes on
    // failure) and handed to the engine at the next frame boundary: the
    // first frame that begins after the call runs with them. A record
    // with another rate re-opens the stream (fresh state, empty buffers).
    int32_t set_params(const Aurvox_AGC_Params &params);
    const Aurvox_AGC_Params &params() const { return params_; }

    // Fresh engine state and empty buffers, as a new stream; same parameters.
    void reset();

    // A new stream that keeps what the engine has learnt (its gains, levels
    // and noise estimate) but none of the old audio: the samples owed and
    // the partial frame are dropped, and the engine's framing and overlap
    // histories are run out with one frame of silence in bypass (which
    // leaves the gains and the level tracking as they are) and the
    // high-pass filter's memory is cleared. What follows
    // starts with the collecting delay, as after reset().
    void flush();

    // Per-frame inputs of the engine; like set_params, a change applies from
    // the first frame that begins after the call. Every change keeps its own
    // frame: a second change made before that frame begins does not delay
    // the first.
    void set_mode(uint32_t mode) { change(&Controls::mode, mode); }  // AURVOX_AGC_MODE_*
    void set_mute(bool mute) { change(&Controls::mute, mute); }
    void set_control(int32_t control) { change(&Controls::control, control); }
    void set_hook(FrameHook hook, void *user) { hook_ = hook; hook_user_ = user; }

    size_t frame_len() const { return frame_len_; }
    // Samples between an input sample and its output: the one frame the
    // engine keeps plus one frame less a sample of collecting.
    size_t latency() const { return 2 * frame_len_ - 1; }
    uint64_t frames_run() const { return frames_run_; }
    // Records handed to the engine by set_params since the first open: each
    // one restarts the engine's gains (its time gain ramps again from unity).
    uint64_t params_applied() const { return params_applied_; }

    // n samples in, n samples out (out may equal in). Output sample j is the
    // engine's result for input sample j - latency(); zeros before the first.
    void process(const int16_t *in, int16_t *out, size_t n);

    // End of stream: the partial frame is completed with zeros, the engine's
    // frame is pushed out, and the latency() samples still owed are written
    // to out. After it the stream starts again as after reset(). A stream
    // that took no sample since it (re)started owes nothing: 0, out untouched.
    size_t drain(int16_t *out);

    // Samples taken since the stream (re)started.
    uint64_t samples_in() const { return samples_in_; }

    const AGC_State &state() const { return *inst_; }

    // Everything the stream is at one sample position (the instance and the
    // framing), to go back to it: a player that rewinds, restores the
    // snapshot taken at or before the position it rewinds to and feeds the
    // samples since again. Plain bytes, no allocation in save or restore.
    struct Snapshot {
        alignas(8) unsigned char memory[AURVOX_AGC_INSTANCE_BYTES];
        Aurvox_AGC_Params params, cur_params, next_params;
        bool cur_params_new, next_params_new;
        uint32_t mode[2];
        int32_t control[2];
        bool mute[2];
        size_t frame_len;
        uint64_t frames_run, samples_in;
        int16_t in[160];
        size_t fill;
        int16_t out[320];
        size_t out_read, out_count;
    };
    // False (nothing saved) if the instance is larger than a snapshot holds.
    bool save(Snapshot *to) const;
    void restore(const Snapshot &from);  // a snapshot save() took of this stream since its open

private:
    struct Controls {
        uint32_t mode = AURVOX_AGC_MODE_FULL;
        int32_t control = 32767;
        bool mute = false;
    };

    void run_frame();
    // A frame has begun once it holds a sample: a change made then is for
    // the frame after it, and the frame being collected keeps what it had.
    bool frame_begun() const { return fill_ > 0; }
    template <typename T>
    void change(T Controls::*field, T value) {
        next_.*field = value;
        if (!frame_begun()) cur_.*field = value;
    }

    void restart_framing();

    std::unique_ptr<unsigned char[]> memory_;
    uint32_t memory_size_ = 0;
    AGC_State *inst_ = nullptr;
    // A change can only be for the frame being collected (made before it
    // began) or for the one after it (made while it is collected), so two
    // slots hold every pending change: cur_ for the frame being collected,
    // next_ for every frame after it. After each frame next_ moves to cur_.
    // params_ is the record the engine runs; a record waiting in a slot is
    // handed to the engine (which restarts its gains) only where its flag
    // says it changed.
    Aurvox_AGC_Params params_{};
    Aurvox_AGC_Params cur_params_{}, next_params_{};
    bool cur_params_new_ = false, next_params_new_ = false;
    Controls cur_, next_;
    FrameHook hook_ = nullptr;
    void *hook_user_ = nullptr;
    size_t frame_len_ = 160;
    uint64_t frames_run_ = 0;
    uint64_t samples_in_ = 0;
    uint64_t params_applied_ = 0;

    // in_: the frame being collected (fill_ samples). out_: a ring of the
    // samples owed to the caller, read at out_read_, out_count_ of them.
    int16_t in_[160] = {};
    size_t fill_ = 0;
    int16_t out_[320] = {};
    size_t out_read_ = 0, out_count_ = 0;
};

// What a stream's drain writes: zeros fed for exactly its latency, which
// complete the partial frame and push out what the engine holds, so that the
// samples still owed come out (n = latency(), out has room for them).
template <class Stream>
void feed_zeros(Stream &stream, int16_t *out, size_t n) {
    const int16_t zeros[64] = {};
    for (size_t done = 0; done < n;) {
        const size_t k = n - done < std::size(zeros) ? n - done : std::size(zeros);
        stream.process(zeros, out + done, k);
        done += k;
    }
}

}  // namespace aurvox::frontend
