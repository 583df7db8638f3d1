// A whole buffer to a descriptor, through short writes and interrupts.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace aurvox::cli {

// False on a write error (errno says which).
inline bool write_all(int fd, const void *p, size_t n) {
    const char *c = static_cast<const char *>(p);
    while (n > 0) {
        const ssize_t k = ::write(fd, c, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        c += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

}  // namespace aurvox::cli
