/*
 * Turns sample-by-sample input into whole engine frames and hands the results back through a ring.
 * process() collects into in_, run_frame() runs the engine on each full frame and appends its
 * output to out_, and one sample is read back for each one taken. Parameters and controls pass
 * through a current and a next slot, so a change never reaches a frame already begun. open() must
 * succeed before audio is processed.
 */
#include "stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "aurvox_agc_dsp.h"

namespace aurvox::frontend {

int32_t FrameStream::open(const Aurvox_AGC_Params &params) {
    uint32_t size = 0;
    uint32_t reserved = 0;
    int32_t status = Aurvox_AGC_GetSize(&size, &reserved);
    if (status != AURVOX_AGC_OK) return status;
    status = Aurvox_AGC_Check(&params);
    if (status != AURVOX_AGC_OK) return status;
    // The size and the record are checked before this point because the memory may hold a running
    // instance, which Init formats over.
    if (!memory_ || memory_size_ < size) {
        std::unique_ptr<unsigned char[]> memory(new (std::nothrow) unsigned char[size]);
        if (!memory) return kErrNoMemory;
        memory_ = std::move(memory);
        memory_size_ = size;
        inst_ = nullptr;
    }
    AGC_State *inst = nullptr;
    status = Aurvox_AGC_Init(&inst, memory_.get(), memory_size_, &params);
    if (status != AURVOX_AGC_OK) return status;  // cannot happen: checked above
    inst_ = inst;
    params_ = cur_params_ = next_params_ = params;
    cur_params_new_ = next_params_new_ = false;
    frame_len_ = params.cSampleRate == 0 ? 80 : 160;
    // Controls outlive an open, and one still waiting for a frame boundary takes effect with the
    // first frame.
    cur_ = next_;
    restart_framing();
    return AURVOX_AGC_OK;
}

// Between samples, fill_ + out_count_ stays at frame_len_ - 1. At 160 the ring starts with 159
// zeros; the 160th sample finds it empty, its frame adds 160, and reading one leaves 159 again.
void FrameStream::restart_framing() {
    frames_run_ = 0;
    samples_in_ = 0;
    fill_ = 0;
    out_read_ = 0;
    // The ring starts with the samples owed before the first frame is done.
    out_count_ = frame_len_ - 1;
    std::fill(std::begin(out_), std::end(out_), int16_t{0});
}

int32_t FrameStream::set_params(const Aurvox_AGC_Params &params) {
    const int32_t status = Aurvox_AGC_Check(&params);
    if (status != AURVOX_AGC_OK) return status;
    // Another rate takes effect at once, dropping the samples owed and any waiting record.
    if (!is_open() || params.cSampleRate != params_.cSampleRate) return open(params);
    // A frame already begun was meant for the old values: the new ones start
    // with the first frame that begins after this call.
    next_params_ = params;
    next_params_new_ = true;
    // With no frame begun, both slots take the record; otherwise cur_params_ keeps an earlier one
    // that the frame being collected is still due to run with.
    if (!frame_begun()) {
        cur_params_ = params;
        cur_params_new_ = true;
        next_params_new_ = false;  // in force once the frame has run
    }
    return AURVOX_AGC_OK;
}

void FrameStream::reset() {
    if (!is_open()) return;
    const Aurvox_AGC_Params p = next_params_;  // the latest record asked for
    open(p);  // validated before, cannot fail
}

void FrameStream::flush() {
    if (!is_open()) return;
    const int16_t zeros[160] = {};
    int16_t out[160];
    // This frame is not counted, its output is dropped and the hook is not called; 160 zeros cover
    // either frame length.
    Aurvox_AGC_Apply(inst_, zeros, nullptr, nullptr, 0, AURVOX_AGC_MODE_BYPASS, 32767, 0, 0, out, nullptr);
    // Bypass leaves the high-pass filter alone; its memory is old audio too.
    std::memset(inst_->asHpfXMem, 0, sizeof inst_->asHpfXMem);
    std::memset(inst_->aiHpfYMem, 0, sizeof inst_->aiHpfYMem);
    // Changes asked for are kept: a record waiting for a frame boundary
    // goes to the engine before the first frame of the new stream.
    if (next_params_new_ || cur_params_new_) {
        // next_params_ is the newest record whichever flag is set, so two waiting records become
        // one.
        cur_params_ = next_params_;
        cur_params_new_ = true;
        next_params_new_ = false;
    }
    cur_ = next_;
    restart_framing();
}

bool FrameStream::save(Snapshot *to) const {
    if (!memory_ || memory_size_ > sizeof to->memory) return false;
    std::memcpy(to->memory, memory_.get(), memory_size_);
    to->params = params_;
    to->cur_params = cur_params_;
    to->next_params = next_params_;
    to->cur_params_new = cur_params_new_;
    to->next_params_new = next_params_new_;
    to->mode[0] = cur_.mode;
    to->mode[1] = next_.mode;
    to->control[0] = cur_.control;
    to->control[1] = next_.control;
    to->mute[0] = cur_.mute;
    to->mute[1] = next_.mute;
    to->frame_len = frame_len_;
    to->frames_run = frames_run_;
    to->samples_in = samples_in_;
    std::memcpy(to->in, in_, sizeof in_);
    to->fill = fill_;
    std::memcpy(to->out, out_, sizeof out_);
    to->out_read = out_read_;
    to->out_count = out_count_;
    return true;
}

// Needs a snapshot for which save() returned true, as the size is not checked again. inst_ stays
// valid because the bytes go back into the same memory; the hook and params_applied_ are not
// rewound.
void FrameStream::restore(const Snapshot &from) {
    std::memcpy(memory_.get(), from.memory, memory_size_);
    params_ = from.params;
    cur_params_ = from.cur_params;
    next_params_ = from.next_params;
    cur_params_new_ = from.cur_params_new;
    next_params_new_ = from.next_params_new;
    cur_ = {from.mode[0], from.control[0], from.mute[0]};
    next_ = {from.mode[1], from.control[1], from.mute[1]};
    frame_len_ = from.frame_len;
    frames_run_ = from.frames_run;
    samples_in_ = from.samples_in;
    std::memcpy(in_, from.in, sizeof in_);
    fill_ = from.fill;
    std::memcpy(out_, from.out, sizeof out_);
    out_read_ = from.out_read;
    out_count_ = from.out_count;
}

void FrameStream::run_frame() {
    // The record goes in before Apply so that this frame already runs with it; params_ moves only
    // if the engine accepts it.
    if (cur_params_new_ && Aurvox_AGC_SetParams(inst_, &cur_params_) == AURVOX_AGC_OK) {
        params_ = cur_params_;
        ++params_applied_;
    }
    int16_t out[160];
    Aurvox_AGC_Apply(inst_, in_, nullptr, nullptr, 0, cur_.mode, cur_.control, cur_.mute ? 1 : 0, 0, out, nullptr);
    ++frames_run_;
    // A mode set at sample 50 of a frame sits in next_ alone: that frame has just run with the old
    // cur_, and the following one gets the new mode.
    cur_ = next_;
    cur_params_ = next_params_;
    cur_params_new_ = next_params_new_;
    next_params_new_ = false;
    if (hook_) hook_(hook_user_, *inst_, in_, out, frame_len_);
    const size_t cap = std::size(out_);
    // The write position follows the samples still owed. At 160 the first frame fills 159 .. 318,
    // the second 319 and then 0 .. 158.
    size_t w = (out_read_ + out_count_) % cap;
    for (size_t i = 0; i < frame_len_; ++i) {
        out_[w] = out[i];
        w = w + 1 == cap ? 0 : w + 1;
    }
    out_count_ += frame_len_;
    fill_ = 0;
}

void FrameStream::process(const int16_t *in, int16_t *out, size_t n) {
    if (!is_open()) {
        // Before open the output is silence, except in place, where the audio is left as it came.
        if (out != in) std::memset(out, 0, n * sizeof *out);
        return;
    }
    samples_in_ += n;
    const size_t cap = std::size(out_);
    for (size_t i = 0; i < n; ++i) {
        in_[fill_++] = in[i];  // read before out[i] is written: out may be in
        // The frame has to run before the read below, since the ring is empty at that moment.
        if (fill_ == frame_len_) run_frame();
        out[i] = out_[out_read_];
        out_read_ = out_read_ + 1 == cap ? 0 : out_read_ + 1;
        --out_count_;
    }
}

size_t FrameStream::drain(int16_t *out) {
    if (!is_open() || samples_in_ == 0) return 0;
    const size_t owed = latency();
    // At 160, one sample taken plus 319 zeros makes 320, exactly two frames. The zeros count as
    // input, so the reset afterwards is what lets a second drain return 0.
    feed_zeros(*this, out, owed);
    reset();
    return owed;
}

}  // namespace aurvox::frontend
