// What the AGC decided, frame by frame: the trace (CSV), the picture (SVG)
// and the summary line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "aurvox_agc_dsp.h"

namespace aurvox::cli {

struct FrameRecord {
    double time_s;
    double in_db, out_db;  // RMS level of the frame, dBFS
    int32_t envelope, frame_level, noise_level, background_level;  // dB Q10
    int32_t snr;                                                   // dB Q11
    int32_t freq_gain, time_gain, background_gain;                 // dB Q10
    uint8_t vad, ctrl_mode;
    int32_t spec_vad;
};

FrameRecord record_frame(const AGC_State &st, double time_s, const int16_t *in, const int16_t *out, size_t n);

// Both write through the given stream; false on an I/O error.
bool write_trace(const std::string &path, const std::vector<FrameRecord> &frames);
bool write_plot(const std::string &path, const std::vector<FrameRecord> &frames, int level_ceil_db,
                const std::string &title);

// Active speech level (RMS over the 10 ms frames within 25 dB of the
// loudest) and peak, both dBFS.
double active_level_dbfs(const std::vector<int16_t> &x, size_t frame);
double peak_dbfs(const std::vector<int16_t> &x);

}  // namespace aurvox::cli
