#include "cli/files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cli/failure.h"
#include "cli/write_all.h"

namespace fs = std::filesystem;

namespace aurvox::cli {

namespace {

// The signal handler may only look at plain memory: a fixed table of paths,
// each published by setting `used` after the path is in place, with the
// signals held back while a slot changes.
struct Slot {
    char path[PATH_MAX];
    volatile sig_atomic_t used;
};
Slot g_slots[4];

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ};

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

std::string reason() { return std::string(" (") + std::strerror(errno) + ")"; }

// The file a name leads to through symbolic links, as open(2) would follow
// them, but ending at the name a dangling link points to (the file to
// create) rather than at the link. Relative link texts count from the
// link's own directory.
std::string follow_links(const std::string &name) {
    std::string p = name;
    for (int hops = 0; hops < 40; ++hops) {
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(p.c_str(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINVAL || errno == ENOENT) return p;  // not a link, or nothing there yet
            fail(name + ": cannot be written" + reason());
        }
        if (static_cast<size_t>(n) >= sizeof buf) fail(name + ": a symbolic link leads to a name too long");
        std::string text(buf, static_cast<size_t>(n));
        if (text.empty()) fail(name + ": a symbolic link on the way is empty");
        if (text[0] != '/') {
            const size_t slash = p.rfind('/');
            if (slash != std::string::npos) text = p.substr(0, slash + 1) + text;
        }
        p = text;
    }
    fail(name + ": too many levels of symbolic links");
}

// The temporary name beside a target: the target's file name, cut so that
// the name with its suffix stays within the file system's limit, and a
// suffix that mkstemp makes unique.
std::string temporary_template(const std::string &target) {
    constexpr const char *kSuffix = ".part-XXXXXX";
    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    long name_max = ::pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
    if (name_max <= 0) name_max = NAME_MAX;
    const size_t room = static_cast<size_t>(name_max) - std::strlen(kSuffix);
    if (base.size() > room) base.resize(room);
    return dir + base + kSuffix;
}

bool immutable_or_append_only(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    const bool locked = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
    ::close(fd);
    return locked;
}

// The temporary file's contents over the hard-linked target, in place.
bool copy_into(const std::string &from, int to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    bool ok = ::ftruncate(to, 0) == 0 && ::lseek(to, 0, SEEK_SET) == 0;
    char buf[65536];
    while (ok) {
        const ssize_t k = ::read(in, buf, sizeof buf);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            ok = k == 0;
            break;
        }
        ok = write_all(to, buf, static_cast<size_t>(k));
    }
    const int saved = errno;
    ::close(in);
    ok = ok && ::fsync(to) == 0;
    if (!ok && errno == 0) errno = saved;
    return ok;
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

OutputFile::OutputFile(std::string name, const char *role) : name_(std::move(name)) {
    struct stat st {};
    if (::stat(name_.c_str(), &st) == 0) {
        if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
            // Opened by its own name, so that /dev/stdout and /proc/self/fd/N
            // reach what they stand for. A FIFO waits here for its reader.
            kind_ = Kind::kDirect;
            fd_ = ::open(name_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (fd_ < 0) fail(name_ + ": cannot be written" + reason());
            struct stat ost {};
            if (::fstat(fd_, &ost) == 0) dev_ = ost.st_dev, ino_ = ost.st_ino;
            return;
        }
        if (!S_ISREG(st.st_mode)) {
            fail(name_ + ": exists and is not a regular file, a device or a pipe; name a file for the " + role);
        }
    }
    final_ = follow_links(name_);
    struct stat fst {};
    target_exists_ = ::lstat(final_.c_str(), &fst) == 0;
    if (target_exists_ && fst.st_nlink > 1) {
        kind_ = Kind::kInPlace;
        inplace_fd_ = ::open(final_.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        if (inplace_fd_ < 0) fail(name_ + ": cannot be written" + reason());
    }
    std::string tmpl = temporary_template(final_);
    if (tmpl.size() >= sizeof g_slots[0].path) fail(name_ + ": the name is too long");
    HoldSignals hold;
    for (int i = 0; i < static_cast<int>(std::size(g_slots)); ++i) {
        if (!g_slots[i].used) {
            slot_ = i;
            break;
        }
    }
    if (slot_ < 0) fail(name_ + ": too many output files");
    fd_ = ::mkstemp(tmpl.data());
    if (fd_ < 0) {
        slot_ = -1;
        fail(name_ + ": cannot be written" + reason());
    }
    tmp_ = tmpl;
    std::memcpy(g_slots[slot_].path, tmp_.c_str(), tmp_.size() + 1);
    g_slots[slot_].used = 1;
    if (target_exists_) {
        // The replacement is the old file with new contents: same owner
        // where the tool may set it (root), same permission bits.
        if (fst.st_uid != ::geteuid() || fst.st_gid != ::getegid()) {
            if (::fchown(fd_, fst.st_uid, fst.st_gid) != 0) (void)::fchown(fd_, static_cast<uid_t>(-1), fst.st_gid);
        }
        ::fchmod(fd_, fst.st_mode & 07777);
    } else {
        ::fchmod(fd_, creation_mode());
    }
    // The file the name stands for now (the tool's own standard output, when
    // that is redirected to it), or the new one.
    struct stat ost {};
    if (target_exists_) {
        dev_ = fst.st_dev, ino_ = fst.st_ino;
    } else if (::fstat(fd_, &ost) == 0) {
        dev_ = ost.st_dev, ino_ = ost.st_ino;
    }
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
    if (inplace_fd_ >= 0) ::close(inplace_fd_);
    if (slot_ < 0) return;
    HoldSignals hold;
    if (!committed_) ::unlink(tmp_.c_str());
    g_slots[slot_].used = 0;
}

int OutputFile::take_fd() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void commit_all(const std::vector<OutputFile *> &files) {
    HoldSignals hold;
    for (OutputFile *f : files) {
        if (f->kind_ == OutputFile::Kind::kReplace && f->target_exists_ && immutable_or_append_only(f->final_)) {
            fail(f->name_ + ": the file is immutable or append-only (chattr); nothing was written");
        }
    }
    // Each step done, and whether it can be undone (a file system without
    // RENAME_EXCHANGE gets plain renames, which cannot).
    struct Step {
        OutputFile *f;
        bool exchanged;
    };
    std::vector<Step> done;
    const auto undo = [&] {
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            if (it->exchanged) {
                ::renameat2(AT_FDCWD, it->f->tmp_.c_str(), AT_FDCWD, it->f->final_.c_str(), RENAME_EXCHANGE);
            } else if (!it->f->target_exists_) {
                ::rename(it->f->final_.c_str(), it->f->tmp_.c_str());
            }
        }
    };
    for (OutputFile *f : files) {
        if (f->kind_ != OutputFile::Kind::kReplace) continue;
        const unsigned flag = f->target_exists_ ? RENAME_EXCHANGE : RENAME_NOREPLACE;
        int r = ::renameat2(AT_FDCWD, f->tmp_.c_str(), AT_FDCWD, f->final_.c_str(), flag);
        bool exchanged = r == 0 && f->target_exists_;
        if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
            r = ::rename(f->tmp_.c_str(), f->final_.c_str());
            exchanged = false;
        }
        if (r != 0) {
            const std::string why = reason();
            undo();
            fail(f->name_ + ": cannot be replaced" + why + "; no file was changed");
        }
        done.push_back({f, exchanged});
    }
    for (OutputFile *f : files) {
        if (f->kind_ != OutputFile::Kind::kInPlace) continue;
        if (!copy_into(f->tmp_, f->inplace_fd_)) {
            const std::string why = reason();
            undo();
            fail(f->name_ + ": write error" + why + "; the file (it has several hard links, so it is rewritten in "
                 "place) may be incomplete");
        }
    }
    for (OutputFile *f : files) {
        if (f->kind_ == OutputFile::Kind::kDirect) continue;
        // After an exchange the old contents are under the temporary name;
        // a hard-linked target's temporary has been copied.
        bool moved = false;
        for (const Step &s : done) moved = moved || (s.f == f && !s.exchanged);
        if (!moved) ::unlink(f->tmp_.c_str());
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
        if (i > 0 && exists && !fs::is_regular_file(st) && !fs::is_character_file(st) && !fs::is_fifo(st)) {
            fail(p.path + ": exists and is not a regular file, a device or a pipe; name a file for the " + p.role);
        }
        const fs::path canonical = fs::weakly_canonical(fs::absolute(p.path, ec), ec);
        for (const Resolved &r : seen) {
            std::error_code eq;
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
