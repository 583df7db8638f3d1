// What the engine decided in one frame, as the tool's trace, the plot and
// the GStreamer element's bus messages show it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "aurvox_agc_dsp.h"

namespace aurvox::frontend {

struct TraceRow {
    double in_db, out_db;                                           // RMS level of the frame, dBFS (-120 for silence)
    int32_t envelope, frame_level, noise_level, background_level;  // dB Q10
    int32_t snr;                                                    // dB Q11
    int32_t freq_gain, time_gain, background_gain;                  // dB Q10
    uint8_t vad, ctrl_mode;
    int32_t spec_vad;
};

// From the instance after a frame, with that frame's input and output.
TraceRow trace_row(const AGC_State &st, const int16_t *in, const int16_t *out, size_t n);

// RMS level of n samples in dBFS (full scale 32768), -120 for silence.
double rms_dbfs(const int16_t *x, size_t n);

constexpr double q10_to_db(int32_t v) { return v / 1024.0; }
constexpr double q11_to_db(int32_t v) { return v / 2048.0; }

}  // namespace aurvox::frontend
