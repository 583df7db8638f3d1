// The evaluation of a parameter set on real speech: how steady the output
// level is over a 40 dB range of talkers, how far noise in the pauses is held
// below the speech gain, how fast the gain follows a step, and whether the
// output clips. Everything is deterministic: the corpus is built from fixed
// files with fixed resampling and seeded noise, the engine is bit-exact, and
// the jobs run in parallel but each writes only its own result.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "aurvox_agc.h"

namespace aurvox::evaluate {

// A source recording, as read (mono, samples on the 16-bit scale).
struct Clip {
    std::string name;
    uint32_t rate;
    std::vector<double> x;
};

// kFull: the speech of codec2-examples and the alsa-utils prompts (about 45 s);
// kSmall: three clips (about 10 s), for quick checks.
enum class CorpusSize { kSmall, kFull };

// Reads the source files; throws std::runtime_error naming the file and the
// package it comes from when one is missing.
std::vector<Clip> load_sources(CorpusSize size);

// The speech track at one rate: every clip resampled, scaled to the same
// active level (kTrackDbfs) and joined with a second of silence between
// clips, plus the per-frame classes the measurements use.
struct Corpus {
    uint32_t rate = 0;
    size_t frame = 0;               // samples per 10 ms
    std::vector<double> track;      // active level kTrackDbfs
    std::vector<double> white;      // unit-RMS white noise, track length
    std::vector<double> shaped;     // unit-RMS noise with the track's long-term spectrum
};
constexpr double kTrackDbfs = -26;

Corpus build_corpus(const std::vector<Clip> &clips, uint32_t rate);

// The signal helpers the corpus and the noisy rooms share. read_sound reads a
// file with a header, mixed to mono, on the 16-bit scale (throws naming the
// package to install); resample is libsoxr's very high quality in double
// precision without SIMD, so every machine gets the same samples;
// white_noise is seeded Gaussian noise of unit variance.
std::vector<double> read_sound(const std::string &path, uint32_t *rate, const char *package);
std::vector<double> resample(const std::vector<double> &x, uint32_t from, uint32_t to);
double active_dbfs(const std::vector<double> &x, uint32_t rate);
std::vector<double> white_noise(size_t n, uint64_t seed);
void to_unit_rms(std::vector<double> &x);
// Per-frame power of a clean signal, dBFS (-200 for an all-zero frame).
std::vector<double> frame_db(const std::vector<double> &x, size_t frame);

// A parameter set: a preset and fields set on top of it (catalogue name, value as text).
struct ParamSet {
    std::string preset = "default";
    std::vector<std::pair<std::string, std::string>> fields;
};

// The record for a rate (0 = 8 kHz, 1 = 16 kHz); throws std::runtime_error
// with the catalogue's message for an unknown preset, name or bad value.
Aurvox_AGC_Params make_params(const ParamSet &set, int8_t rate_code);

struct LevelRow {
    double in_dbfs;       // speech active level asked for
    double out_dbfs;      // P.56 active level of the output
    double peak_dbfs;     // output peak
    uint64_t clipped;     // output samples at the rails
    uint64_t in_clipped;  // input samples at the rails (loud talkers overload the input)
};

struct NoiseRow {
    std::string noise;   // "white", "speech-shaped"
    double snr_db;
    double speech_gain;  // output/input power over speech frames, dB
    double pause_gain;   // the same over pause frames
    double hold;         // speech_gain - pause_gain
    double long_pause_gain;  // over the last 4 s of 8 s of noise alone after the speech
    double long_hold;        // speech_gain - long_pause_gain
};

struct StepRow {
    std::string step;   // "start at -40", "-40 to -10", "-10 to -40"
    double settle_s;    // from the step to the start of the first 200 ms block after which all stay within 3 dB
    double gain_db;     // the settled gain (last 4 s of the segment)
};

struct RateResult {
    uint32_t rate = 0;
    std::vector<LevelRow> levels;  // -50 .. -10 dBFS in 10 dB steps
    double spread = 0;             // max - min output level over -40 .. -10
    double spread_low = 0;         // over -40 .. -20
    double peak_dbfs = -120;       // over every level and step stream
    uint64_t clipped = 0;          // output samples at the rails, every stream
    std::vector<NoiseRow> noise;   // speech at kNoiseSpeechDbfs
    double hold_min = 0;           // the smallest hold of the noise rows
    double long_hold_min = 0;      // the same in the long pause
    std::vector<StepRow> steps;
};
constexpr double kNoiseSpeechDbfs = -30;

struct Result {
    std::vector<RateResult> rates;
};

// The goals of a steady setting, and whether a result meets them at every rate.
struct Goals {
    double spread_max = 2.0;   // dB over -40 .. -10
    uint64_t clipped_max = 0;
    double peak_max = -1.0;    // dBFS
    double hold_min = 5.0;     // dB
};
std::string goals_verdict(const Result &r, const Goals &g = {});  // "meets all four" or what it misses
bool meets(const Result &r, const Goals &g = {});

// Runs the jobs on threads threads (1 = in order on this thread); each job
// writes only its own result. The first job's error, if any, is rethrown
// as std::runtime_error once all have run.
void run_jobs(const std::vector<std::function<void()>> &jobs, unsigned threads);

// Runs every stream at every corpus rate through the front end's frame stream.
// threads: jobs at once (1 = in order on this thread).
Result evaluate(const std::vector<Corpus> &corpora, const ParamSet &set, unsigned threads);

// Tables in Markdown (for people and the guide) and CSV (for scripts).
std::string markdown(const Result &r, const std::string &title);
std::string csv_levels(const Result &r);
std::string csv_noise(const Result &r);
std::string csv_steps(const Result &r);
std::string csv_summary(const Result &r);

// One parameter varied over values, everything else as in set.
struct SweepRow {
    std::string value;
    Result result;
};
std::string sweep_markdown(const std::string &name, const std::vector<SweepRow> &rows);
std::string sweep_csv(const std::string &name, const std::vector<SweepRow> &rows);
// Spread and hold at both rates against the value (values read as numbers,
// "off" as 0), as a small SVG.
std::string sweep_svg(const std::string &name, const std::vector<SweepRow> &rows);

}  // namespace aurvox::evaluate
