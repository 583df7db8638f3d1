// The instance record field by field, grouped by the stage that owns each
// field, so that digests can be taken in a fixed byte order (little-endian,
// whatever the host) and a difference traced to the stage it starts in.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "aurvox_agc_dsp.h"

namespace aurvox::test {

struct StateField {
    const char *name;
    const char *group;  // the owning stage, in processing order
    size_t offset;      // into AGC_State
    size_t elem;        // bytes per element: 1, 2 or 4
    size_t count;       // elements
};

// In record order, covering every field.
std::span<const StateField> state_fields();

// The groups in processing order (the order a difference travels in).
std::span<const char *const> state_groups();

// The record as little-endian bytes: each field's elements byte-swapped as
// needed, the padding between fields as it is. On a little-endian host this
// is the record's own memory image, except that while the rise hold is off
// (cRiseHold 0) it ends before the hold's two trailing halfwords, which are
// then zero: the image, and so every digest, is the one the record had
// before they were added.
std::vector<unsigned char> state_bytes_le(const AGC_State &st);

// The same, for the fields of one group only.
std::vector<unsigned char> group_bytes_le(const AGC_State &st, const char *group);

}  // namespace aurvox::test
