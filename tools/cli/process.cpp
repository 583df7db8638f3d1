#include "cli/process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "cli/failure.h"
#include "cli/files.h"
#include "cli/report.h"
#include "levels.h"
#include "params.h"
#include "rate_stream.h"
#include "trace.h"

namespace fs = std::filesystem;

namespace aurvox::cli {

namespace fe = aurvox::frontend;

namespace {

constexpr size_t kBlock = 4096;  // samples read per step

// The trace row of every engine call. With the delay compensated, row b
// belongs to input frame b and its output level is that of output frame b
// (the engine's next call), and the call that only flushes the delay gives
// no row; without compensation the rows are the engine's calls as they are.
// Either way there is one row per frame of the stream.
struct RowHook {
    Decisions *decisions;
    bool compensate;
    // Stops the extra call made by the drain from adding a row past the end when the delay is
    // kept.
    uint64_t rows_max;
    std::optional<fe::TraceRow> pending;

    // With compensation a row waits one call for its output level. For three frames, call 0 stores
    // row 0, call 1 completes and adds it and stores row 1, and so on; call 3, the flush,
    // completes row 2, and the row it stores itself is not added.
    static void on_frame(void *user, const AGC_State &st, const int16_t *in, const int16_t *out, size_t n) {
        RowHook &h = *static_cast<RowHook *>(user);
        if (!h.compensate) {
            if (h.decisions->rows() < h.rows_max) h.decisions->add(fe::trace_row(st, in, out, n));
            return;
        }
        if (h.pending && h.decisions->rows() < h.rows_max) {
            // Has to come before pending is replaced below: this output belongs to the previous
            // call's input.
            h.pending->out_db = fe::rms_dbfs(out, n);
            h.decisions->add(*h.pending);
        }
        h.pending = fe::trace_row(st, in, out, n);
    }
};

// The engine on a stream of `count` samples, a count known only at its end:
// the first `skip` samples of the stream's output (its latency, less what
// is kept) are dropped and the drain completes the tail, so that `count`
// samples come out in all.
class Engine {
public:
    Engine(fe::RateStream &fs, size_t skip) : fs_(fs), skip_(skip) {}
    void push(const int16_t *x, size_t n, std::vector<int16_t> &out) {
        tmp_.resize(n);
        fs_.process(x, tmp_.data(), n);
        take(n, out);
    }
    void finish(uint64_t count, std::vector<int16_t> &out) {
        left_ = count > given_ ? count - given_ : 0;
        tmp_.resize(fs_.latency());
        take(fs_.drain(tmp_.data()), out);
    }

private:
    void take(size_t n, std::vector<int16_t> &out) {
        const size_t s = std::min(skip_, n);
        skip_ -= s;
        const size_t k = static_cast<size_t>(std::min<uint64_t>(n - s, left_));
        out.insert(out.end(), tmp_.begin() + static_cast<long>(s), tmp_.begin() + static_cast<long>(s + k));
        left_ -= k;
        given_ += k;
    }
    fe::RateStream &fs_;
    size_t skip_;
    uint64_t left_ = UINT64_MAX, given_ = 0;
    std::vector<int16_t> tmp_;
};

// Serves the paths where an exception unwinds, on which the file is thrown away and the result of
// fclose does not matter. Files to be kept go through close_stream().
struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File open_stream(OutputFile &p) {
    const int fd = p.take_fd();
    std::FILE *f = ::fdopen(fd, "w");
    if (!f) {
        ::close(fd);
        fail(p.name() + ": cannot be written");
    }
    return File(f);
}

void close_stream(File &f, const std::string &name) {
    // Released first, so that the deleter cannot close the file a second time when fail() throws.
    std::FILE *raw = f.release();
    const bool ok = std::fflush(raw) == 0 && !std::ferror(raw);
    // fclose stands first in the condition so that it runs even after a failed flush. The earlier
    // ferror() picks up errors from any fprintf before it.
    if (std::fclose(raw) != 0 || !ok) fail(name + ": write error (disk full?)");
}

uint32_t mode_of(const std::string &m) {
    if (m == "bypass") return AURVOX_AGC_MODE_BYPASS;
    if (m == "no-voice") return AURVOX_AGC_MODE_NO_VOICE;
    return AURVOX_AGC_MODE_FULL;
}

}  // namespace

int run_process(Options &o) {
    // ---- everything that can be refused before a file is touched ------------
    o.params.validate();
    check_paths({{"input", o.input.path}, {"output", o.out_path}, {"trace", o.trace_path}, {"plot", o.plot_path}});
    const int wanted_format = major_format_for(o.out_path);
    if (wanted_format < 0) {
        fail(o.out_path + ": no audio format the tool writes has the extension \"" +
             fs::path(o.out_path).extension().string() + "\"; use " + known_extensions() +
             " (16-bit PCM), or no extension for the input's format");
    }
    Input in(o.input);
    const int rate = in.rate();
    if (rate < kMinRate || rate > kMaxRate) {
        fail(o.input.path + ": " + std::to_string(rate) + " Hz; the tool reads " + rate_range_text() +
             " (8000 and 16000 Hz directly, the others with --resample)");
    }
    if (in.channels() > 1 && !o.mix && o.channel == 0) {
        fail(o.input.path + ": " + std::to_string(in.channels()) +
             " channels; the AGC takes one: choose one with --channel N (1.." + std::to_string(in.channels()) +
             ") or average them with --mix");
    }
    if (o.channel > in.channels()) {
        fail("--channel " + std::to_string(o.channel) + ": " + o.input.path + " has " +
             std::to_string(in.channels()) + (in.channels() == 1 ? " channel" : " channels"));
    }
    in.select(o.mix ? 0 : std::max(o.channel, 1));
    // 8 and 16 kHz run as they are, 32 and 48 kHz in full band; other rates
    // are converted: above 16 kHz to 48 kHz (44.1 kHz keeps its band up to
    // 22 kHz), up to 16 kHz to 16 kHz.
    const bool native = fe::RateStream::supports(static_cast<uint32_t>(rate));
    const bool resampling = !native;
    if (resampling && !o.resample) {
        fail(o.input.path + ": " + std::to_string(rate) +
             " Hz; the engine runs at 8000 or 16000 Hz, and 32000 or 48000 Hz in full band: add --resample to "
             "process at " + (rate > 16000 ? "48000" : "16000") +
             " Hz and convert back, or convert the file first (e.g. sox IN -r 48000 OUT)");
    }
    const int engine_rate = resampling ? (rate > 16000 ? 48000 : 16000) : rate;
    // Samples at the engine's rate for n at the file's.
    const auto at_engine_rate = [&](uint64_t n) {
        return resampling ? static_cast<uint64_t>(std::llround(double(n) * engine_rate / rate)) : n;
    };

    // The full band runs the engine at 16 kHz.
    const Aurvox_AGC_Params params = o.params.record(fe::RateStream::engine_rate_code(static_cast<uint32_t>(engine_rate)));
    fe::RateStream stream;
    if (const int32_t st = stream.open(static_cast<uint32_t>(engine_rate), params); st != AURVOX_AGC_OK) {
        fail("the engine refused the parameters (status " + std::to_string(st) + ")");
    }
    stream.set_mode(mode_of(o.mode));
    const size_t f = stream.frame_len();

    // ---- the files, under temporary names until everything is written -------
    OutputFile out_file(o.out_path, "output");
    Output writer(o.out_path, out_file.take_fd(), wanted_format ? wanted_format : in.format() & SF_FORMAT_TYPEMASK,
                  rate, out_file.direct(), in.length());
    std::optional<OutputFile> trace_file, plot_file;
    File csv, svg;
    if (!o.trace_path.empty()) {
        trace_file.emplace(o.trace_path, "trace");
        csv = open_stream(*trace_file);
    }
    if (!o.plot_path.empty()) {
        plot_file.emplace(o.plot_path, "plot");
        svg = open_stream(*plot_file);
    }
    // The summary goes where the audio does not: to the standard error
    // stream when an output is the tool's own standard output.
    std::FILE *summary = stdout;
    struct stat so {};
    if (::fstat(1, &so) == 0) {
        for (const OutputFile *p : {&out_file, trace_file ? &*trace_file : nullptr, plot_file ? &*plot_file : nullptr}) {
            if (p && p->device() == so.st_dev && p->inode() == so.st_ino) summary = stderr;
        }
    }

    // The rows are known in number only at the end of a stream: the cap is
    // set before the drain (the last engine call only flushes the delay).
    Decisions decisions(csv.get(), static_cast<bool>(svg));
    RowHook hook{&decisions, !o.no_delay_comp, UINT64_MAX, std::nullopt};
    stream.set_hook(&RowHook::on_frame, &hook);
    // Without compensation the engine's own frame of delay stays in.
    Engine engine(stream, o.no_delay_comp ? stream.latency() - f : stream.latency());
    std::optional<Resampler> to_engine, from_engine;
    if (resampling) {
        to_engine.emplace(rate, engine_rate);
        from_engine.emplace(engine_rate, rate);
    }
    fe::LevelMeter meter_in(static_cast<uint32_t>(rate)), meter_out(static_cast<uint32_t>(rate));

    // ---- read, convert, process, convert back, write ---------------------------
    std::vector<int16_t> x(kBlock), at_engine, processed, back;
    uint64_t written = 0, n_in = UINT64_MAX;  // n_in: known at the end of the input
    const auto emit = [&](const std::vector<int16_t> &y) {
        const size_t k = static_cast<size_t>(std::min<uint64_t>(y.size(), n_in - written));
        writer.write(y.data(), k);
        meter_out.add(y.data(), k);
        written += k;
    };
    // Engine-rate samples in, output-rate samples written.
    const auto engine_out = [&](const std::vector<int16_t> &y) {
        if (from_engine) {
            back.clear();
            from_engine->push(y.data(), y.size(), back);
            emit(back);
        } else {
            emit(y);
        }
    };
    const uint64_t announced = in.length().value_or(0);
    const bool progress = !o.quiet && isatty(2) && announced > static_cast<uint64_t>(rate) * 20;
    uint64_t read_total = 0;
    int shown = -1;
    const auto t0 = std::chrono::steady_clock::now();
    for (;;) {
        const size_t n = in.read(x.data(), x.size());
        if (n == 0) break;
        read_total += n;
        meter_in.add(x.data(), n);
        processed.clear();
        if (to_engine) {
            at_engine.clear();
            to_engine->push(x.data(), n, at_engine);
            engine.push(at_engine.data(), at_engine.size(), processed);
        } else {
            engine.push(x.data(), n, processed);
        }
        engine_out(processed);
        if (progress) {
            const int pct = static_cast<int>(100 * std::min(read_total, announced) / announced);
            if (pct != shown) std::fprintf(stderr, "\rprocessing %3d%%", shown = pct);
        }
    }
    n_in = read_total;
    const uint64_t n_engine = at_engine_rate(n_in);
    hook.rows_max = (n_engine + f - 1) / f;
    processed.clear();
    if (to_engine) {
        at_engine.clear();
        to_engine->finish(n_engine, at_engine);
        engine.push(at_engine.data(), at_engine.size(), processed);
    }
    engine.finish(n_engine, processed);
    engine_out(processed);
    if (from_engine) {
        back.clear();
        const auto back_count = static_cast<uint64_t>(std::llround(double(n_engine) * rate / engine_rate));
        from_engine->finish(std::min(back_count, n_in), back);
        emit(back);
    }
    if (written < n_in) emit(std::vector<int16_t>(static_cast<size_t>(n_in - written), 0));
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (progress) std::fprintf(stderr, "\rprocessing 100%%\n");

    // ---- finish the files and put them in place -------------------------------
    writer.close();
    std::vector<OutputFile *> done{&out_file};
    if (csv) {
        close_stream(csv, o.trace_path);
        done.push_back(&*trace_file);
    }
    if (svg) {
        if (!write_plot(svg.get(), decisions.points(), params.cLevelCeil, fs::path(o.input.path).filename().string())) {
            fail(o.plot_path + ": write error (disk full?)");
        }
        close_stream(svg, o.plot_path);
        done.push_back(&*plot_file);
    }
    commit_all(done);

    // ---- summary ------------------------------------------------------------------
    const double duration = double(n_in) / rate;
    std::fprintf(summary, "%s: %.2f s at %d Hz; active speech level (P.56) %.1f dBFS in, %.1f dBFS out; "
                "peak %.1f dBFS in, %.1f dBFS out; clipped samples %llu in, %llu out; "
                "time gain %.1f .. %.1f dB; voice in %.0f%% of frames; %.0fx real time\n",
                o.out_path.c_str(), duration, rate, meter_in.active_dbfs(), meter_out.active_dbfs(),
                meter_in.peak_dbfs(), meter_out.peak_dbfs(), static_cast<unsigned long long>(meter_in.clipped()),
                static_cast<unsigned long long>(meter_out.clipped()), fe::q10_to_db(decisions.min_time_gain()),
                fe::q10_to_db(decisions.max_time_gain()),
                decisions.rows() ? 100.0 * double(decisions.voiced()) / double(decisions.rows()) : 0.0,
                secs > 0 ? duration / secs : 0.0);
    return 0;
}

}  // namespace aurvox::cli
