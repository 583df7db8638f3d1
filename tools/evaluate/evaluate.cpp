#include "evaluate.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <thread>

#include "levels.h"
#include "params.h"
#include "stream.h"
#include "trace.h"

namespace aurvox::evaluate {

namespace {

constexpr const char *kCodec2Dir = "/usr/share/codec2/raw/";
constexpr const char *kAlsaDir = "/usr/share/sounds/alsa/";

// The speech of codec2-examples (8 kHz raw, one 16 kHz wav) and the spoken
// channel names of alsa-utils (48 kHz wav; Noise.wav is not speech).
constexpr const char *kCodec2Clips[] = {"hts1a", "hts2a", "mmt1", "morig", "forig", "kristoff", "big_dog"};
constexpr const char *kAlsaClips[] = {"Front_Center", "Front_Left", "Front_Right", "Rear_Center",
                                      "Rear_Left",    "Rear_Right", "Side_Left",   "Side_Right"};

std::vector<double> read_file(const std::string &path, const SF_INFO *raw, uint32_t *rate, const char *package) {
    SF_INFO info{};
    if (raw) info = *raw;
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) {
        throw std::runtime_error(path + ": " + sf_strerror(nullptr) + " (install " + package +
                                 ": scripts/install-deps.sh)");
    }
    sf_command(f, SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);  // samples on the 16-bit scale
    std::vector<double> frames(static_cast<size_t>(info.frames) * info.channels);
    const sf_count_t got = sf_readf_double(f, frames.data(), info.frames);
    sf_close(f);
    std::vector<double> mono(static_cast<size_t>(got));
    for (sf_count_t i = 0; i < got; ++i) {
        double s = 0;
        for (int c = 0; c < info.channels; ++c) s += frames[static_cast<size_t>(i * info.channels + c)];
        mono[static_cast<size_t>(i)] = s / info.channels;
    }
    *rate = static_cast<uint32_t>(info.samplerate);
    return mono;
}

std::vector<double> resample(const std::vector<double> &x, uint32_t from, uint32_t to) {
    if (from == to) return x;
    // soxr's plain double-precision path: without the SIMD variants the same
    // samples come out on every x86-64 machine, with or without AVX.
    setenv("SOXR_USE_SIMD", "0", 1);
    setenv("SOXR_USE_SIMD64", "0", 1);
    setenv("SOXR_USE_SIMD32", "0", 1);
    const size_t n = static_cast<size_t>((static_cast<uint64_t>(x.size()) * to + from - 1) / from);
    std::vector<double> y(n);
    size_t done = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t q = soxr_quality_spec(SOXR_VHQ, 0);
    const soxr_runtime_spec_t rt = soxr_runtime_spec(1);
    const soxr_error_t err = soxr_oneshot(from, to, 1, x.data(), x.size(), nullptr, y.data(), n, &done, &io, &q, &rt);
    if (err) throw std::runtime_error(std::string("resampling: ") + err);
    y.resize(done);
    return y;
}

double active_dbfs(const std::vector<double> &x, uint32_t rate) {
    frontend::ActiveLevel m(rate);
    m.add(x.data(), x.size());
    return m.active_dbfs();
}

double db_to_gain(double db) { return std::pow(10, db / 20); }

// Seeded white Gaussian noise: xorshift64* and Box-Muller.
std::vector<double> white_noise(size_t n, uint64_t seed) {
    uint64_t s = seed;
    const auto uniform = [&] {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return ((s * 2685821657736338717ull) >> 11) * (1.0 / 9007199254740992.0);  // [0, 1)
    };
    std::vector<double> w(n);
    for (size_t i = 0; i < n; i += 2) {
        const double u1 = 1 - uniform(), u2 = uniform();
        const double r = std::sqrt(-2 * std::log(u1));
        w[i] = r * std::cos(2 * std::numbers::pi * u2);
        if (i + 1 < n) w[i + 1] = r * std::sin(2 * std::numbers::pi * u2);
    }
    return w;
}

void to_unit_rms(std::vector<double> &x) {
    double e = 0;
    for (double v : x) e += v * v;
    const double k = e > 0 ? 1 / std::sqrt(e / x.size()) : 0;
    for (double &v : x) v *= k;
}

// Noise with the track's long-term spectrum: white noise through the
// all-pole filter of an order-16 linear prediction of the whole track.
std::vector<double> speech_shaped(const std::vector<double> &track, const std::vector<double> &white) {
    constexpr int kOrder = 16;
    double r[kOrder + 1] = {};
    for (int k = 0; k <= kOrder; ++k) {
        for (size_t i = k; i < track.size(); ++i) r[k] += track[i] * track[i - k];
    }
    r[0] *= 1 + 1e-9;  // a touch of white noise keeps the recursion stable
    double a[kOrder + 1] = {1}, tmp[kOrder + 1];
    double err = r[0];
    for (int i = 1; i <= kOrder; ++i) {
        double acc = r[i];
        for (int j = 1; j < i; ++j) acc -= a[j] * r[i - j];
        const double k = acc / err;
        std::copy(a, a + kOrder + 1, tmp);
        a[i] = k;
        for (int j = 1; j < i; ++j) a[j] = tmp[j] - k * tmp[i - j];
        err *= 1 - k * k;
    }
    std::vector<double> y(white.size());
    for (size_t n = 0; n < y.size(); ++n) {
        double v = white[n];
        for (int j = 1; j <= kOrder && j <= static_cast<int>(n); ++j) v += a[j] * y[n - j];
        y[n] = v;
    }
    to_unit_rms(y);
    return y;
}

int16_t quantise(double v, uint64_t *clipped) {
    const double r = std::nearbyint(v);
    if (r >= 32767 || r <= -32767) ++*clipped;
    return static_cast<int16_t>(std::clamp(r, -32768.0, 32767.0));
}

// The engine's output for the input, aligned with it (the stream's latency
// removed); gains, when asked for, gets the engine's time-domain plus
// frequency-path gain of every frame in dB.
std::vector<int16_t> run_stream(const Aurvox_AGC_Params &p, const std::vector<int16_t> &in,
                                std::vector<double> *gains = nullptr) {
    frontend::FrameStream fs;
    if (fs.open(p) != AURVOX_AGC_OK) throw std::runtime_error("the engine refused the parameter record");
    if (gains) {
        fs.set_hook(
            [](void *user, const AGC_State &st, const int16_t *, const int16_t *, size_t) {
                const frontend::TraceRow t = frontend::trace_row(st, nullptr, nullptr, 0);
                static_cast<std::vector<double> *>(user)->push_back(frontend::q10_to_db(t.time_gain + t.freq_gain));
            },
            gains);
    }
    std::vector<int16_t> out(in.size() + fs.latency());
    fs.process(in.data(), out.data(), in.size());
    fs.drain(out.data() + in.size());
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(fs.latency()));
    return out;
}

// Per-frame power of the clean track, dBFS.
std::vector<double> frame_db(const std::vector<double> &x, size_t frame) {
    std::vector<double> db(x.size() / frame);
    for (size_t f = 0; f < db.size(); ++f) {
        double e = 0;
        for (size_t i = 0; i < frame; ++i) e += x[f * frame + i] * x[f * frame + i];
        db[f] = e > 0 ? 10 * std::log10(e / frame / (32768.0 * 32768.0)) : -200;
    }
    return db;
}

// Frames whose clean speech lies within 6 dB of the active level count as
// speech; frames 40 dB or more below it (the gaps and the real pauses) as pause.
constexpr double kSpeechBelow = 6, kPauseBelow = 40;

double gain_db(double e_out, double e_in) {
    if (e_in <= 0) return 0;
    return 10 * std::log10(std::max(e_out, 1e-3) / e_in);
}

struct Energy {
    double out = 0, in = 0;
    size_t frames = 0;
};

void add_frame(Energy &acc, const std::vector<int16_t> &in, const std::vector<int16_t> &out, size_t f, size_t frame) {
    for (size_t i = f * frame; i < (f + 1) * frame; ++i) {
        acc.in += double(in[i]) * in[i];
        acc.out += double(out[i]) * out[i];
    }
    ++acc.frames;
}

constexpr double kLevels[] = {-50, -40, -30, -20, -10};
constexpr double kSteps[] = {-40, -10, -40};
constexpr double kSegmentS = 10;
constexpr double kSettleDb = 3;
constexpr double kLongPauseS = 8;


std::string fmt(const char *f, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

std::string level(double v) { return v <= frontend::kSilenceDbfs ? "-" : fmt("%.1f", v); }

}  // namespace

std::vector<Clip> load_sources(CorpusSize size) {
    std::vector<Clip> clips;
    SF_INFO raw{};
    raw.samplerate = 8000;
    raw.channels = 1;
    raw.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
    const size_t codec2_n = size == CorpusSize::kSmall ? 2 : std::size(kCodec2Clips);
    for (size_t i = 0; i < codec2_n; ++i) {
        Clip c{kCodec2Clips[i], 0, {}};
        c.x = read_file(std::string(kCodec2Dir) + kCodec2Clips[i] + ".raw", &raw, &c.rate, "codec2-examples");
        clips.push_back(std::move(c));
    }
    {
        Clip c{"speech_orig_16k", 0, {}};
        c.x = read_file(std::string(kCodec2Dir) + "speech_orig_16k.wav", nullptr, &c.rate, "codec2-examples");
        if (size == CorpusSize::kSmall) c.x.resize(std::min<size_t>(c.x.size(), 4 * c.rate));
        clips.push_back(std::move(c));
    }
    if (size == CorpusSize::kFull) {
        for (const char *name : kAlsaClips) {
            Clip c{name, 0, {}};
            c.x = read_file(std::string(kAlsaDir) + name + ".wav", nullptr, &c.rate, "alsa-utils");
            clips.push_back(std::move(c));
        }
    }
    return clips;
}

Corpus build_corpus(const std::vector<Clip> &clips, uint32_t rate) {
    Corpus c;
    c.rate = rate;
    c.frame = rate / 100;
    for (const Clip &clip : clips) {
        std::vector<double> y = resample(clip.x, clip.rate, rate);
        const double k = db_to_gain(kTrackDbfs - active_dbfs(y, rate));
        for (double v : y) c.track.push_back(v * k);
        c.track.insert(c.track.end(), rate, 0.0);  // a second of pause
    }
    c.track.resize(c.track.size() / c.frame * c.frame);
    c.white = white_noise(c.track.size(), 0x5eed0001u + rate);
    to_unit_rms(c.white);
    c.shaped = speech_shaped(c.track, white_noise(c.track.size(), 0x5eed0002u + rate));
    return c;
}

Aurvox_AGC_Params make_params(const ParamSet &set, int8_t rate_code) {
    auto p = frontend::preset_params(set.preset, rate_code);
    if (!p) throw std::runtime_error("unknown preset " + set.preset + "; valid: " + frontend::preset_names());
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
    const double kn = db_to_gain(kNoiseSpeechDbfs - snr) * 32768;
    const size_t tail = static_cast<size_t>(kLongPauseS * c.rate);
    uint64_t unused = 0;
    std::vector<int16_t> in(c.track.size() + tail);
    for (size_t i = 0; i < in.size(); ++i) {
        const double speech = i < c.track.size() ? ks * c.track[i] : 0;
        in[i] = quantise(speech + kn * noise[i % noise.size()], &unused);
    }
    const std::vector<int16_t> out = run_stream(p, in);
    const std::vector<double> db = frame_db(c.track, c.frame);
    Energy speech, pause, long_pause;
    for (size_t f = 0; f < db.size(); ++f) {
        if (db[f] >= kTrackDbfs - kSpeechBelow) add_frame(speech, in, out, f, c.frame);
        if (db[f] < kTrackDbfs - kPauseBelow) add_frame(pause, in, out, f, c.frame);
    }
    const size_t frames = in.size() / c.frame;
    for (size_t f = frames - tail / c.frame / 2; f < frames; ++f) add_frame(long_pause, in, out, f, c.frame);
    NoiseRow row{shaped ? "speech-shaped" : "white", snr, gain_db(speech.out, speech.in),
                 gain_db(pause.out, pause.in), 0, gain_db(long_pause.out, long_pause.in), 0};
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
    for (size_t i = 0; i < n; ++i) clean[i] = c.track[i % c.track.size()];
    uint64_t unused = 0;
    std::vector<int16_t> in(n);
    for (size_t i = 0; i < n; ++i) in[i] = quantise(db_to_gain(kSteps[i / seg] - kTrackDbfs) * clean[i], &unused);
    std::vector<double> gains;
    const std::vector<int16_t> out = run_stream(p, in, &gains);
    frontend::LevelMeter m(c.rate);
    m.add(out.data(), out.size());
    StepResult r;
    r.peak_dbfs = m.peak_dbfs();
    r.clipped = m.clipped();
    const size_t seg_frames = seg / c.frame, tail = 400;
    for (size_t s = 0; s < std::size(kSteps); ++s) {
        const size_t f0 = s * seg_frames;
        double g = 0;
        for (size_t f = f0 + seg_frames - tail; f < f0 + seg_frames; ++f) g += gains[f];
        g /= tail;
        double settle = kSegmentS;
        for (size_t f = f0; f < f0 + seg_frames; ++f) {
            if (std::fabs(gains[f] - g) <= kSettleDb) {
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
        const int32_t status = Aurvox_AGC_Check(&params.back());
        if (status != AURVOX_AGC_OK) {
            throw std::runtime_error("the parameter set is not a valid record (status " + std::to_string(status) + ")");
        }
        RateResult rr;
        rr.rate = c.rate;
        rr.levels.resize(std::size(kLevels));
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
            jobs.push_back([&c, &p, &rr, li] { rr.levels[li] = measure_level(c, p, kLevels[li]); });
        }
        for (size_t ni = 0; ni < 4; ++ni) {
            jobs.push_back([&c, &p, &rr, ni] { rr.noise[ni] = measure_noise(c, p, ni >= 2, ni % 2 == 0 ? 20 : 10); });
        }
        jobs.push_back([&c, &p, &st = steps[ri]] { st = measure_steps(c, p); });
    }

    std::atomic<size_t> next{0};
    std::vector<std::string> errors(jobs.size());
    const auto worker = [&] {
        for (size_t j; (j = next++) < jobs.size();) {
            try {
                jobs[j]();
            } catch (const std::exception &e) {
                errors[j] = e.what();
            }
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < std::max(1u, threads); ++t) pool.emplace_back(worker);
    worker();
    for (std::thread &t : pool) t.join();
    for (const std::string &e : errors) {
        if (!e.empty()) throw std::runtime_error(e);
    }

    for (size_t ri = 0; ri < r.rates.size(); ++ri) {
        RateResult &rr = r.rates[ri];
        double lo = 1e9, hi = -1e9, lo2 = 1e9, hi2 = -1e9;
        for (const LevelRow &row : rr.levels) {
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
        rr.peak_dbfs = steps[ri].peak_dbfs;
        rr.clipped = steps[ri].clipped;
        for (const LevelRow &row : rr.levels) {
            rr.peak_dbfs = std::max(rr.peak_dbfs, row.peak_dbfs);
            rr.clipped += row.clipped;
        }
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
    const auto miss = [&](const std::string &what) { missed += (missed.empty() ? "" : "; ") + what; };
    for (const RateResult &rr : r.rates) {
        const std::string at = " at " + std::to_string(rr.rate) + " Hz";
        if (rr.spread > g.spread_max) miss(fmt("spread %.1f dB", rr.spread) + fmt(" > %.1f", g.spread_max) + at);
        if (rr.clipped > g.clipped_max) miss(std::to_string(rr.clipped) + " clipped samples" + at);
        if (rr.peak_dbfs > g.peak_max) miss(fmt("peak %.1f dBFS", rr.peak_dbfs) + fmt(" > %.1f", g.peak_max) + at);
        if (rr.hold_min < g.hold_min) miss(fmt("noise hold %.1f dB", rr.hold_min) + fmt(" < %.1f", g.hold_min) + at);
    }
    return missed.empty() ? "meets all four" : "misses: " + missed;
}

bool meets(const Result &r, const Goals &g) { return goals_verdict(r, g) == "meets all four"; }

std::string markdown(const Result &r, const std::string &title) {
    std::string s = "### " + title + "\n\n";
    std::string head = "| input, dBFS |", rule = "|---|";
    for (const RateResult &rr : r.rates) {
        const std::string k = std::to_string(rr.rate / 1000) + " kHz";
        head += " out " + k + " | peak " + k + " | clipped " + k + " |";
        rule += "---|---|---|";
    }
    s += head + " input clipped |\n" + rule + "---|\n";
    for (size_t i = 0; i < std::size(kLevels); ++i) {
        s += "| " + fmt("%.0f", kLevels[i]) + " |";
        for (const RateResult &rr : r.rates) {
            const LevelRow &row = rr.levels[i];
            s += " " + level(row.out_dbfs) + " | " + level(row.peak_dbfs) + " | " + std::to_string(row.clipped) + " |";
        }
        s += " " + std::to_string(r.rates.empty() ? 0 : r.rates[0].levels[i].in_clipped) + " |\n";
    }
    s += "\n| figure |";
    std::string rule2 = "|---|";
    for (const RateResult &rr : r.rates) {
        s += " " + std::to_string(rr.rate) + " Hz |";
        rule2 += "---|";
    }
    s += "\n" + rule2 + "\n";
    const auto row = [&](const std::string &name, const std::function<std::string(const RateResult &)> &f) {
        s += "| " + name + " |";
        for (const RateResult &rr : r.rates) s += " " + f(rr) + " |";
        s += "\n";
    };
    row("spread of the output level, input -40 .. -10 dBFS", [](auto &rr) { return fmt("%.1f dB", rr.spread); });
    row("spread, input -40 .. -20 dBFS", [](auto &rr) { return fmt("%.1f dB", rr.spread_low); });
    row("highest peak (level and step streams)", [](auto &rr) { return fmt("%.1f dBFS", rr.peak_dbfs); });
    row("clipped output samples (level and step streams)", [](auto &rr) { return std::to_string(rr.clipped); });
    for (size_t i = 0; i < 4; ++i) {
        const NoiseRow &n0 = r.rates.empty() ? NoiseRow{} : r.rates[0].noise[i];
        row("noise held below speech: " + n0.noise + fmt(", %.0f dB SNR", n0.snr_db), [i](auto &rr) {
            const NoiseRow &n = rr.noise[i];
            return fmt("%.1f dB", n.hold) + fmt(" (speech %+.1f,", n.speech_gain) + fmt(" pause %+.1f;", n.pause_gain) +
                   fmt(" long pause %+.1f)", n.long_pause_gain);
        });
    }
    for (size_t i = 0; i < std::size(kSteps); ++i) {
        row("settling, " + (r.rates.empty() ? std::string() : r.rates[0].steps[i].step) + " dBFS", [i](auto &rr) {
            return fmt("%.1f s", rr.steps[i].settle_s) + fmt(" (gain %+.1f dB)", rr.steps[i].gain_db);
        });
    }
    s += "\nGoals of a steady setting (spread <= 2.0 dB, 0 clipped, peaks <= -1 dBFS, noise held >= 5 dB): " +
         goals_verdict(r) + ".\n";
    return s;
}

std::string csv_levels(const Result &r) {
    std::string s = "rate,in_dbfs,out_dbfs,peak_dbfs,clipped,in_clipped\n";
    for (const RateResult &rr : r.rates) {
        for (const LevelRow &row : rr.levels) {
            s += std::to_string(rr.rate) + fmt(",%.0f", row.in_dbfs) + fmt(",%.2f", row.out_dbfs) +
                 fmt(",%.2f", row.peak_dbfs) + "," + std::to_string(row.clipped) + "," +
                 std::to_string(row.in_clipped) + "\n";
        }
    }
    return s;
}

std::string csv_noise(const Result &r) {
    std::string s = "rate,noise,snr_db,speech_gain_db,pause_gain_db,hold_db,long_pause_gain_db,long_hold_db\n";
    for (const RateResult &rr : r.rates) {
        for (const NoiseRow &row : rr.noise) {
            s += std::to_string(rr.rate) + "," + row.noise + fmt(",%.0f", row.snr_db) + fmt(",%.2f", row.speech_gain) +
                 fmt(",%.2f", row.pause_gain) + fmt(",%.2f", row.hold) + fmt(",%.2f", row.long_pause_gain) +
                 fmt(",%.2f", row.long_hold) + "\n";
        }
    }
    return s;
}

std::string csv_steps(const Result &r) {
    std::string s = "rate,step,settle_s,gain_db\n";
    for (const RateResult &rr : r.rates) {
        for (const StepRow &row : rr.steps) {
            s += std::to_string(rr.rate) + "," + row.step + fmt(",%.2f", row.settle_s) + fmt(",%.2f", row.gain_db) + "\n";
        }
    }
    return s;
}

std::string csv_summary(const Result &r) {
    std::string s =
        "rate,spread_db,spread_low_db,peak_dbfs,clipped,hold_min_db,long_hold_min_db,settle_up_s,settle_down_s\n";
    for (const RateResult &rr : r.rates) {
        s += std::to_string(rr.rate) + fmt(",%.2f", rr.spread) + fmt(",%.2f", rr.spread_low) +
             fmt(",%.2f", rr.peak_dbfs) + "," + std::to_string(rr.clipped) + fmt(",%.2f", rr.hold_min) +
             fmt(",%.2f", rr.long_hold_min) +
             fmt(",%.2f", rr.steps[1].settle_s) + fmt(",%.2f", rr.steps[2].settle_s) + "\n";
    }
    return s;
}

std::string sweep_markdown(const std::string &name, const std::vector<SweepRow> &rows) {
    std::string s = "| " + name + " |";
    std::string rule = "|---|";
    if (rows.empty()) return s + "\n" + rule + "\n";
    for (const RateResult &rr : rows[0].result.rates) {
        const std::string k = " " + std::to_string(rr.rate / 1000) + " kHz |";
        s += " out at -30" + k + " spread" + k + " peak" + k + " clipped" + k + " noise held" + k + " in a long pause" + k +
             " settling after -10 to -40" + k;
        rule += "---|---|---|---|---|---|---|";
    }
    s += "\n" + rule + "\n";
    for (const SweepRow &row : rows) {
        s += "| " + row.value + " |";
        for (const RateResult &rr : row.result.rates) {
            s += " " + level(rr.levels[2].out_dbfs) + " | " + fmt("%.1f", rr.spread) + " | " + level(rr.peak_dbfs) + " | " +
                 std::to_string(rr.clipped) + " | " + fmt("%.1f", rr.hold_min) + " | " + fmt("%.1f", rr.long_hold_min) +
                 " | " + fmt("%.1f s", rr.steps[2].settle_s) +
                 " |";
        }
        s += "\n";
    }
    return s;
}

std::string sweep_csv(const std::string &name, const std::vector<SweepRow> &rows) {
    std::string s = "parameter,value,rate,out_at_minus30_dbfs,spread_db,peak_dbfs,clipped,hold_min_db,long_hold_min_db,"
        "settle_down_s\n";
    for (const SweepRow &row : rows) {
        for (const RateResult &rr : row.result.rates) {
            s += name + "," + row.value + "," + std::to_string(rr.rate) + fmt(",%.2f", rr.levels[2].out_dbfs) +
                 fmt(",%.2f", rr.spread) + fmt(",%.2f", rr.peak_dbfs) + "," + std::to_string(rr.clipped) +
                 fmt(",%.2f", rr.hold_min) + fmt(",%.2f", rr.long_hold_min) + fmt(",%.2f", rr.steps[2].settle_s) + "\n";
        }
    }
    return s;
}

std::string sweep_svg(const std::string &name, const std::vector<SweepRow> &rows) {
    // Three panels side by side: the output level of a -30 dBFS talker, the
    // spread, and the noise held below speech; a line per rate, the value on
    // the x axis.
    struct Panel {
        const char *title;
        double (*get)(const RateResult &);
    };
    const Panel panels[] = {
        {"output level, -30 dBFS talker", [](const RateResult &rr) { return rr.levels[2].out_dbfs; }},
        {"spread over -40 .. -10 dBFS, dB", [](const RateResult &rr) { return rr.spread; }},
        {"noise held below speech, dB", [](const RateResult &rr) { return rr.hold_min; }},
    };
    constexpr double pw = 220, ph = 160, pl = 45, gap = 25, pt = 40, pb = 40;
    constexpr double W = 3 * (pl + pw) + 2 * gap + 10, H = pt + ph + pb;
    std::vector<double> xs;
    for (const SweepRow &row : rows) {
        xs.push_back(row.value == "off" ? 0 : row.value == "on" ? 1 : std::atof(row.value.c_str()));
    }
    double x0 = 1e9, x1 = -1e9;
    for (double x : xs) x0 = std::min(x0, x), x1 = std::max(x1, x);
    if (x1 <= x0) x1 = x0 + 1;
    const char *colours[] = {"#1f77b4", "#d62728"};
    std::string s = fmt("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\"", W) + fmt(" height=\"%.0f\"", H) +
                    " font-family=\"sans-serif\" font-size=\"11\">\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    const size_t nr = rows.empty() ? 0 : rows[0].result.rates.size();
    for (size_t k = 0; k < nr; ++k) {
        s += fmt("<text x=\"%.1f\" y=\"14\" fill=\"", pl + 90 * k) + colours[k % 2] + "\">" +
             std::to_string(rows[0].result.rates[k].rate) + " Hz</text>\n";
    }
    s += fmt("<text x=\"%.1f\" y=\"14\">against ", pl + 180) + name + "</text>\n";
    for (size_t pi = 0; pi < std::size(panels); ++pi) {
        const Panel &panel = panels[pi];
        const double left = pl + pi * (pw + gap + pl);
        double y0 = 1e9, y1 = -1e9;
        for (const SweepRow &row : rows) {
            for (const RateResult &rr : row.result.rates) {
                y0 = std::min(y0, panel.get(rr));
                y1 = std::max(y1, panel.get(rr));
            }
        }
        y0 = std::floor(y0 - 0.5), y1 = std::ceil(y1 + 0.5);
        const auto X = [&](double x) { return left + (x - x0) / (x1 - x0) * pw; };
        const auto Y = [&](double y) { return pt + (y1 - y) / (y1 - y0) * ph; };
        s += fmt("<rect x=\"%.1f\"", left) + fmt(" y=\"%.1f\"", pt) + fmt(" width=\"%.1f\"", pw) +
             fmt(" height=\"%.1f\" fill=\"none\" stroke=\"#888\"/>\n", ph);
        s += fmt("<text x=\"%.1f\"", left) + fmt(" y=\"%.1f\">", pt - 8) + panel.title + "</text>\n";
        for (int t = 0; t <= 4; ++t) {
            const double y = y0 + (y1 - y0) * t / 4;
            s += fmt("<text x=\"%.1f\"", left - 4) + fmt(" y=\"%.1f\" text-anchor=\"end\">", Y(y) + 4) + fmt("%.1f", y) +
                 "</text>\n";
        }
        for (size_t i = 0; i < rows.size(); ++i) {
            s += fmt("<text x=\"%.1f\"", X(xs[i])) + fmt(" y=\"%.1f\" text-anchor=\"middle\"", pt + ph + 14 + 11 * (i % 2)) +
                 " font-size=\"9\">" + rows[i].value + "</text>\n";
        }
        for (size_t k = 0; k < nr; ++k) {
            std::string pts;
            for (size_t i = 0; i < rows.size(); ++i) {
                pts += fmt("%.1f,", X(xs[i])) + fmt("%.1f ", Y(panel.get(rows[i].result.rates[k])));
            }
            s += "<polyline fill=\"none\" stroke-width=\"2\" stroke=\"" + std::string(colours[k % 2]) + "\" points=\"" +
                 pts + "\"/>\n";
        }
    }
    return s + "</svg>\n";
}

}  // namespace aurvox::evaluate
