// Output files that appear whole or not at all, and the checks that keep
// one path from clobbering another.
#pragma once

#include <string>
#include <vector>

namespace aurvox::cli {

// Removes every pending temporary file on SIGINT, SIGTERM and SIGHUP, then
// dies of the same signal, so that a shell sees 130, 143 or 129. Signals
// that were ignored when the tool started (nohup) stay ignored.
void install_signal_cleanup();

// A file written beside its target under a unique temporary name (made by
// mkstemp, so two files for the same target never share it) and renamed
// into place by commit_all(). Until then the target is untouched; the
// temporary file is removed when the object goes away uncommitted, or when
// a signal ends the tool.
class PendingFile {
public:
    explicit PendingFile(std::string target);  // throws Failure if the directory is not writable
    ~PendingFile();
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;

    // Hands the open descriptor over to the writer, who closes it.
    int take_fd();
    const std::string &target() const { return target_; }

private:
    friend void commit_all(const std::vector<PendingFile *> &files);
    std::string target_, tmp_;
    int fd_ = -1;
    int slot_ = -1;
    bool committed_ = false;
};

// Renames every file into place with the signals held back, so that an
// interrupt sees all of them committed or none.
void commit_all(const std::vector<PendingFile *> &files);

// One path the run reads or writes, and what it is for ("input", "output",
// "trace", "plot").
struct NamedPath {
    const char *role;
    std::string path;
};

// Throws Failure if two of the paths name the same file (following links,
// including paths that do not exist yet), or if an output names something
// that exists but is not a regular file (a directory, a device, a pipe).
// paths[0] is the input; the others are outputs; empty paths are skipped.
void check_paths(const std::vector<NamedPath> &paths);

}  // namespace aurvox::cli
