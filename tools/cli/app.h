// The command line of aurvox-agc, apart from what it does with files: the
// real program passes run_process, the options fuzzer a stand-in.
#pragma once

#include "cli/process.h"

namespace aurvox::cli {

// Exit status for a fault of the tool itself (an exception that is not a
// Failure): sysexits' EX_SOFTWARE, so that scripts and the fuzzer can tell it
// from a refusal (1) or a usage error (CLI11's codes).
inline constexpr int kInternalError = 70;

// Parses the arguments, prints help or errors, runs "info" or hands the
// options of "process" to `run`. Returns the exit status; no exception
// leaves it (a Failure becomes its message and status 1, running out of
// memory status 1, any other exception kInternalError).
int run_tool(int argc, char **argv, int (*run)(Options &)) noexcept;

}  // namespace aurvox::cli
