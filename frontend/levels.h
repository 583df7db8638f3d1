// Level meters for whole streams, fed in blocks of any size: the active
// speech level after ITU-T P.56 (method B), the peak and the count of clipped
// samples. The tool's summary and the evaluation read them at the end of a
// stream:
//
//     LevelMeter in(16000), out(16000);
//     for each block: in.add(block_in, n); out.add(block_out, n);
//     in.active_dbfs(), out.active_dbfs(), out.peak_dbfs(), out.clipped()
//
// Levels are dBFS with full scale 32768 (a full-scale square wave is 0 dBFS,
// a full-scale sine -3.01 dBFS); -120 stands for silence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace aurvox::frontend {

constexpr double kSilenceDbfs = -120;

// P.56 method B. The envelope is |x| smoothed twice by a first-order filter
// with a 30 ms time constant; a sample is active for a threshold c while the
// envelope has reached c within the last 200 ms (the hangover). For every
// threshold the mean power over the active samples is A(c); the active level
// is A where A(c) - c falls to the margin of 15.9 dB, interpolated linearly
// (in dB) between the two neighbouring thresholds. The thresholds lie every
// 0.05 dB from -120 to +6 dBFS, finer than the standard's steps of 6 dB, so
// that a gain applied to the input moves the level by that gain to within a
// few thousandths of a dB.
class ActiveLevel {
public:
    explicit ActiveLevel(uint32_t rate_hz);
    ~ActiveLevel();
    ActiveLevel(ActiveLevel &&) noexcept;
    ActiveLevel &operator=(ActiveLevel &&) noexcept;

    // Samples on the 16-bit scale; the double form takes unquantised ones
    // (corpus preparation), full scale still 32768.
    void add(const int16_t *x, size_t n);
    void add(const double *x, size_t n);
    void reset();

    double active_dbfs() const;     // kSilenceDbfs when nothing was active
    double long_term_dbfs() const;  // mean power over every sample
    double activity() const;        // active fraction, 0 .. 1 (long-term = active + 10 log10 activity)
    uint64_t samples() const { return n_; }

private:
    struct Window;
    void add_one(double x);

    double g_;          // smoothing factor per sample, exp(-1 / (rate * 0.03))
    double p_ = 0, q_ = 0;
    double sum_sq_ = 0;
    uint64_t n_ = 0;
    std::unique_ptr<Window> window_;  // sliding maximum of the envelope over the hangover
    std::vector<uint64_t> hist_;       // samples whose held envelope lies in each threshold step
};

// Everything the summary of a stream reports.
class LevelMeter {
public:
    explicit LevelMeter(uint32_t rate_hz) : active_(rate_hz) {}

    void add(const int16_t *x, size_t n);
    void reset();

    double active_dbfs() const { return active_.active_dbfs(); }
    double long_term_dbfs() const { return active_.long_term_dbfs(); }
    double activity() const { return active_.activity(); }
    // Largest |x| in dBFS (20 log10(|x| / 32768)); kSilenceDbfs for all zeros.
    double peak_dbfs() const;
    int32_t peak() const { return peak_; }  // largest |x|, 0 .. 32768
    // Samples at the rails: x >= 32767 or x <= -32767. A saturating stage
    // leaves its overloads there, so this counts the samples that were (or may
    // have been) clipped.
    uint64_t clipped() const { return clipped_; }
    uint64_t samples() const { return active_.samples(); }

private:
    ActiveLevel active_;
    int32_t peak_ = 0;
    uint64_t clipped_ = 0;
};

}  // namespace aurvox::frontend
