// Output files that appear whole or not at all, written where the user
// pointed, and the checks that keep one path from clobbering another.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace aurvox::cli {

// Removes every pending temporary file on SIGINT, SIGTERM, SIGHUP, SIGQUIT,
// SIGPIPE and SIGXFSZ, then dies of the same signal, so that a shell sees
// 128 + the signal. Signals that were ignored when the tool started (nohup)
// stay ignored.
void install_signal_cleanup();

// One output, written where its name leads:
// - a regular file (or a name that does not exist yet), through any chain
//   of symbolic links, dangling ones included: the data goes to a temporary
//   file beside the link's final target (made by mkstemp, so two files for
//   the same target never share it) and replaces that target in commit_all().
//   The links stay links; the replacement keeps the old file's permissions
//   and, where the tool may set it, its owner. A file with several hard
//   links is instead rewritten in place at the commit, so that every name
//   sees the new contents;
// - a character device or a pipe (/dev/stdout, a FIFO), opened and written
//   directly as the samples come: nothing to commit, nothing to remove.
// Until the commit a file target is untouched; the temporary file is removed
// when the object goes away uncommitted, or when a signal ends the tool.
class OutputFile {
public:
    // Throws Failure if the target cannot be written or is something else
    // (a directory, a block device, a socket). role: "output", "trace", "plot".
    OutputFile(std::string name, const char *role);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Hands the open descriptor over to the writer, who closes it.
    int take_fd();
    const std::string &name() const { return name_; }
    // True when the data goes straight to a device or pipe (not seekable,
    // written once, front to back).
    bool direct() const { return kind_ == Kind::kDirect; }
    // The file the name stands for (device and inode): the device or pipe,
    // the existing file, or the new one; to tell whether it is the tool's
    // own standard output.
    dev_t device() const { return dev_; }
    ino_t inode() const { return ino_; }

private:
    enum class Kind { kDirect, kReplace, kInPlace };
    friend void commit_all(const std::vector<OutputFile *> &files);
    std::string name_, final_, tmp_;
    Kind kind_ = Kind::kReplace;
    bool target_exists_ = false;
    int fd_ = -1;
    int inplace_fd_ = -1;  // kInPlace: the target, opened for writing up front
    int slot_ = -1;
    bool committed_ = false;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
};

// Puts every file target in place, with the signals held back. First every
// target is checked (an immutable or append-only file is refused), then each
// temporary is exchanged with its target (renameat2 RENAME_EXCHANGE, or a
// rename for a new name) and, if any step fails, the steps already done are
// undone, so that a failed commit leaves every file as it was. Only when all
// are in place are the old contents removed and the hard-linked files
// rewritten. Each rename is atomic, the set is not: for a moment a reader
// may see the new output beside the old trace, and a crash of the machine
// in between may leave them so (with the old contents under .part- names).
void commit_all(const std::vector<OutputFile *> &files);

// One path the run reads or writes, and what it is for ("input", "output",
// "trace", "plot").
struct NamedPath {
    const char *role;
    std::string path;
};

// Throws Failure if two of the paths name the same file (following links,
// including paths that do not exist yet), or if an output names something
// that exists and is neither a regular file nor a character device nor a
// pipe. paths[0] is the input; the others are outputs; empty paths are
// skipped.
void check_paths(const std::vector<NamedPath> &paths);

}  // namespace aurvox::cli
