// What the AGC decided, frame by frame: the trace (CSV, written as the rows
// come) and the picture (SVG, from one small point per frame).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "trace.h"

namespace aurvox::cli {

struct PlotPoint {
    float in_db, out_db;
    int32_t time_gain, freq_gain;  // dB Q10
    uint8_t vad;
};

// Rows of the trace as the frames are run: written to the CSV file (if
// any), kept as plot points (if asked), and summed up for the summary.
class Decisions {
public:
    Decisions(std::FILE *csv, bool keep_points);
    void add(const frontend::TraceRow &r);

    size_t rows() const { return rows_; }
    size_t voiced() const { return voiced_; }
    int32_t min_time_gain() const { return gmin_; }
    int32_t max_time_gain() const { return gmax_; }
    const std::vector<PlotPoint> &points() const { return points_; }

private:
    std::FILE *csv_;
    bool keep_;
    size_t rows_ = 0, voiced_ = 0;
    int32_t gmin_ = 0, gmax_ = 0;
    std::vector<PlotPoint> points_;
};

// The SVG picture; frames are 10 ms apart. False on a write error.
bool write_plot(std::FILE *f, const std::vector<PlotPoint> &points, int level_ceil_db, const std::string &title);

}  // namespace aurvox::cli
