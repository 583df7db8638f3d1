// The fuzz input read front to back as little-endian integers; past its end
// every read gives 0, so a target never reads outside the input.
#pragma once

#include <cstddef>
#include <cstdint>

namespace aurvox::fuzz {

struct ByteReader {
    const uint8_t *d;
    size_t n;
    bool empty() const { return n == 0; }
    uint8_t u8() { return n ? (--n, *d++) : 0; }
    uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
    uint32_t u32() { return u16() | static_cast<uint32_t>(u16()) << 16; }
};

}  // namespace aurvox::fuzz
