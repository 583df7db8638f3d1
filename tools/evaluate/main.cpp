// aurvox-evaluate: a parameter set measured on real speech at both rates.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "evaluate.h"
#include "params.h"
#include "rooms.h"

namespace fs = std::filesystem;
using namespace aurvox;

namespace {

// Written under a temporary name and renamed, so that a failed run leaves no
// half-written table behind.
void write_file(const fs::path &path, const std::string &text) {
    // The temporary file sits beside its target, out/report.md.tmp for out/report.md, so the
    // rename below stays within one directory and need not cross file systems.
    const fs::path tmp = path.string() + ".tmp";
    {
        // The inner block ends the stream's life before the rename, so the file is closed by the
        // time it moves. Binary mode writes line endings exactly as they stand in text.
        std::ofstream f(tmp, std::ios::binary);
        f << text;
        // A failed open or an earlier failed write leaves the stream in a failed state, so this
        // one test covers both as well as the flush. The destructor would drop such an error
        // silently.
        if (!f.flush()) {
            // With an error code the removal does not throw, so a failed clean-up cannot take the
            // place of the write error reported next.
            std::error_code ec;
            fs::remove(tmp, ec);
            throw std::runtime_error("cannot write " + tmp.string());
        }
    }
    fs::rename(tmp, path);
}

// Empty pieces are kept: "10,,20" gives "10", "" and "20", and a trailing separator adds an empty
// last piece. The result holds at least one element.
std::vector<std::string> split(const std::string &s, char sep) {
    std::vector<std::string> out;
    size_t at = 0;
    for (;;) {
        const size_t k = s.find(sep, at);
        // At the last piece k is npos, and the huge count k - at is cut by substr to what remains
        // of s.
        out.push_back(s.substr(at, k - at));
        if (k == std::string::npos) return out;
        at = k + 1;
    }
}

}  // namespace

int main(int argc, char **argv) {
    CLI::App app{
        "Measures a parameter set on real speech (codec2-examples, alsa-utils prompts) at 8 and 16 kHz:\n"
        "the output's P.56 active level for talkers at -50 .. -10 dBFS and its spread over -40 .. -10,\n"
        "peaks and clipped samples, how far noise in the pauses is held below the speech gain (white and\n"
        "speech-shaped noise at 20 and 10 dB SNR, speech at -30 dBFS), and the settling time after steps\n"
        "of -40 / -10 / -40 dBFS. With --rooms: noisy-room scenes (espeak-ng babble, noises, clicks and slams in\n"
        "pauses, music, near and far talker) beside WebRTC's and SpeexDSP's AGCs. Deterministic: the same tables on\n"
        "every run.",
        "aurvox-evaluate"};
    app.set_version_flag("--version", "aurvox-evaluate 1.0");
    evaluate::ParamSet set;
    std::string rate = "both", out_dir, sweep, corpus = "full", title;
    // hardware_concurrency may return 0 when the count is unknown, hence the inner max: 0 becomes
    // 1, 2 stays 2 and 16 is capped at 4. --threads can go beyond that cap.
    unsigned threads = std::min(4u, std::max(1u, std::thread::hardware_concurrency()));
    app.add_option("--preset", set.preset, "start from this preset: " + frontend::preset_names())
        ->default_val("default");
    app.add_option("--rate", rate, "8000, 16000 or both")->check(CLI::IsMember({"8000", "16000", "both"}))
        ->default_val("both");
    app.add_option("--out", out_dir,
                   "write the tables here (report.md, levels.csv, noise.csv, steps.csv, summary.csv; with --sweep "
                   "sweep-NAME.md, .csv and .svg) instead of printing the Markdown");
    app.add_option("--sweep", sweep, "vary one parameter: NAME=V1,V2,... (e.g. max-gain=10,15,20,25,30)");
    app.add_option("--corpus", corpus, "full (about 45 s of speech) or small (about 10 s, for quick checks)")
        ->check(CLI::IsMember({"full", "small"}))
        ->default_val("full");
    app.add_option("--title", title, "heading of the Markdown report (default: the parameter set)");
    bool rooms = false, no_peers = false;
    std::vector<std::string> also;
    app.add_flag("--rooms", rooms,
                 "measure the noisy-room scenarios instead (babble, noises at 5 and 15 dB SNR, transients in pauses, "
                 "music, near and far talker, long silence, clean speech), with WebRTC's and SpeexDSP's AGCs as "
                 "columns; writes rooms.md and rooms.csv (with --sweep: rooms-sweep-NAME.md, at the first rate)");
    app.add_option("--rooms-preset", also, "with --rooms: another engine column starting from this preset (repeatable)");
    app.add_flag("--no-peers", no_peers, "with --rooms: leave out the WebRTC and SpeexDSP columns");
    app.add_option("--threads", threads, "streams measured at once")->check(CLI::Range(1u, 64u))->capture_default_str();
    // One slot per catalogue entry, at the same index. The options below hold references to these
    // strings, so the vector must not be resized once they are bound.
    std::vector<std::string> values(frontend::param_catalogue().size());
    for (size_t i = 0; i < values.size(); ++i) {
        const frontend::ParamSpec &spec = frontend::param_catalogue()[i];
        app.add_option(std::string("--") + spec.name, values[i], frontend::describe(spec))->group("Parameters");
    }
    // The macro returns from main on a parse error and also after --help or --version, so nothing
    // below runs in those cases.
    CLI11_PARSE(app, argc, argv);

    try {
        for (size_t i = 0; i < values.size(); ++i) {
            // An empty slot means the option was not given, and the preset's value stands. The
            // fields end up in catalogue order, whatever the order on the command line.
            if (!values[i].empty()) set.fields.emplace_back(frontend::param_catalogue()[i].name, values[i]);
        }
        if (!rooms && (!also.empty() || no_peers)) {
            throw std::runtime_error("--rooms-preset and --no-peers belong to --rooms; add --rooms");
        }
        std::string sweep_name;
        std::vector<std::string> sweep_values;
        if (!sweep.empty()) {
            const size_t eq = sweep.find('=');
            // Both "max-gain" and "max-gain=" are turned down here. Only the first '=' separates
            // the name from the values.
            if (eq == std::string::npos || eq + 1 == sweep.size()) {
                throw std::runtime_error("--sweep " + sweep + ": expected NAME=V1,V2,... such as max-gain=15,25");
            }
            sweep_name = sweep.substr(0, eq);
            // Checked before any speech is loaded, so a mistyped name fails at once. The name also
            // becomes part of the output file names further down.
            if (!frontend::find_param(sweep_name)) throw std::runtime_error("--sweep: unknown parameter " + sweep_name);
            sweep_values = split(sweep.substr(eq + 1), ',');
        }
        if (title.empty()) {
            // The default preset with max-gain set to 20 is titled "default --max-gain 20".
            title = set.preset;
            for (const auto &[k, v] : set.fields) title += " --" + k + " " + v;
        }

        const auto t0 = std::chrono::steady_clock::now();
        const auto clips = evaluate::load_sources(corpus == "small" ? evaluate::CorpusSize::kSmall
                                                                    : evaluate::CorpusSize::kFull);
        std::vector<evaluate::Corpus> corpora;
        // Each rate is left out only when the other one was asked for, so "both" passes both tests
        // and at least one corpus is built. 8000 comes first when both are present.
        if (rate != "16000") corpora.push_back(evaluate::build_corpus(clips, 8000));
        if (rate != "8000") corpora.push_back(evaluate::build_corpus(clips, 16000));

        if (rooms) {
            const auto talkers = evaluate::synth_talkers();
            std::vector<evaluate::Room> rs;
            for (const evaluate::Corpus &c : corpora) rs.push_back(evaluate::build_room(c, talkers));
            std::vector<evaluate::Processor> procs;
            if (!sweep.empty()) {
                // A sweep table covers one rate, so only the first room is kept: 8 kHz when both
                // rates were asked for. This is also why r[0] is the whole result below.
                rs.resize(1);
                for (const std::string &v : sweep_values) {
                    // A fresh copy for each value keeps the swept settings from piling up in set.
                    evaluate::ParamSet s = set;
                    s.fields.emplace_back(sweep_name, v);
                    evaluate::make_params(s, 1);  // a bad value is reported before the runs
                    // The value itself serves as the processor's name, which rooms_sweep_markdown
                    // prints as the row label.
                    procs.push_back({evaluate::Agc::kAurvox, s, v});
                }
                const auto r = evaluate::measure_rooms(rs, procs, threads);
                const std::string md = evaluate::rooms_sweep_markdown(sweep_name, r[0]);
                if (out_dir.empty()) {
                    std::cout << md;
                } else {
                    fs::create_directories(out_dir);
                    write_file(fs::path(out_dir) / ("rooms-sweep-" + sweep_name + ".md"), md);
                }
            } else {
                evaluate::make_params(set, 1);
                procs.push_back({evaluate::Agc::kAurvox, set, "Aurvox " + title});
                for (const std::string &p : also) {
                    // An extra column takes the bare preset: parameters given on the command line
                    // apply to the first column only.
                    evaluate::make_params({p, {}}, 1);
                    procs.push_back({evaluate::Agc::kAurvox, {p, {}}, "Aurvox " + p});
                }
                if (!no_peers) {
                    // std::pair deduces const char* for both names despite their different
                    // lengths, so the two elements share the one type that the braced list needs.
                    for (auto [agc, name] : {std::pair{evaluate::Agc::kWebRtc, "WebRTC AGC"},
                                             std::pair{evaluate::Agc::kSpeex, "SpeexDSP AGC"}}) {
                        // Asked before the runs, because run_webrtc and run_speex would otherwise
                        // throw only once measuring had begun.
                        if (!evaluate::have_agc(agc)) {
                            throw std::runtime_error(std::string(name) +
                                                     " was left out of this build (scripts/install-deps.sh installs "
                                                     "it; or pass --no-peers)");
                        }
                        // The parameter set stays empty, since run_raw branches on agc before it
                        // reads the set.
                        procs.push_back({agc, {}, name});
                    }
                }
                const auto r = evaluate::measure_rooms(rs, procs, threads);
                const std::string md = evaluate::rooms_markdown(r);
                if (out_dir.empty()) {
                    std::cout << md;
                } else {
                    fs::create_directories(out_dir);
                    write_file(fs::path(out_dir) / "rooms.md", md);
                    write_file(fs::path(out_dir) / "rooms.csv", evaluate::rooms_csv(r));
                }
            }
        } else if (!sweep.empty()) {
            std::vector<evaluate::SweepRow> rows;
            for (const std::string &v : sweep_values) {
                evaluate::ParamSet s = set;
                s.fields.emplace_back(sweep_name, v);
                // Values are measured one after another in the order given, and a value listed
                // twice gets two rows.
                rows.push_back({v, evaluate::evaluate(corpora, s, threads)});
            }
            const std::string md = evaluate::sweep_markdown(sweep_name, rows);
            if (out_dir.empty()) {
                std::cout << md;
            } else {
                fs::create_directories(out_dir);
                // With the parameter in the name, sweeps of different parameters can share a
                // directory, while repeating one replaces its files.
                write_file(fs::path(out_dir) / ("sweep-" + sweep_name + ".md"), md);
                write_file(fs::path(out_dir) / ("sweep-" + sweep_name + ".csv"), evaluate::sweep_csv(sweep_name, rows));
                write_file(fs::path(out_dir) / ("sweep-" + sweep_name + ".svg"), evaluate::sweep_svg(sweep_name, rows));
            }
        } else {
            const evaluate::Result r = evaluate::evaluate(corpora, set, threads);
            const std::string md = evaluate::markdown(r, title);
            if (out_dir.empty()) {
                std::cout << md;
            } else {
                fs::create_directories(out_dir);
                const fs::path d(out_dir);
                // Each file is replaced on its own, not the set as a whole: if noise.csv fails,
                // report.md and levels.csv are already from this run.
                write_file(d / "report.md", md);
                write_file(d / "levels.csv", evaluate::csv_levels(r));
                write_file(d / "noise.csv", evaluate::csv_noise(r));
                write_file(d / "steps.csv", evaluate::csv_steps(r));
                write_file(d / "summary.csv", evaluate::csv_summary(r));
            }
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // The time differs from run to run, so it goes to stderr and leaves the tables on stdout
        // repeatable.
        std::fprintf(stderr, "aurvox-evaluate: %.1f s\n", s);
    } catch (const std::exception &e) {
        // Bad options found after parsing, refused parameters and failed writes all end here, as
        // one line and exit status 1.
        std::fprintf(stderr, "aurvox-evaluate: %s\n", e.what());
        return 1;
    }
    return 0;
}
