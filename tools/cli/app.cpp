// The command line of aurvox-agc: the options, their checks and help, and
// the one place where every failure becomes a message and an exit status.
#include "cli/app.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "cli/audio.h"
#include "cli/failure.h"
#include "cli/param_options.h"

namespace aurvox::cli {

namespace {

// Whole numbers from lo to hi, with a message that says so in words.
CLI::Validator whole_number(long lo, long hi, std::string what) {
    // The lambda copies lo, hi and what because it runs at parse time, after this call has
    // returned. An empty result accepts the value, and other text is the error shown. The second
    // argument is the range given in the help, such as "1 .. 64".
    return CLI::Validator(
        [=](std::string &s) -> std::string {
            char *end = nullptr;
            const long v = std::strtol(s.c_str(), &end, 10);
            // strtol stops at the first character it cannot use, so "12x" leaves end at the x and
            // is refused. An empty string leaves end at the terminator with v at 0, hence its own
            // test. A number too big for long comes back as LONG_MAX, which is above each hi used
            // here.
            if (s.empty() || *end != '\0' || v < lo || v > hi) return s + " is not " + what;
            return {};
        },
        std::to_string(lo) + " .. " + std::to_string(hi));
}

// A file name: an empty one names nothing (and would have the temporary
// file made in the working directory).
const CLI::Validator kFileName(
    [](std::string &s) -> std::string { return s.empty() ? "an empty name; give a file name" : std::string(); },
    "FILE");

}  // namespace

// The handlers belong to the whole body, so a throw while the options are still being set up is
// reported like one from run.
int run_tool(int argc, char **argv, int (*run)(Options &)) noexcept try {
    CLI::App app{"aurvox-agc: run the Aurvox fixed-point speech AGC on audio files"};
    // Exactly one subcommand must be given, so once parsing succeeds a command line without "info"
    // is a "process" one. The end of the function relies on this.
    app.require_subcommand(1);
    app.footer("Example: aurvox-agc process quiet.wav -o louder.wav --trace trace.csv --plot levels.svg");
    Options o;
    CLI::App *process = app.add_subcommand(
        "process", "process an audio file (mono or a chosen channel; 8000, 16000, 32000 or 48000 Hz, others with --resample)");
    process->add_option("IN", o.input.path,
                        "input: any file libsndfile reads (WAV, FLAC, AIFF, ...; 16-bit, 24-bit, 32-bit or float "
                        "samples) or raw PCM with --raw-rate")
        ->required()
        ->check(kFileName);
    process
        ->add_option("-o,--output", o.out_path,
                     "output file, 16-bit PCM, in the format its extension names (" + known_extensions() +
                         "); with no extension, the input's format")
        ->required()
        ->check(kFileName);
    process
        ->add_option("--mode", o.mode,
                     "full (all processing), bypass (framing and windows only) or no-voice (every raw voice decision 0)")
        ->check(CLI::IsMember({"full", "bypass", "no-voice"}))
        ->capture_default_str();
    process->add_option("--trace", o.trace_path,
                        "write one CSV row per 10 ms frame of the stream: levels, voice decisions, SNR, gains (dB)")
        ->check(kFileName);
    process->add_option("--plot", o.plot_path, "write an SVG picture of levels, gains and voice activity over time")
        ->check(kFileName);
    // The pointer is kept because --raw-channels and --raw are usage errors without this option.
    // The lowest rate accepted is above 0, so a given rate cannot be confused with the 0 that
    // means no raw input.
    CLI::Option *raw_rate =
        process
            ->add_option("--raw-rate", o.input.raw_rate,
                         "the input is headerless 16-bit little-endian PCM at this rate (Hz); a file with a header is "
                         "refused unless --raw is given")
            ->check(whole_number(kMinRate, kMaxRate, "a sample rate the tool reads (" + rate_range_text() + ")"));
    process->add_option("--raw-channels", o.input.raw_channels, "channels of raw input")
        ->check(whole_number(1, 64, "a channel count from 1 to 64"))
        ->capture_default_str()
        ->needs(raw_rate);
    process->add_flag("--raw", o.input.force_raw, "read the input as raw PCM even if it has a header")->needs(raw_rate);
    CLI::Option *mix = process->add_flag("--mix", o.mix, "process the average of all channels of a multichannel file");
    // A 0 must not get through, since Input::select takes it for the average of all channels.
    // Whether the file has the channel can be known only after it is opened.
    process->add_option("--channel", o.channel, "process this channel (1-based) of a multichannel file")
        ->check(whole_number(1, 1024, "a channel number (channels are numbered from 1)"))
        ->excludes(mix);
    process->add_flag("--resample", o.resample,
                      "process other sample rates (" + rate_range_text() + ") at 48000 Hz in full band (16000 Hz for rates up to "
                      "16000; libsoxr) and convert back");
    process->add_flag("--no-delay-compensation", o.no_delay_comp, "keep the engine's one-frame (10 ms) delay in the output");
    process->add_flag("-q,--quiet", o.quiet, "no progress bar");
    o.params.add_to(*process);
    app.add_subcommand("info", "print the version record and the default parameters with their ranges");

    // ParseError derives from std::exception, so without this inner try a mistyped option would
    // reach the handlers below and be reported as an internal error with status 70.
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // A request for --help arrives here too: exit prints the help and returns 0, or prints the
        // error and returns its code.
        return app.exit(e);
    }
    if (app.got_subcommand("info")) {
        print_info();
        return 0;
    }
    return run(o);
} catch (const Failure &e) {
    // Every object that holds a temporary file has been destroyed on the way
    // here, and with it the file.
    std::fprintf(stderr, "aurvox-agc: %s\n", e.message.c_str());
    return 1;
} catch (const std::bad_alloc &) {
    // bad_alloc is itself a std::exception, so its handler has to come before the general one.
    std::fprintf(stderr, "aurvox-agc: out of memory\n");
    return 1;
} catch (const std::exception &e) {
    std::fprintf(stderr, "aurvox-agc: internal error: %s\n", e.what());
    return kInternalError;
} catch (...) {
    // Takes whatever is not a std::exception. If it escaped, noexcept would end the program
    // through std::terminate, with no message from here.
    std::fprintf(stderr, "aurvox-agc: internal error\n");
    return kInternalError;
}

}  // namespace aurvox::cli
