// The tool's one way of giving up: a message for the user, exit status 1.
#pragma once

#include <string>

namespace aurvox::cli {

struct Failure {
    std::string message;
};

[[noreturn]] inline void fail(const std::string &m) { throw Failure{m}; }

}  // namespace aurvox::cli
