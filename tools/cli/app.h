// The command line of aurvox-agc, apart from what it does with files: the
// real program passes run_process, the options fuzzer a stand-in.
#pragma once

#include "cli/process.h"

namespace aurvox::cli {

// Parses the arguments, prints help or errors, runs "info" or hands the
// options of "process" to `process`. Returns the exit status; no exception
// leaves it (a Failure becomes its message and status 1).
int run_tool(int argc, char **argv, int (*run)(Options &)) noexcept;

}  // namespace aurvox::cli
