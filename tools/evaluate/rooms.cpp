// The noisy-room measurements. Every figure comes from the input and output
// samples of a processor, never from the engine's own trace, so that the
// peers are measured exactly as the engine is.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <stdexcept>

#include "levels.h"
#include "rooms.h"

namespace aurvox::evaluate {

namespace {

double db_to_gain(double db) { return std::pow(10, db / 20); }

constexpr double kTalkerDbfs = -28;      // the talker under babble and noise
constexpr double kTransientTalker = -38; // the talker between the transients
constexpr double kMusicDbfs = -20;
constexpr double kNearDbfs = -22, kFarDbfs = -40;
constexpr double kSilenceNoiseDbfs = -70;
constexpr double kSpeechBelow = 6, kPauseBelow = 40, kDipSpeechBelow = 15;

std::vector<int16_t> quantise(const std::vector<double> &x, uint64_t *clipped) {
    std::vector<int16_t> y(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        const double r = std::nearbyint(x[i]);
        if (r >= 32767 || r <= -32767) ++*clipped;
        y[i] = static_cast<int16_t>(std::clamp(r, -32768.0, 32767.0));
    }
    return y;
}

uint64_t at_rails(const std::vector<int16_t> &x) {
    uint64_t n = 0;
    for (int16_t v : x) n += v >= 32767 || v <= -32767;
    return n;
}

// Per-frame level of a clean signal relative to kTrackDbfs (the level the
// talker track and the music are built at), in dB.
std::vector<double> frame_rel(const std::vector<double> &x, size_t frame) {
    std::vector<double> db = frame_db(x, frame);
    for (double &v : db) v -= kTrackDbfs;
    return db;
}

double energy(const std::vector<int16_t> &x, size_t from, size_t to) {
    double e = 0;
    for (size_t i = from; i < to && i < x.size(); ++i) e += double(x[i]) * x[i];
    return e;
}

double ratio_db(double out, double in) { return in > 0 ? 10 * std::log10(std::max(out, 1e-3) / in) : 0; }

// Output over input power, in dB, over the frames the predicate picks.
template <class Pick>
double gain_over(const std::vector<int16_t> &in, const std::vector<int16_t> &out, size_t frame, size_t frames,
                 Pick pick) {
    double ei = 0, eo = 0;
    for (size_t f = 0; f < frames; ++f) {
        if (!pick(f)) continue;
        ei += energy(in, f * frame, (f + 1) * frame);
        eo += energy(out, f * frame, (f + 1) * frame);
    }
    return ratio_db(eo, ei);
}

double p56(const std::vector<int16_t> &x, size_t from, size_t to, uint32_t rate) {
    frontend::ActiveLevel m(rate);
    m.add(x.data() + from, std::min(to, x.size()) - from);
    return m.active_dbfs();
}

std::vector<double> scaled(const std::vector<double> &x, double k) {
    std::vector<double> y(x);
    for (double &v : y) v *= k;
    return y;
}

std::vector<double> looped(const std::vector<double> &x, size_t n) {
    std::vector<double> y(n);
    for (size_t i = 0; i < n; ++i) y[i] = x[i % x.size()];
    return y;
}

struct Run {
    const Room &room;
    const Processor &proc;
    uint64_t clipped = 0;
    // The output; its rails are counted when the input has none.
    std::vector<int16_t> operator()(const std::vector<int16_t> &in) {
        std::vector<int16_t> out = process(proc, room.rate, in);
        if (at_rails(in) == 0) clipped += at_rails(out);
        return out;
    }
};

// Talker at kTalkerDbfs with a noise at an SNR (relative to the talker's
// active level): background in pauses relative to the talker, out - in, and
// the speech gain.
struct NoiseFigure {
    double bg, speech_gain;
};
NoiseFigure noise_scene(Run &run, const std::vector<double> &noise, double snr) {
    const Room &r = run.room;
    const double ks = db_to_gain(kTalkerDbfs - kTrackDbfs);
    const double kn = noise.empty() ? 0 : db_to_gain(kTalkerDbfs - snr) * 32768;
    std::vector<double> x = scaled(r.talker, ks);
    for (size_t i = 0; i < x.size() && !noise.empty(); ++i) x[i] += kn * noise[i];
    uint64_t unused = 0;
    const std::vector<int16_t> in = quantise(x, &unused);
    const std::vector<int16_t> out = run(in);
    const std::vector<double> rel = frame_rel(r.talker, r.frame);
    const double speech = gain_over(in, out, r.frame, rel.size(), [&](size_t f) { return rel[f] >= -kSpeechBelow; });
    const double pause = gain_over(in, out, r.frame, rel.size(), [&](size_t f) { return rel[f] < -kPauseBelow; });
    return {pause - speech, speech};
}

// The talker at kTalkerDbfs with a pause of kLongPauseS seconds of silence
// put into the first natural pause after every 3 s of speech, over white
// noise at 10 dB SNR: the noise in the long pauses relative to the talker,
// out - in, counted from 1 s into each pause (a rule that only lifts the
// noise once a pause has lasted a second shows here and not in the short
// pauses between the clips).
double long_pause_scene(Run &run) {
    constexpr double kLongPauseS = 4, kSnr = 10;
    const Room &r = run.room;
    const std::vector<double> rel0 = frame_rel(r.talker, r.frame);
    const size_t pause = static_cast<size_t>(kLongPauseS * r.rate) / r.frame, skip = r.rate / r.frame;
    std::vector<double> clean;
    std::vector<char> measured;  // per frame of clean: in a long pause, past its first second
    size_t speech = 0;
    for (size_t f = 0; f < rel0.size() && clean.size() < 40 * size_t(r.rate); ++f) {
        clean.insert(clean.end(), r.talker.begin() + f * r.frame, r.talker.begin() + (f + 1) * r.frame);
        measured.push_back(0);
        speech += rel0[f] >= -kSpeechBelow;
        if (speech >= 300 && rel0[f] < -kPauseBelow) {
            clean.resize(clean.size() + pause * r.frame, 0.0);
            for (size_t k = 0; k < pause; ++k) measured.push_back(k >= skip);
            speech = 0;
        }
    }
    const std::vector<double> rel = frame_rel(clean, r.frame);
    const std::vector<double> w = white_noise(clean.size(), 0x5eed0005u + r.rate);
    const double ks = db_to_gain(kTalkerDbfs - kTrackDbfs), kn = db_to_gain(kTalkerDbfs - kSnr) * 32768;
    std::vector<double> x(clean.size());
    for (size_t i = 0; i < x.size(); ++i) x[i] = ks * clean[i] + kn * w[i];
    uint64_t unused = 0;
    const std::vector<int16_t> in = quantise(x, &unused);
    const std::vector<int16_t> out = run(in);
    const double sp = gain_over(in, out, r.frame, rel.size(), [&](size_t f) { return rel[f] >= -kSpeechBelow; });
    const double lp = gain_over(in, out, r.frame, rel.size(), [&](size_t f) { return measured[f] != 0; });
    return lp - sp;
}

// Nine transients in the pauses of a talker at kTransientTalker, one about
// every 10 s; the same stream without them is the reference. The talker's
// level is compared in 50 ms blocks of speech; the return is timed from the
// first speech after the transient.
void transient_scene(Run &run, RoomFigures &fig) {
    const Room &r = run.room;
    // 10 s of the talker first, so that the gains have settled on it.
    const size_t lead = 10 * r.rate, per = 10 * r.rate, n = lead + per * r.transients.size() + 3 * r.rate;
    const std::vector<double> clean = looped(r.talker, n);
    const std::vector<double> rel = frame_rel(clean, r.frame);
    const double ks = db_to_gain(kTransientTalker - kTrackDbfs);
    std::vector<double> x = scaled(clean, ks);
    std::vector<size_t> onset;  // frames
    for (size_t k = 0; k < r.transients.size(); ++k) {
        // The first pause of at least 0.6 s that starts 3 s into the slot.
        size_t f = (lead + 3 * r.rate + k * per) / r.frame, run_len = 0;
        for (; f < rel.size(); ++f) {
            run_len = rel[f] < -kPauseBelow ? run_len + 1 : 0;
            if (run_len == 60) break;
        }
        const size_t at = (f - 50) * r.frame;
        const Transient &t = r.transients[k];
        for (size_t i = 0; i < t.x.size() && at + i < x.size(); ++i) x[at + i] += t.x[i];
        onset.push_back(at / r.frame);
    }
    uint64_t unused = 0;
    const std::vector<int16_t> ref = run(quantise(scaled(clean, ks), &unused));
    const std::vector<int16_t> out = process(run.proc, r.rate, quantise(x, &unused));  // the input is at the rails
    const size_t frames = rel.size(), block = 5;
    fig.transients.clear();
    fig.dip_max = fig.recover_max = 0;
    fig.all_recovered = true;
    for (size_t k = 0; k < onset.size(); ++k) {
        const size_t end = k + 1 < onset.size() ? onset[k + 1] : frames;
        const Transient &t = r.transients[k];
        TransientFigure tf{t.kind, t.peak_dbfs, 0, 0, true};
        // Frames from the talker's first speech after the transient to the
        // end of the last block more than 1 dB off.
        double last_off = -1, last_block = 0;
        size_t first = end;
        for (size_t b = onset[k]; b + block <= end; b += block) {
            double ec = 0, ed = 0;
            size_t used = 0;
            for (size_t f = b; f < b + block; ++f) {
                if (rel[f] < -kDipSpeechBelow) continue;
                ec += energy(ref, f * r.frame, (f + 1) * r.frame);
                ed += energy(out, f * r.frame, (f + 1) * r.frame);
                ++used;
            }
            if (used < 2) continue;
            first = std::min(first, b);
            const double dip = ratio_db(ec, ed);
            tf.dip_db = std::max(tf.dip_db, dip);
            if (std::fabs(dip) > 1) last_off = double(b + block - first);
            last_block = double(b + block - first);
        }
        tf.recover_s = std::max(0.0, last_off) / 100;
        if (last_off >= 0 && last_off >= last_block) tf.recovered = false;
        fig.dip_max = std::max(fig.dip_max, tf.dip_db);
        fig.recover_max = std::max(fig.recover_max, tf.recover_s);
        fig.all_recovered = fig.all_recovered && tf.recovered;
        fig.transients.push_back(tf);
    }
}

// Music at kMusicDbfs: the standard deviation of the gain in 50 ms windows
// after the first 2 s (windows of input 50 dB or more below the music's level
// are left out).
double music_scene(Run &run) {
    const Room &r = run.room;
    uint64_t unused = 0;
    const std::vector<int16_t> in = quantise(scaled(r.music, db_to_gain(kMusicDbfs - kTrackDbfs)), &unused);
    const std::vector<int16_t> out = run(in);
    const size_t w = r.rate / 20;
    std::vector<double> g;
    const double floor = std::pow(10, (kMusicDbfs - 50) / 10) * 32768.0 * 32768.0 * w;
    for (size_t at = 2 * r.rate; at + w <= in.size(); at += w) {
        const double ei = energy(in, at, at + w);
        if (ei > floor) g.push_back(ratio_db(energy(out, at, at + w), ei));
    }
    double m = 0, v = 0;
    for (double x : g) m += x;
    m /= std::max<size_t>(1, g.size());
    for (double x : g) v += (x - m) * (x - m);
    return std::sqrt(v / std::max<size_t>(1, g.size()));
}

// A talker alternating near and far every 4 s, ten segments, each brought
// to its level by its own P.56 level: P.56 of the near segments minus the
// far ones, out, leaving out the first two (an AGC that does nothing gives
// 18 dB).
double near_far_scene(Run &run) {
    const Room &r = run.room;
    const size_t seg = 4 * r.rate, n = 10 * seg;
    std::vector<double> x = looped(r.talker, n);
    for (size_t s = 0; s < 10; ++s) {
        const std::vector<double> part(x.begin() + s * seg, x.begin() + (s + 1) * seg);
        const double k = db_to_gain((s % 2 == 0 ? kNearDbfs : kFarDbfs) - active_dbfs(part, r.rate));
        for (size_t i = s * seg; i < (s + 1) * seg; ++i) x[i] *= k;
    }
    uint64_t unused = 0;
    const std::vector<int16_t> out = run(quantise(x, &unused));
    frontend::ActiveLevel near(r.rate), far(r.rate);
    for (size_t s = 2; s < 10; ++s) (s % 2 == 0 ? near : far).add(out.data() + s * seg, seg);
    return near.active_dbfs() - far.active_dbfs();
}

// 20 s of white noise at kSilenceNoiseDbfs, then the talker at -30 dBFS for
// 10 s over the same noise.
void silence_scene(Run &run, RoomFigures &fig) {
    const Room &r = run.room;
    const size_t quiet = 20 * r.rate, n = quiet + 10 * r.rate;
    const std::vector<double> w = white_noise(n, 0x5eed0004u + r.rate);
    std::vector<double> x(n);
    const double kn = db_to_gain(kSilenceNoiseDbfs) * 32768, ks = db_to_gain(-30 - kTrackDbfs);
    for (size_t i = 0; i < n; ++i) x[i] = kn * w[i] + (i >= quiet ? ks * r.talker[(i - quiet) % r.talker.size()] : 0);
    uint64_t unused = 0;
    const std::vector<int16_t> out = run(quantise(x, &unused));
    const double e = energy(out, quiet / 2, quiet) / double(quiet / 2);
    fig.silence_out = e > 0 ? 10 * std::log10(e / (32768.0 * 32768.0)) : frontend::kSilenceDbfs;
    fig.first_words = p56(out, quiet, quiet + 2 * r.rate, r.rate) - p56(out, quiet + 2 * r.rate, n, r.rate);
}

// Clean speech: the spread over -40 .. -10 dBFS and the quiet talker.
void clean_scene(Run &run, RoomFigures &fig) {
    const Room &r = run.room;
    double lo = 1e9, hi = -1e9, at40 = 0, at20 = 0;
    for (double level : {-40.0, -30.0, -20.0, -10.0}) {
        uint64_t unused = 0;
        const std::vector<int16_t> out = run(quantise(scaled(r.talker, db_to_gain(level - kTrackDbfs)), &unused));
        const double o = p56(out, 0, out.size(), r.rate);
        lo = std::min(lo, o), hi = std::max(hi, o);
        if (level == -40) at40 = o;
        if (level == -20) at20 = o;
    }
    fig.spread = hi - lo;
    fig.quiet_gap = at20 - at40;
}

// The talker, looped, 10 s at -10 then 10 s at -40 dBFS: the seconds of
// speech after the step (200 ms blocks that hold speech; the gains rightly
// do not move in the pauses) up to the first block whose speech gain is
// within 3 dB of the mean over the last 4 s.
double step_scene(Run &run) {
    const Room &r = run.room;
    const size_t seg = 10 * r.rate;
    std::vector<double> x = looped(r.talker, 2 * seg);
    const std::vector<double> rel = frame_rel(x, r.frame);
    for (size_t i = 0; i < x.size(); ++i) x[i] *= db_to_gain((i < seg ? -10 : -40) - kTrackDbfs);
    uint64_t unused = 0;
    const std::vector<int16_t> in = quantise(x, &unused);
    const std::vector<int16_t> out = run(in);
    const size_t block = 20, f0 = seg / r.frame, f1 = 2 * seg / r.frame;
    std::vector<double> g;  // per block, NaN without speech
    for (size_t b = f0; b + block <= f1; b += block) {
        g.push_back(gain_over(in, out, r.frame, b + block, [&](size_t f) { return f >= b && rel[f] >= -kSpeechBelow; }));
        bool any = false;
        for (size_t f = b; f < b + block; ++f) any = any || rel[f] >= -kSpeechBelow;
        if (!any) g.back() = NAN;
    }
    double settled = 0;
    size_t k = 0;
    for (size_t i = g.size() - 20; i < g.size(); ++i) {
        if (!std::isnan(g[i])) settled += g[i], ++k;
    }
    settled /= std::max<size_t>(1, k);
    size_t speech_blocks = 0;
    for (size_t i = 0; i < g.size(); ++i) {
        if (std::isnan(g[i])) continue;
        ++speech_blocks;
        if (std::fabs(g[i] - settled) <= 3) break;
    }
    return double(speech_blocks * block) / 100;
}

RoomFigures measure_one(const Room &room, const Processor &proc) {
    Run run{room, proc};
    RoomFigures f;
    const double clean_speech = noise_scene(run, {}, 0).speech_gain;
    const auto noisy = [&](const std::vector<double> &noise, double snr, double *bg, double *talker) {
        const NoiseFigure nf = noise_scene(run, noise, snr);
        *bg = nf.bg;
        if (talker) *talker = nf.speech_gain - clean_speech;
    };
    noisy(room.babble, 15, &f.babble15, nullptr);
    noisy(room.babble, 5, &f.babble5, &f.babble5_talker);
    noisy(room.shaped, 15, &f.shaped15, nullptr);
    noisy(room.shaped, 5, &f.shaped5, &f.shaped5_talker);
    noisy(room.rumble, 15, &f.rumble15, nullptr);
    noisy(room.rumble, 5, &f.rumble5, &f.rumble5_talker);
    f.long_pause = long_pause_scene(run);
    f.clean_hold = -std::max({f.shaped15, f.rumble15, f.long_pause});
    transient_scene(run, f);
    f.music_std = music_scene(run);
    f.near_far = near_far_scene(run);
    silence_scene(run, f);
    clean_scene(run, f);
    f.step_recover_s = step_scene(run);
    f.clipped = run.clipped;
    return f;
}

std::string fmt(const char *f, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

std::string recover_text(const RoomFigures &f) {
    return fmt("%.2f s", f.recover_max) + (f.all_recovered ? "" : " (not back before the next)");
}

struct Row {
    const char *name;
    const char *goal;
    std::function<std::string(const RoomFigures &)> get;
};

const std::vector<Row> &rows() {
    static const std::vector<Row> r = {
        {"babble, 15 dB SNR: background relative to the talker, out - in", "<= +1 dB",
         [](auto &f) { return fmt("%+.1f dB", f.babble15); }},
        {"babble, 5 dB SNR: the same", "<= +2 dB", [](auto &f) { return fmt("%+.1f dB", f.babble5); }},
        {"babble, 5 dB SNR: talker against the same speech without it", "",
         [](auto &f) { return fmt("%+.1f dB", f.babble5_talker); }},
        {"speech-shaped noise, 15 dB SNR: background relative to the talker", "<= -5 dB",
         [](auto &f) { return fmt("%+.1f dB", f.shaped15); }},
        {"speech-shaped noise, 5 dB SNR: the same", "", [](auto &f) { return fmt("%+.1f dB", f.shaped5); }},
        {"speech-shaped noise, 5 dB SNR: talker against the same speech without it", "within 3 dB",
         [](auto &f) { return fmt("%+.1f dB", f.shaped5_talker); }},
        {"low-frequency noise, 15 dB SNR: background relative to the talker", "<= -5 dB",
         [](auto &f) { return fmt("%+.1f dB", f.rumble15); }},
        {"low-frequency noise, 5 dB SNR: the same", "", [](auto &f) { return fmt("%+.1f dB", f.rumble5); }},
        {"low-frequency noise, 5 dB SNR: talker against the same speech without it", "",
         [](auto &f) { return fmt("%+.1f dB", f.rumble5_talker); }},
        {"white noise, 10 dB SNR, pauses of 4 s: noise in the long pauses relative to the talker", "<= -5 dB",
         [](auto &f) { return fmt("%+.1f dB", f.long_pause); }},
        {"transients in the pauses of a -38 dBFS talker: deepest dip after one", "<= 10 dB",
         [](auto &f) { return fmt("%.1f dB", f.dip_max); }},
        {"transients: slowest return to within 1 dB, from the first speech after one", "<= 1 s", [](auto &f) { return recover_text(f); }},
        {"music at -20 dBFS: gain standard deviation in 50 ms windows", "<= 1.5 dB",
         [](auto &f) { return fmt("%.1f dB", f.music_std); }},
        {"talker alternating near (-22) and far (-40 dBFS): near - far, out", "",
         [](auto &f) { return fmt("%+.1f dB", f.near_far); }},
        {"20 s of -70 dBFS noise before speech: its output level", "",
         [](auto &f) { return fmt("%.1f dBFS", f.silence_out); }},
        {"then the first 2 s of speech against the rest", "", [](auto &f) { return fmt("%+.1f dB", f.first_words); }},
        {"clean speech: spread of the output over -40 .. -10 dBFS", "<= 2 dB",
         [](auto &f) { return fmt("%.1f dB", f.spread); }},
        {"clean speech: -20 dBFS talker minus -40 dBFS talker, out", "<= 2 dB",
         [](auto &f) { return fmt("%+.1f dB", f.quiet_gap); }},
        {"noise in pauses held down (speech-shaped and low-frequency at 15 dB SNR, long pauses)", ">= 5 dB",
         [](auto &f) { return fmt("%.1f dB", f.clean_hold); }},
        {"recovery after a -10 to -40 dBFS step: seconds of speech to within 3 dB", "<= 1 s",
         [](auto &f) { return fmt("%.1f s", f.step_recover_s); }},
        {"clipped output samples on unclipped input", "0", [](auto &f) { return std::to_string(f.clipped); }},
    };
    return r;
}

}  // namespace

std::vector<RoomResult> measure_rooms(const std::vector<Room> &rooms, const std::vector<Processor> &procs,
                                      unsigned threads) {
    std::vector<RoomResult> r(rooms.size());
    std::vector<std::function<void()>> jobs;
    for (size_t ri = 0; ri < rooms.size(); ++ri) {
        r[ri].rate = rooms[ri].rate;
        r[ri].figures.resize(procs.size());
        for (size_t pi = 0; pi < procs.size(); ++pi) {
            r[ri].names.push_back(procs[pi].name);
            jobs.push_back([&, ri, pi] { r[ri].figures[pi] = measure_one(rooms[ri], procs[pi]); });
        }
    }
    run_jobs(jobs, threads);
    return r;
}

std::string room_verdict(const RoomFigures &f) {
    std::string missed;
    const auto miss = [&](bool bad, const std::string &what) {
        if (bad) missed += (missed.empty() ? "" : "; ") + what;
    };
    miss(f.babble15 > 1, "babble at 15 dB SNR");
    miss(f.babble5 > 2, "babble at 5 dB SNR");
    miss(f.dip_max > 10, "dip after a transient");
    miss(f.recover_max > 1 || !f.all_recovered, "return after a transient");
    miss(std::fabs(f.shaped5_talker) > 3, "talker in speech-shaped noise");
    miss(f.music_std > 1.5, "gain steadiness on music");
    miss(f.spread > 2, "spread");
    miss(f.clean_hold < 5, "noise in pauses");
    miss(f.clipped > 0, "clipping");
    miss(f.step_recover_s > 1, "recovery after a step");
    miss(std::fabs(f.quiet_gap) > 2, "quiet talker");
    return missed.empty() ? "meets every goal" : "misses: " + missed;
}

std::string rooms_markdown(const std::vector<RoomResult> &r) {
    std::string s;
    for (const RoomResult &rr : r) {
        s += "#### " + std::to_string(rr.rate) + " Hz\n\n| scenario | goal |";
        std::string rule = "|---|---|";
        for (const std::string &n : rr.names) s += " " + n + " |", rule += "---:|";
        s += "\n" + rule + "\n";
        for (const Row &row : rows()) {
            s += std::string("| ") + row.name + " | " + row.goal + " |";
            for (const RoomFigures &f : rr.figures) s += " " + row.get(f) + " |";
            s += "\n";
        }
        s += "\nTransients one by one (peak in dBFS: deepest dip / return to within 1 dB):\n\n| transient |";
        std::string rule2 = "|---|";
        for (const std::string &n : rr.names) s += " " + n + " |", rule2 += "---:|";
        s += "\n" + rule2 + "\n";
        const size_t nt = rr.figures.empty() ? 0 : rr.figures[0].transients.size();
        for (size_t t = 0; t < nt; ++t) {
            const TransientFigure &t0 = rr.figures[0].transients[t];
            s += "| " + std::to_string(t + 1) + ": " + t0.kind + fmt(" at %.0f dBFS |", t0.peak_dbfs);
            for (const RoomFigures &f : rr.figures) {
                const TransientFigure &tf = f.transients[t];
                s += fmt(" %.1f dB", tf.dip_db) + fmt(" / %.2f s", tf.recover_s) + (tf.recovered ? "" : "+") + " |";
            }
            s += "\n";
        }
        s += "\n";
        for (size_t i = 0; i < rr.names.size(); ++i) s += "- " + rr.names[i] + ": " + room_verdict(rr.figures[i]) + "\n";
        s += "\n";
    }
    return s;
}

std::string rooms_csv(const std::vector<RoomResult> &r) {
    std::string s = "rate,agc,babble15,babble5,babble5_talker,shaped15,shaped5,shaped5_talker,rumble15,rumble5,"
                    "rumble5_talker,long_pause,dip_max,recover_max_s,all_recovered,music_std,near_far,silence_out_dbfs,"
                    "first_words,spread,quiet_gap,clean_hold,step_recover_s,clipped\n";
    for (const RoomResult &rr : r) {
        for (size_t i = 0; i < rr.names.size(); ++i) {
            const RoomFigures &f = rr.figures[i];
            s += std::to_string(rr.rate) + "," + rr.names[i];
            for (double v : {f.babble15, f.babble5, f.babble5_talker, f.shaped15, f.shaped5, f.shaped5_talker,
                             f.rumble15, f.rumble5, f.rumble5_talker, f.long_pause, f.dip_max, f.recover_max})
                s += fmt(",%.2f", v);
            s += f.all_recovered ? ",1" : ",0";
            for (double v : {f.music_std, f.near_far, f.silence_out, f.first_words, f.spread, f.quiet_gap, f.clean_hold,
                             f.step_recover_s})
                s += fmt(",%.2f", v);
            s += "," + std::to_string(f.clipped) + "\n";
        }
    }
    return s;
}

std::string rooms_sweep_markdown(const std::string &name, const RoomResult &r) {
    std::string s = "| " + name +
                    " | babble 15 dB | babble 5 dB | deepest dip | slowest return | speech-shaped 5 dB: talker | "
                    "music gain std | near - far | spread | noise held | step recovery | clipped |\n"
                    "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    for (size_t i = 0; i < r.names.size(); ++i) {
        const RoomFigures &f = r.figures[i];
        s += "| " + r.names[i] + " |" + fmt(" %+.1f |", f.babble15) + fmt(" %+.1f |", f.babble5) +
             fmt(" %.1f |", f.dip_max) + " " + recover_text(f) + " |" + fmt(" %+.1f |", f.shaped5_talker) +
             fmt(" %.1f |", f.music_std) + fmt(" %+.1f |", f.near_far) + fmt(" %.1f |", f.spread) +
             fmt(" %.1f |", f.clean_hold) +
             fmt(" %.1f s |", f.step_recover_s) + " " + std::to_string(f.clipped) + " |\n";
    }
    return s;
}

}  // namespace aurvox::evaluate
