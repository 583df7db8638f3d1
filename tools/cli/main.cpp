// aurvox-agc: run the Aurvox AGC on audio files and see what it decided.
//
//   aurvox-agc process IN -o OUT [parameters] [--trace T.csv] [--plot P.svg]
//   aurvox-agc info
//
// The stream is processed in whole 10 ms frames; a final partial frame is
// padded with zeros and the output trimmed to the input's length. The engine
// delays the signal by one frame (the 50 % overlap-add); the tool drops that
// frame so the output lines up with the input sample for sample, unless
// --no-delay-compensation asks for the raw stream. Every output file is
// written beside its target under a temporary name and renamed into place
// only when complete: a failed run leaves no file behind.

#include <sndfile.h>
#include <soxr.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "aurvox_agc_dsp.h"
#include "cli/param_options.h"
#include "cli/report.h"

namespace fs = std::filesystem;
using namespace aurvox::cli;

namespace {

struct Failure {
    std::string message;
};

[[noreturn]] void fail(const std::string &m) { throw Failure{m}; }

// A file written under a temporary name beside its target; removed unless
// committed.
class PendingFile {
public:
    explicit PendingFile(std::string target) : target_(std::move(target)) {
        tmp_ = target_ + ".part-" + std::to_string(::getpid());
    }
    ~PendingFile() {
        if (!committed_) {
            std::error_code ec;
            fs::remove(tmp_, ec);
        }
    }
    const std::string &path() const { return tmp_; }
    void commit() {
        std::error_code ec;
        fs::rename(tmp_, target_, ec);
        if (ec) fail(target_ + ": cannot be written (" + ec.message() + ")");
        committed_ = true;
    }

private:
    std::string target_, tmp_;
    bool committed_ = false;
};

int major_format_for(const std::string &path, int input_format) {
    std::string ext = fs::path(path).extension().string();
    for (auto &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".wav") return SF_FORMAT_WAV;
    if (ext == ".flac") return SF_FORMAT_FLAC;
    if (ext == ".aif" || ext == ".aiff") return SF_FORMAT_AIFF;
    if (ext == ".au" || ext == ".snd") return SF_FORMAT_AU;
    if (ext == ".caf") return SF_FORMAT_CAF;
    if (ext == ".raw" || ext == ".pcm") return SF_FORMAT_RAW;
    return input_format & SF_FORMAT_TYPEMASK;
}

std::vector<int16_t> resample(const std::vector<int16_t> &in, double from, double to) {
    if (in.empty()) return {};
    std::vector<int16_t> out(static_cast<size_t>(std::ceil(double(in.size()) * to / from)) + 16);
    size_t done = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_error_t err =
        soxr_oneshot(from, to, 1, in.data(), in.size(), nullptr, out.data(), out.size(), &done, &io, &q, nullptr);
    if (err) fail(std::string("resampling failed: ") + soxr_strerror(err));
    out.resize(static_cast<size_t>(std::llround(double(in.size()) * to / from)));
    if (done < out.size()) std::fill(out.begin() + static_cast<long>(done), out.end(), 0);
    return out;
}

struct Options {
    std::string in_path, out_path, trace_path, plot_path, mode = "full";
    int raw_rate = 0, raw_channels = 1, channel = 0;
    bool mix = false, resample = false, no_delay_comp = false, quiet = false;
    ParamCli params;
};

int run_process(Options &o) {
    // ---- read ---------------------------------------------------------------
    std::error_code ec;
    if (!fs::exists(o.in_path, ec)) fail(o.in_path + ": no such file");
    if (fs::exists(o.out_path, ec) && fs::equivalent(o.in_path, o.out_path, ec)) {
        fail("the output is the input file; write to another name");
    }
    SF_INFO info{};
    if (o.raw_rate > 0) {
        info.samplerate = o.raw_rate;
        info.channels = o.raw_channels;
        info.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16;
    }
    SNDFILE *in = sf_open(o.in_path.c_str(), SFM_READ, &info);
    if (!in) {
        fail(o.in_path + ": not an audio file libsndfile can read (" + sf_strerror(nullptr) +
             "); for raw 16-bit PCM give --raw-rate");
    }
    std::vector<int16_t> inter(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    const sf_count_t got = sf_readf_short(in, inter.data(), info.frames);
    sf_close(in);
    if (got != info.frames) fail(o.in_path + ": read error");

    std::vector<int16_t> x(static_cast<size_t>(info.frames));
    if (info.channels > 1) {
        if (!o.mix && o.channel == 0) {
            fail(o.in_path + ": " + std::to_string(info.channels) +
                 " channels; the AGC takes one: choose one with --channel N (1.." + std::to_string(info.channels) +
                 ") or average them with --mix");
        }
        if (o.channel > info.channels) fail("--channel " + std::to_string(o.channel) + ": the file has " + std::to_string(info.channels) + " channels");
        for (size_t i = 0; i < x.size(); ++i) {
            if (o.mix) {
                int32_t s = 0;
                for (int c = 0; c < info.channels; ++c) s += inter[i * static_cast<size_t>(info.channels) + static_cast<size_t>(c)];
                x[i] = static_cast<int16_t>(s / info.channels);
            } else {
                x[i] = inter[i * static_cast<size_t>(info.channels) + static_cast<size_t>(o.channel - 1)];
            }
        }
    } else {
        x = std::move(inter);
    }

    int rate = info.samplerate;
    std::vector<int16_t> work = x;
    if (rate != 8000 && rate != 16000) {
        if (!o.resample) {
            fail(o.in_path + ": " + std::to_string(rate) +
                 " Hz; the engine runs at 8000 or 16000 Hz: add --resample to process at 16000 Hz and convert "
                 "back, or convert the file first (e.g. sox IN -r 16000 OUT)");
        }
        work = resample(x, rate, 16000);
        rate = 16000;
    }

    // ---- parameters -----------------------------------------------------------
    std::string error;
    const auto params = o.params.build(rate == 16000 ? 1 : 0, &error);
    if (!params) fail(error);
    uint32_t size = 0;
    int reserved = 0;
    Aurvox_AGC_GetSize(&size, &reserved);
    std::vector<unsigned char> mem(size);
    AGC_State *agc = nullptr;
    const int32_t st = Aurvox_AGC_Init(&agc, mem.data(), size, &*params);
    if (st != 0) fail("the engine refused the parameters (status " + std::to_string(st) + ")");
    const uint32_t mode = o.mode == "full" ? 1u : (o.mode == "bypass" ? 2u : 4u);

    // ---- process ----------------------------------------------------------------
    const size_t f = static_cast<size_t>(rate / 100);
    const size_t delay = o.no_delay_comp ? 0 : f;
    const size_t frames = (work.size() + delay + f - 1) / f;
    std::vector<int16_t> padded(frames * f, 0), y(frames * f);
    std::copy(work.begin(), work.end(), padded.begin());
    std::vector<FrameRecord> records;
    records.reserve(frames);
    const bool progress = !o.quiet && isatty(2) && work.size() > static_cast<size_t>(rate) * 20;
    const auto t0 = std::chrono::steady_clock::now();
    for (size_t b = 0; b < frames; ++b) {
        Aurvox_AGC_Apply(agc, &padded[b * f], nullptr, nullptr, 0, mode, 32767, 0, 0, &y[b * f], nullptr);
        records.push_back(record_frame(*agc, double(b) * 0.01, &padded[b * f], &y[b * f], f));
        if (progress && b % 200 == 0) std::fprintf(stderr, "\rprocessing %3zu%%", 100 * b / frames);
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (progress) std::fprintf(stderr, "\rprocessing 100%%\n");
    std::vector<int16_t> out(y.begin() + static_cast<long>(delay), y.begin() + static_cast<long>(delay + work.size()));
    if (rate != info.samplerate) out = resample(out, rate, info.samplerate);
    out.resize(x.size(), 0);

    // ---- write ------------------------------------------------------------------
    SF_INFO oinfo{};
    oinfo.samplerate = info.samplerate;
    oinfo.channels = 1;
    oinfo.format = major_format_for(o.out_path, info.format) | SF_FORMAT_PCM_16;
    if (!sf_format_check(&oinfo)) fail(o.out_path + ": cannot write 16-bit PCM in this format; use .wav, .flac, .aiff or .raw");
    PendingFile pending(o.out_path);
    SNDFILE *out_file = sf_open(pending.path().c_str(), SFM_WRITE, &oinfo);
    if (!out_file) fail(o.out_path + ": cannot be written (" + sf_strerror(nullptr) + ")");
    const bool written = sf_writef_short(out_file, out.data(), static_cast<sf_count_t>(out.size())) ==
                         static_cast<sf_count_t>(out.size());
    if (sf_close(out_file) != 0 || !written) fail(o.out_path + ": write error (disk full?)");

    std::optional<PendingFile> trace, plot;
    if (!o.trace_path.empty()) {
        trace.emplace(o.trace_path);
        if (!write_trace(trace->path(), records)) fail(o.trace_path + ": cannot be written");
    }
    if (!o.plot_path.empty()) {
        plot.emplace(o.plot_path);
        if (!write_plot(plot->path(), records, params->cLevelCeil, fs::path(o.in_path).filename().string()))
            fail(o.plot_path + ": cannot be written");
    }
    pending.commit();
    if (trace) trace->commit();
    if (plot) plot->commit();

    // ---- summary ------------------------------------------------------------------
    int32_t gmin = records.empty() ? 0 : records[0].time_gain, gmax = gmin;
    size_t voiced = 0;
    for (const FrameRecord &r : records) {
        gmin = std::min(gmin, r.time_gain);
        gmax = std::max(gmax, r.time_gain);
        voiced += r.vad;
    }
    const size_t fin = static_cast<size_t>(info.samplerate / 100);
    const double duration = double(x.size()) / info.samplerate;
    std::printf("%s: %.2f s at %d Hz; speech level %.1f dBFS in, %.1f dBFS out; peak %.1f dBFS in, %.1f dBFS out; "
                "time gain %.1f .. %.1f dB; voice in %.0f%% of frames; %.0fx real time\n",
                o.out_path.c_str(), duration, info.samplerate, active_level_dbfs(x, fin), active_level_dbfs(out, fin),
                peak_dbfs(x), peak_dbfs(out), gmin / 1024.0, gmax / 1024.0,
                records.empty() ? 0.0 : 100.0 * double(voiced) / double(records.size()), secs > 0 ? duration / secs : 0.0);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    CLI::App app{"aurvox-agc: run the Aurvox fixed-point speech AGC on audio files"};
    app.require_subcommand(1);
    app.footer("Example: aurvox-agc process quiet.wav -o louder.wav --trace trace.csv --plot levels.svg");
    Options o;
    CLI::App *process = app.add_subcommand("process", "process an audio file (mono or a chosen channel; 8000 or 16000 Hz, others with --resample)");
    process->add_option("IN", o.in_path, "input: any file libsndfile reads (WAV, FLAC, AIFF, ...) or raw PCM with --raw-rate")->required();
    process->add_option("-o,--output", o.out_path, "output file, 16-bit PCM; the same kind as the input unless its name says otherwise")->required();
    process->add_option("--mode", o.mode, "full (all processing), bypass (framing and windows only) or no-voice (every raw voice decision 0)")
        ->check(CLI::IsMember({"full", "bypass", "no-voice"}))->capture_default_str();
    process->add_option("--trace", o.trace_path, "write one CSV row per frame: levels, voice decisions, SNR, gains (dB)");
    process->add_option("--plot", o.plot_path, "write an SVG picture of levels, gains and voice activity over time");
    process->add_option("--raw-rate", o.raw_rate, "the input is raw 16-bit little-endian PCM at this rate (Hz)")->check(CLI::PositiveNumber);
    process->add_option("--raw-channels", o.raw_channels, "channels of raw input")->check(CLI::Range(1, 64))->capture_default_str();
    process->add_option("--channel", o.channel, "process this channel (1-based) of a multichannel file")->check(CLI::PositiveNumber);
    process->add_flag("--mix", o.mix, "process the average of all channels of a multichannel file");
    process->add_flag("--resample", o.resample, "process other sample rates at 16000 Hz (libsoxr) and convert back");
    process->add_flag("--no-delay-compensation", o.no_delay_comp, "keep the engine's one-frame (10 ms) delay in the output");
    process->add_flag("-q,--quiet", o.quiet, "no progress bar");
    o.params.add_to(*process);
    app.add_subcommand("info", "print the version record and the default parameters with their ranges");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        return app.exit(e);
    }
    try {
        if (app.got_subcommand("info")) {
            print_info();
            return 0;
        }
        return run_process(o);
    } catch (const Failure &e) {
        std::fprintf(stderr, "aurvox-agc: %s\n", e.message.c_str());
        return 1;
    }
}
