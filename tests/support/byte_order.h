// Byte images that mean the same on every host: multi-byte values in
// little-endian order (the target's), so that digests over them match across
// byte orders. On a little-endian host the image is the memory as it stands.
#pragma once

#include <vector>

#include "aurvox_agc_dsp.h"

namespace aurvox::test {

// The record's bytes with every 16- and 32-bit field (and array element) in
// little-endian order; padding bytes as they are in memory.
std::vector<unsigned char> state_bytes_le(const AGC_State &st);

}  // namespace aurvox::test
