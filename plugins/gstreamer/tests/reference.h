// What the element must produce, from the engine's own calls: the engine run
// frame by frame over the whole input (padded with zeros), with parameter,
// mode and mute changes before given frames; and the speech the tests use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "aurvox_agc.h"
#include "aurvox_agc_dsp.h"

namespace aurvox::gsttest {

// A change the engine sees before frame `frame` (0-based).
struct Change {
    size_t frame;
    enum Kind { kParams, kMode, kMute } kind;
    Aurvox_AGC_Params params{};
    uint32_t mode = AURVOX_AGC_MODE_FULL;
    bool mute = false;
};

// The engine's state after one frame, as the element reports it.
struct FrameState {
    int32_t time_gain, freq_gain, background_gain, snr, noise_level, background_level, frame_level, envelope;
    uint8_t vad, ctrl_mode;
    int32_t spec_vad;
};

struct EngineRun {
    std::vector<int16_t> raw;          // the engine's outputs, frame after frame
    std::vector<FrameState> states;    // after each frame
};

// Runs `frames` frames of x (zeros after its end) through a fresh instance.
EngineRun run_engine(const std::vector<int16_t> &x, const Aurvox_AGC_Params &p, size_t frames,
                     const std::vector<Change> &changes = {});

// What the element outputs for x followed by end of stream: x.size() plus
// 2f - 1 samples, where f is the frame length. Sample j of it is the engine's
// raw output sample j - (f - 1): the engine's own frame of delay plus the
// f - 1 samples the element collects before a frame is complete.
std::vector<int16_t> expected_element_output(const std::vector<int16_t> &x, const Aurvox_AGC_Params &p,
                                             const std::vector<Change> &changes = {},
                                             EngineRun *run = nullptr);

// Speech of codec2-examples as 16-bit samples: hts1a.raw at 8 kHz (3 s) and
// speech_orig_16k (converted at configure time) at 16 kHz.
std::vector<int16_t> speech(int rate);

Aurvox_AGC_Params defaults_at(int rate);

}  // namespace aurvox::gsttest
