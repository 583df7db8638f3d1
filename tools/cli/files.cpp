/*
 * Keeps output files under temporary names until they are complete. Each PendingFile enters its
 * temporary path in g_slots, where the signal handler finds it, and commit_all() or the destructor
 * takes it out again. HoldSignals brackets those changes, so the handler does not meet a
 * half-written slot. check_paths() stands apart: it only looks at names, and belongs before the
 * first PendingFile is made.
 */
#include "cli/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "cli/failure.h"

namespace fs = std::filesystem;

namespace aurvox::cli {

namespace {

// The signal handler may only look at plain memory: a fixed table of paths,
// each published by setting `used` after the path is in place, with the
// signals held back while a slot changes.
struct Slot {
    char path[4096];
    volatile sig_atomic_t used;
};
Slot g_slots[4];

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

class HoldSignals {
public:
    HoldSignals() {
        sigset_t set;
        sigemptyset(&set);
        for (int s : kSignals) sigaddset(&set, s);
        sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~HoldSignals() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
    HoldSignals(const HoldSignals &) = delete;
    HoldSignals &operator=(const HoldSignals &) = delete;

private:
    sigset_t old_;
};

// The signal stays blocked while its handler runs, so the raised one takes effect on return, by
// then with the default action.
extern "C" void remove_pending_and_die(int sig) {
    for (Slot &s : g_slots) {
        if (s.used) ::unlink(s.path);
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// mkstemp creates files with mode 0600, so the constructor sets this mode afterwards: umask 022
// gives 0644. Reading the umask means changing it for the whole process for a moment; the static
// does that once.
mode_t creation_mode() {
    // What open(2) would have given a new file: 0666 less the umask.
    static const mode_t mode = [] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

}  // namespace

void install_signal_cleanup() {
    creation_mode();  // read the umask now, while nothing else runs
    for (int s : kSignals) {
        struct sigaction old {};
        sigaction(s, nullptr, &old);
        if (old.sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_handler = remove_pending_and_die;
        sigemptyset(&sa.sa_mask);
        for (int t : kSignals) sigaddset(&sa.sa_mask, t);
        sigaction(s, &sa, nullptr);
    }
}

PendingFile::PendingFile(std::string target) : target_(std::move(target)) {
    std::string tmpl = target_ + ".part-XXXXXX";
    // The suffix takes 12 characters and the closing NUL one more, so the longest target that fits
    // is 4083 characters.
    if (tmpl.size() >= sizeof g_slots[0].path) fail(target_ + ": the name is too long");
    // Held from before mkstemp until the slot is marked used: a signal in between would leave a
    // file the handler knows nothing about.
    HoldSignals hold;
    for (int i = 0; i < static_cast<int>(std::size(g_slots)); ++i) {
        if (!g_slots[i].used) {
            slot_ = i;
            break;
        }
    }
    if (slot_ < 0) fail(target_ + ": too many output files");
    fd_ = ::mkstemp(tmpl.data());
    if (fd_ < 0) fail(target_ + ": cannot be written (" + std::strerror(errno) + ")");
    tmp_ = tmpl;
    std::memcpy(g_slots[slot_].path, tmp_.c_str(), tmp_.size() + 1);
    g_slots[slot_].used = 1;
    ::fchmod(fd_, creation_mode());
}

PendingFile::~PendingFile() {
    if (fd_ >= 0) ::close(fd_);
    if (slot_ < 0) return;
    HoldSignals hold;
    if (!committed_) ::unlink(tmp_.c_str());
    g_slots[slot_].used = 0;
}

int PendingFile::take_fd() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void commit_all(const std::vector<PendingFile *> &files) {
    HoldSignals hold;
    for (PendingFile *f : files) {
        if (::rename(f->tmp_.c_str(), f->target_.c_str()) != 0) {
            fail(f->target_ + ": cannot be written (" + std::strerror(errno) + ")");
        }
        // Marked file by file, so that the destructor unlinks just the ones not yet renamed.
        f->committed_ = true;
        g_slots[f->slot_].used = 0;
    }
}

void check_paths(const std::vector<NamedPath> &paths) {
    struct Resolved {
        const NamedPath *p;
        bool exists;
        fs::path canonical;
    };
    std::vector<Resolved> seen;
    for (size_t i = 0; i < paths.size(); ++i) {
        const NamedPath &p = paths[i];
        if (p.path.empty()) continue;
        std::error_code ec;
        const fs::file_status st = fs::status(p.path, ec);
        const bool exists = fs::exists(st);
        // The input, at index 0, may be a pipe or a device.
        if (i > 0 && exists && !fs::is_regular_file(st)) {
            fail(p.path + ": exists and is not a regular file; name a file for the " + p.role);
        }
        const fs::path canonical = fs::weakly_canonical(fs::absolute(p.path, ec), ec);
        for (const Resolved &r : seen) {
            std::error_code eq;
            // Existing files are compared by identity, which also catches hard links. The
            // canonical names catch files yet to be made, such as out.wav and ./out.wav.
            const bool same = (exists && r.exists && fs::equivalent(r.p->path, p.path, eq)) ||
                              (!ec && canonical == r.canonical);
            if (same) {
                fail(p.path + ": the " + p.role + " is the " + r.p->role + " file; give each its own name");
            }
        }
        seen.push_back({&p, exists, canonical});
    }
}

}  // namespace aurvox::cli
