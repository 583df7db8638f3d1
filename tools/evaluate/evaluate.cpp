/*
 * Measures how a parameter set treats the speech corpora by running 16-bit test signals through
 * the engine and comparing what comes out with what went in. evaluate makes and checks one record
 * per rate, sizes a result slot for each stream and queues the streams as jobs. Each job builds
 * its input, passes it through run_stream with an engine stream of its own and fills its slot.
 * Only after run_jobs has returned are the slots combined into the figures per rate, which
 * goals_verdict holds against the limits.
 */
#include "evaluate.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <thread>

#include "levels.h"
#include "params.h"
#include "stream.h"
#include "trace.h"

namespace aurvox::evaluate {

namespace {

double db_to_gain(double db) { return std::pow(10, db / 20); }

int16_t quantise(double v, uint64_t *clipped) {
    const double r = std::nearbyint(v);
    // Counts samples that reach the rails as well as those beyond: 32767 and 40000 both count, and
    // both are stored as 32767. On the negative side counting starts at -32767.
    if (r >= 32767 || r <= -32767) ++*clipped;
    return static_cast<int16_t>(std::clamp(r, -32768.0, 32767.0));
}

// The engine's output for the input, aligned with it (the stream's latency
// removed); gains, when asked for, gets the engine's time-domain plus
// frequency-path gain of every frame in dB.
std::vector<int16_t> run_stream(const Aurvox_AGC_Params &p, const std::vector<int16_t> &in,
                                std::vector<double> *gains = nullptr) {
    // A new stream for each call, so no gain or noise estimate carries over from another
    // measurement and calls can run side by side.
    frontend::FrameStream fs;
    if (fs.open(p) != AURVOX_AGC_OK) throw std::runtime_error("the engine refused the parameter record");
    if (gains) {
        // Set before process, so that the first frame is recorded too. The hook captures nothing;
        // the vector reaches it through the user pointer.
        fs.set_hook(
            [](void *user, const AGC_State &st, const int16_t *, const int16_t *, size_t) {
                // Only the gains are wanted, so no signal is passed. They are added as fixed-point
                // dB values and converted once.
                const frontend::TraceRow t = frontend::trace_row(st, nullptr, nullptr, 0);
                static_cast<std::vector<double> *>(user)->push_back(frontend::q10_to_db(t.time_gain + t.freq_gain));
            },
            gains);
    }
    // process fills the first in.size() samples and drain the latency's worth after them. Removing
    // as many from the front then leaves in.size() samples, with out[i] belonging to in[i].
    std::vector<int16_t> out(in.size() + fs.latency());
    fs.process(in.data(), out.data(), in.size());
    fs.drain(out.data() + in.size());
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(fs.latency()));
    return out;
}


// Frames whose clean speech lies within 6 dB of the active level count as
// speech; frames 40 dB or more below it (the gaps and the real pauses) as pause.
constexpr double kSpeechBelow = 6, kPauseBelow = 40;

double gain_db(double e_out, double e_in) {
    // No input energy, or no frames at all, counts as a gain of 0 dB. The floor in the next line
    // keeps a silent output from giving minus infinity.
    if (e_in <= 0) return 0;
    return 10 * std::log10(std::max(e_out, 1e-3) / e_in);
}

// Sums of squared samples, input and output over the same frames, so their ratio is a power gain.
struct Energy {
    double out = 0, in = 0;
    size_t frames = 0;
};

void add_frame(Energy &acc, const std::vector<int16_t> &in, const std::vector<int16_t> &out, size_t f, size_t frame) {
    // Frame 3 of 80 samples covers samples 240 to 319. The caller must pass only whole frames that
    // exist in both signals.
    for (size_t i = f * frame; i < (f + 1) * frame; ++i) {
        acc.in += double(in[i]) * in[i];
        acc.out += double(out[i]) * out[i];
    }
    ++acc.frames;
}

constexpr double kLevels[] = {-50, -40, -30, -20, -10};
// The first segment starts from a new engine, then the level rises by 30 dB and falls back by 30
// dB.
constexpr double kSteps[] = {-40, -10, -40};
constexpr double kSegmentS = 10;
constexpr double kSettleDb = 3;
constexpr double kLongPauseS = 8;

// The format must take exactly one double, which is why labels with two numbers are joined from
// two calls. Text beyond 63 characters is cut off.
std::string fmt(const char *f, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

}  // namespace

std::vector<double> frame_db(const std::vector<double> &x, size_t frame) {
    // Samples after the last whole frame are ignored.
    std::vector<double> db(x.size() / frame);
    for (size_t f = 0; f < db.size(); ++f) {
        double e = 0;
        for (size_t i = 0; i < frame; ++i) e += x[f * frame + i] * x[f * frame + i];
        // Mean power relative to a constant 32768: samples of 3276.8 throughout give -20 dBFS.
        db[f] = e > 0 ? 10 * std::log10(e / frame / (32768.0 * 32768.0)) : -200;
    }
    return db;
}

void run_jobs(const std::vector<std::function<void()>> &jobs, unsigned threads) {
    std::atomic<size_t> next{0};
    // One slot per job, sized beforehand, so the threads can store errors without a lock.
    std::vector<std::string> errors(jobs.size());
    const auto worker = [&] {
        // The atomic increment hands each index to exactly one thread. Every thread goes past the
        // end once, which is how it stops.
        for (size_t j; (j = next++) < jobs.size();) {
            try {
                jobs[j]();
            } catch (const std::exception &e) {
                errors[j] = e.what();
            }
        }
    };
    std::vector<std::thread> pool;
    // Counts from 1 because the calling thread works as well: 4 threads start 3, and 0 or 1 start
    // none.
    for (unsigned t = 1; t < std::max(1u, threads); ++t) pool.emplace_back(worker);
    worker();
    for (std::thread &t : pool) t.join();
    // Searched in job order, so when several jobs fail the same error is reported however the
    // threads were scheduled.
    for (const std::string &e : errors) {
        if (!e.empty()) throw std::runtime_error(e);
    }
}

Aurvox_AGC_Params make_params(const ParamSet &set, int8_t rate_code) {
    auto p = frontend::preset_params(set.preset, rate_code);
    if (!p) throw std::runtime_error("unknown preset " + set.preset + "; valid: " + frontend::preset_names());
    // The fields are applied in list order on top of the preset, each looked up and parsed before
    // it is stored.
    for (const auto &[name, value] : set.fields) {
        const frontend::ParamSpec *spec = frontend::find_param(name);
        if (!spec) throw std::runtime_error("unknown parameter " + name + " (aurvox-evaluate --help lists them)");
        std::string error;
        const auto field = frontend::parse_value(*spec, value, &error);
        if (!field) throw std::runtime_error(error);
        frontend::set_field(*p, *spec, *field);
    }
    return *p;
}

namespace {

// The track at one speech level, clean.
LevelRow measure_level(const Corpus &c, const Aurvox_AGC_Params &p, double level_dbfs) {
    // The track already sits at -26 dBFS, so only the difference is applied: -50 dBFS needs -24
    // dB, a factor of about 0.063.
    const double k = db_to_gain(level_dbfs - kTrackDbfs);
    LevelRow row{level_dbfs, 0, 0, 0, 0};
    std::vector<int16_t> in(c.track.size());
    for (size_t i = 0; i < in.size(); ++i) in[i] = quantise(k * c.track[i], &row.in_clipped);
    const std::vector<int16_t> out = run_stream(p, in);
    frontend::LevelMeter m(c.rate);
    m.add(out.data(), out.size());
    row.out_dbfs = m.active_dbfs();
    row.peak_dbfs = m.peak_dbfs();
    row.clipped = m.clipped();
    return row;
}

// The track at kNoiseSpeechDbfs with noise at the SNR, then kLongPauseS of
// the noise alone (read on from its start).
NoiseRow measure_noise(const Corpus &c, const Aurvox_AGC_Params &p, bool shaped, double snr) {
    const std::vector<double> &noise = shaped ? c.shaped : c.white;
    const double ks = db_to_gain(kNoiseSpeechDbfs - kTrackDbfs);
    // The noise has unit RMS while the speech is on the 16-bit scale, hence the 32768. At an SNR
    // of 20 dB the noise lies at -50 dBFS, an RMS of about 104.
    const double kn = db_to_gain(kNoiseSpeechDbfs - snr) * 32768;
    const size_t tail = static_cast<size_t>(kLongPauseS * c.rate);
    uint64_t unused = 0;
    std::vector<int16_t> in(c.track.size() + tail);
    for (size_t i = 0; i < in.size(); ++i) {
        const double speech = i < c.track.size() ? ks * c.track[i] : 0;
        in[i] = quantise(speech + kn * noise[i % noise.size()], &unused);
    }
    const std::vector<int16_t> out = run_stream(p, in);
    // Frames are classed by the clean track at its own level, not by the noisy input, so the noise
    // cannot change the classes. At least -32 dBFS is speech and below -66 is pause; frames in
    // between count for neither.
    const std::vector<double> db = frame_db(c.track, c.frame);
    Energy speech, pause, long_pause;
    for (size_t f = 0; f < db.size(); ++f) {
        if (db[f] >= kTrackDbfs - kSpeechBelow) add_frame(speech, in, out, f, c.frame);
        if (db[f] < kTrackDbfs - kPauseBelow) add_frame(pause, in, out, f, c.frame);
    }
    const size_t frames = in.size() / c.frame;
    // The tail is 800 frames, and only its last 400 are used. The 4 s before them, in which the
    // gain may still be moving after the speech, are left out.
    for (size_t f = frames - tail / c.frame / 2; f < frames; ++f) add_frame(long_pause, in, out, f, c.frame);
    // Positional, in NoiseRow's field order; the two zeros are the holds, filled in below from the
    // gains.
    NoiseRow row{shaped ? "speech-shaped" : "white", snr, gain_db(speech.out, speech.in),
                 gain_db(pause.out, pause.in), 0, gain_db(long_pause.out, long_pause.in), 0};
    // With 12 dB of gain on speech and 4 dB in the pauses, the hold is 8 dB.
    row.hold = row.speech_gain - row.pause_gain;
    row.long_hold = row.speech_gain - row.long_pause_gain;
    return row;
}

struct StepResult {
    std::vector<StepRow> rows;
    double peak_dbfs = frontend::kSilenceDbfs;
    uint64_t clipped = 0;
};

// The track, looped, at each level of kSteps for kSegmentS. The settled
// gain is the mean of the engine's gain over a segment's last 4 s; the
// settling time runs from the step to the first frame within kSettleDb of it.
StepResult measure_steps(const Corpus &c, const Aurvox_AGC_Params &p) {
    const size_t seg = static_cast<size_t>(kSegmentS * c.rate);
    const size_t n = seg * std::size(kSteps);
    std::vector<double> clean(n);
    // The track runs on across the steps and does not restart with each segment; it wraps round
    // only at its own end.
    for (size_t i = 0; i < n; ++i) clean[i] = c.track[i % c.track.size()];
    uint64_t unused = 0;
    std::vector<int16_t> in(n);
    // i / seg picks the level: at 8000 Hz samples 0 to 79999 are at -40 dBFS and sample 80000 is
    // the first at -10.
    for (size_t i = 0; i < n; ++i) in[i] = quantise(db_to_gain(kSteps[i / seg] - kTrackDbfs) * clean[i], &unused);
    std::vector<double> gains;
    const std::vector<int16_t> out = run_stream(p, in, &gains);
    frontend::LevelMeter m(c.rate);
    m.add(out.data(), out.size());
    StepResult r;
    r.peak_dbfs = m.peak_dbfs();
    r.clipped = m.clipped();
    // A segment is 1000 frames and the tail 400 of them, or 4 s. The loops below index gains up to
    // 2999, so they rely on the hook having run for each input frame.
    const size_t seg_frames = seg / c.frame, tail = 400;
    for (size_t s = 0; s < std::size(kSteps); ++s) {
        const size_t f0 = s * seg_frames;
        double g = 0;
        for (size_t f = f0 + seg_frames - tail; f < f0 + seg_frames; ++f) g += gains[f];
        g /= tail;
        // Stays at the full 10 s when no frame comes close enough to the settled gain.
        double settle = kSegmentS;
        for (size_t f = f0; f < f0 + seg_frames; ++f) {
            if (std::fabs(gains[f] - g) <= kSettleDb) {
                // Counts to the end of the matching frame: a match in the first frame gives 0.01
                // s, in the 25th 0.25 s.
                settle = double(f - f0 + 1) / 100;
                break;
            }
        }
        const std::string name = s == 0 ? fmt("start at %.0f", kSteps[0])
                                        : fmt("%.0f to ", kSteps[s - 1]) + fmt("%.0f", kSteps[s]);
        r.rows.push_back({name, settle, g});
    }
    return r;
}

}  // namespace

Result evaluate(const std::vector<Corpus> &corpora, const ParamSet &set, unsigned threads) {
    Result r;
    std::vector<Aurvox_AGC_Params> params;
    for (const Corpus &c : corpora) {
        params.push_back(make_params(set, frontend::rate_code(c.rate)));
        // Checked for each rate before any stream starts, so a bad record costs no computing time.
        const int32_t status = Aurvox_AGC_Check(&params.back());
        if (status != AURVOX_AGC_OK) {
            throw std::runtime_error("the parameter set is not a valid record (status " + std::to_string(status) + ")");
        }
        RateResult rr;
        rr.rate = c.rate;
        rr.levels.resize(std::size(kLevels));
        // Two kinds of noise at two SNRs each.
        rr.noise.resize(4);
        r.rates.push_back(rr);
    }

    // Every stream is a job that writes only its own slot.
    std::vector<StepResult> steps(corpora.size());
    std::vector<std::function<void()>> jobs;
    for (size_t ri = 0; ri < corpora.size(); ++ri) {
        const Corpus &c = corpora[ri];
        const Aurvox_AGC_Params &p = params[ri];
        RateResult &rr = r.rates[ri];
        for (size_t li = 0; li < std::size(kLevels); ++li) {
            // The job keeps references into params and r.rates, so both must be filled before this
            // loop: a later push_back could move their elements. li is copied, as it changes
            // before the job runs.
            jobs.push_back([&c, &p, &rr, li] { rr.levels[li] = measure_level(c, p, kLevels[li]); });
        }
        for (size_t ni = 0; ni < 4; ++ni) {
            // ni 0 and 1 are white noise at 20 and 10 dB, 2 and 3 speech-shaped noise at 20 and 10
            // dB.
            jobs.push_back([&c, &p, &rr, ni] { rr.noise[ni] = measure_noise(c, p, ni >= 2, ni % 2 == 0 ? 20 : 10); });
        }
        jobs.push_back([&c, &p, &st = steps[ri]] { st = measure_steps(c, p); });
    }

    // Returns once every job has ended; before that the slots may still be written by other
    // threads.
    run_jobs(jobs, threads);

    for (size_t ri = 0; ri < r.rates.size(); ++ri) {
        RateResult &rr = r.rates[ri];
        double lo = 1e9, hi = -1e9, lo2 = 1e9, hi2 = -1e9;
        for (const LevelRow &row : rr.levels) {
            // The -50 dBFS talker is left out of the spread. Outputs of -20.5, -20, -19.5 and -19
            // for -40 to -10 give a spread of 1.5, and a spread_low of 1.0 without the loudest.
            if (row.in_dbfs >= -40) {
                lo = std::min(lo, row.out_dbfs);
                hi = std::max(hi, row.out_dbfs);
            }
            if (row.in_dbfs >= -40 && row.in_dbfs <= -20) {
                lo2 = std::min(lo2, row.out_dbfs);
                hi2 = std::max(hi2, row.out_dbfs);
            }
        }
        rr.spread = hi - lo;
        rr.spread_low = hi2 - lo2;
        rr.steps = steps[ri].rows;
        // Starts from the step stream, and the loop below adds the level streams. The noise
        // streams enter neither the peak nor the clip count.
        rr.peak_dbfs = steps[ri].peak_dbfs;
        rr.clipped = steps[ri].clipped;
        for (const LevelRow &row : rr.levels) {
            rr.peak_dbfs = std::max(rr.peak_dbfs, row.peak_dbfs);
            rr.clipped += row.clipped;
        }
        // A start value above any real hold, so the first row replaces it.
        rr.hold_min = 1e9;
        rr.long_hold_min = 1e9;
        for (const NoiseRow &row : rr.noise) {
            rr.hold_min = std::min(rr.hold_min, row.hold);
            rr.long_hold_min = std::min(rr.long_hold_min, row.long_hold);
        }
    }
    return r;
}

std::string goals_verdict(const Result &r, const Goals &g) {
    std::string missed;
    // Misses are collected, not cut short at the first, with a separator only between them:
    // "spread 2.4 dB > 2.0 at 8000 Hz; 3 clipped samples at 8000 Hz".
    const auto miss = [&](const std::string &what) { missed += (missed.empty() ? "" : "; ") + what; };
    for (const RateResult &rr : r.rates) {
        const std::string at = " at " + std::to_string(rr.rate) + " Hz";
        // A value equal to its limit passes, here and in the other three tests. The comparison
        // uses the full value, while the text shows one decimal.
        if (rr.spread > g.spread_max) miss(fmt("spread %.1f dB", rr.spread) + fmt(" > %.1f", g.spread_max) + at);
        if (rr.clipped > g.clipped_max) miss(std::to_string(rr.clipped) + " clipped samples" + at);
        if (rr.peak_dbfs > g.peak_max) miss(fmt("peak %.1f dBFS", rr.peak_dbfs) + fmt(" > %.1f", g.peak_max) + at);
        if (rr.hold_min < g.hold_min) miss(fmt("noise hold %.1f dB", rr.hold_min) + fmt(" < %.1f", g.hold_min) + at);
    }
    return missed.empty() ? "meets all four" : "misses: " + missed;
}

// Compares the verdict's text, so the wording here and in goals_verdict must change together;
// otherwise no result would ever meet the goals.
bool meets(const Result &r, const Goals &g) { return goals_verdict(r, g) == "meets all four"; }

}  // namespace aurvox::evaluate
