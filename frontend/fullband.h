// The engine on a 32 or 48 kHz stream without losing the band above 8 kHz.
// The stream is split: the band up to 8 kHz, decimated to 16 kHz, runs
// through the engine exactly as a 16 kHz stream would (a FrameStream at
// 16 kHz does the framing, the parameter changes and the per-frame
// controls), and the band above takes the gain the engine gave its frame:
// the time-domain gain's ramp, sample for sample, times the frequency-path
// factor of the engine's highest sub-band (7875 .. 8000 Hz), faded from the
// previous frame's to this frame's across the frame as the overlap-add
// fades the engine's frames.
//
// How the bands meet again. With x the full-rate input, d the decimated
// band, y the engine's output, g the upper band's gain and U the
// interpolation back to the full rate, the output is
//
//     g x(delayed) + U(y - g d(delayed))
//
// that is, the whole stream at the upper band's gain, plus the lower band's
// difference between what the engine made of it and that gain. Where the
// engine gives the lower band the same gain as the upper one the difference
// is zero and the output is exactly g x, whatever the filters: there is no
// split to hear. Otherwise the crossover is the low-pass of bandsplit.h,
// applied twice (on the way down and back up): -6 dB at 8 kHz per pass. The
// sum goes through the engine's own output limiter.
//
// Fixed memory inside the object (no allocation per sample or frame; the
// engine's instance comes from FrameStream::open).
#pragma once

#include <cstddef>
#include <cstdint>

#include "aurvox_agc.h"
#include "bandsplit.h"
#include "stream.h"

namespace aurvox::frontend {

class FullBandStream {
public:
    using FrameHook = FrameStream::FrameHook;

    // Returned by open() for a rate other than 32000 or 48000 Hz.
    static constexpr int32_t kErrRate = -101;
    static bool supports(uint32_t rate) { return band_split(rate) != nullptr; }

    FullBandStream() = default;
    FullBandStream(const FullBandStream &) = delete;
    FullBandStream &operator=(const FullBandStream &) = delete;

    // A fresh stream at rate Hz (32000 or 48000). The engine always runs at
    // 16 kHz: the record's cSampleRate is taken as 1 whatever it says.
    // Returns the engine's status, kErrRate or FrameStream::kErrNoMemory;
    // on failure the stream is unchanged.
    int32_t open(uint32_t rate, const Aurvox_AGC_Params &params);
    bool is_open() const { return split_ != nullptr && fs_.is_open(); }
    uint32_t rate() const { return split_ ? split_->rate : 0; }

    // As FrameStream's: checked now, in force from the first 10 ms frame
    // that begins after the call (cSampleRate taken as 1).
    int32_t set_params(const Aurvox_AGC_Params &params);
    const Aurvox_AGC_Params &params() const { return fs_.params(); }
    void set_mode(uint32_t mode) { fs_.set_mode(mode); }
    void set_mute(bool mute) { fs_.set_mute(mute); }
    void set_control(int32_t control) { fs_.set_control(control); }
    // Called after every engine frame with the engine's 16 kHz frame (its
    // input, the decimated band, and its output): one call per 10 ms.
    void set_hook(FrameHook hook, void *user) { hook_ = hook; hook_user_ = user; }

    // Fresh engine state and empty buffers, same parameters.
    void reset();
    // As FrameStream::flush: what the engine learnt is kept, the audio is not.
    void flush();

    // Full-rate samples per 10 ms frame: 320 or 480.
    size_t frame_len() const { return frame_len_; }
    // Samples between an input sample and its output: the engine's frame
    // (10 ms), the low-pass down and back up (K M samples each, 2.5 ms in
    // all) and the collecting of a frame until its last 16 kHz sample (one
    // frame less M samples).
    size_t latency() const { return latency_at(split_->rate); }

    // n samples in, n samples out (out may equal in); output sample j is the
    // result for input sample j - latency(), zeros before the first.
    void process(const int16_t *in, int16_t *out, size_t n);
    // End of stream: the latency() samples still owed, written to out; then
    // the stream starts again as after reset(). 0 if no sample came in.
    size_t drain(int16_t *out);

    uint64_t samples_in() const { return a_.samples_in_; }
    uint64_t frames_run() const { return fs_.frames_run(); }
    const AGC_State &state() const { return fs_.state(); }

    // Latency at a rate the stream takes (32000, 48000), without a stream.
    static size_t latency_at(uint32_t rate);

    struct Snapshot;
    // Everything of the stream, to go back to it (as FrameStream's): plain
    // bytes, no allocation.
    bool save(Snapshot *to) const;  // false: see FrameStream::save
    void restore(const Snapshot &from);  // a snapshot of this stream since its open

private:
    static constexpr size_t kMaxFrame = 480;
    static constexpr size_t kMaxDelay = 3 * kSplitTaps;  // K M at 48 kHz
    static constexpr size_t kBranch = 2 * kSplitTaps;
    static constexpr size_t kRing = 2048;  // > two frames and both filter delays
    static constexpr size_t kOutRing = 1024;

    static void on_frame(void *user, const AGC_State &st, const int16_t *in, const int16_t *out, size_t n);
    void merge_frame(const AGC_State &st, const int16_t *in16, const int16_t *out16);
    void clear_audio();

    FrameStream fs_;
    const BandSplit *split_ = nullptr;
    size_t frame_len_ = 0;
    FrameHook hook_ = nullptr;
    void *hook_user_ = nullptr;
    // Everything the stream keeps of the audio and the gains, as one plain
    // record (a snapshot copies it).
    struct Audio {
        uint64_t samples_in_ = 0;
        // What the engine's gain was as its last frame ended: the time gain's
        // factor (the next ramp's start unless the engine was handed a new
        // record), the highest band's factor (both linear Q10), and how many
        // records the engine had been handed.
        int32_t time_prev_q10_ = 1024;
        int32_t freq_prev_q10_ = 1024;
        uint64_t params_seen_ = 0;

        // The frame being collected for the decimator, after the 2 K M - 1
        // samples of history (word aligned: the ARMv5E decimator reads
        // windows that start at an even sample as words).
        alignas(4) int16_t xin_[2 * kMaxDelay - 1 + kMaxFrame] = {};
        size_t fill_ = 0;
        // Every input sample, for the upper band's delay; x_count_ written.
        int16_t xring_[kRing] = {};
        uint64_t x_count_ = 0;
        // The engine's previous input frame (its output lags it by a frame).
        int16_t d_prev_[160] = {};
        // Differences y - g d at 16 kHz after 2K - 1 of history.
        int32_t e_[kBranch - 1 + 160] = {};
        // The upper band's gain (Q10) for the output frame: K M samples of the
        // previous engine frame's ramp, then this frame's.
        int32_t gain_q10_[kMaxDelay + kMaxFrame] = {};
        int32_t merged_[kMaxFrame] = {};
        int16_t limited_[kMaxFrame] = {};
        uint64_t blocks_ = 0;  // output frames made
        // Output samples owed to the caller.
        int16_t oring_[kOutRing] = {};
        size_t o_read_ = 0, o_count_ = 0;
    };
    Audio a_;

public:
    struct Snapshot {
        FrameStream::Snapshot engine;
        Audio audio;
    };
};

}  // namespace aurvox::frontend
