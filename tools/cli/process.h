// "aurvox-agc process": one file through the engine, block by block.
#pragma once

#include <string>

#include "cli/audio.h"
#include "cli/param_options.h"

namespace aurvox::cli {

struct Options {
    InputSpec input;
    std::string out_path, trace_path, plot_path, mode = "full";
    int channel = 0;  // 1-based; 0: not given
    bool mix = false, resample = false, no_delay_comp = false, quiet = false;
    ParamCli params;
};

// Writes the output (and the trace and plot if asked) and prints the
// summary line; throws Failure, leaving no file behind.
int run_process(Options &o);

}  // namespace aurvox::cli
