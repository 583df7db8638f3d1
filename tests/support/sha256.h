// SHA-256 of byte strings, for the golden digests of the regression suite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace aurvox::test {

class Sha256 {
public:
    Sha256();
    void update(const void *data, size_t len);
    std::string hex();  // finishes the digest

private:
    void block(const uint8_t *p);
    uint32_t h_[8];
    uint8_t buf_[64];
    size_t used_ = 0;
    uint64_t total_ = 0;
};

}  // namespace aurvox::test
