// aurvox-agc: run the Aurvox AGC on audio files and see what it decided.
//
//   aurvox-agc process IN -o OUT [parameters] [--trace T.csv] [--plot P.svg]
//   aurvox-agc info
//
// The file is read, converted, processed and written in blocks, so memory
// stays the same whatever its length; a pipe or a file whose header gives no
// length is read to its end. The stream runs in whole 10 ms frames; a final
// partial frame is padded with zeros and the output trimmed to the input's
// length. The engine delays the signal by one frame (the 50 % overlap-add);
// the tool drops that frame so that the output lines up with the input
// sample for sample, unless --no-delay-compensation asks for the raw stream.
// Every output file is written beside its target under a unique temporary
// name and put in place only when all are complete: a failed or interrupted
// run leaves no file behind and changes none. Devices and pipes are written
// directly.

#include "cli/app.h"
#include "cli/files.h"

namespace {

int process_files(aurvox::cli::Options &o) {
    aurvox::cli::install_signal_cleanup();
    return aurvox::cli::run_process(o);
}

}  // namespace

int main(int argc, char **argv) { return aurvox::cli::run_tool(argc, argv, &process_files); }
