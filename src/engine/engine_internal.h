// Engine-interface helpers shared by the lifecycle, parameter and frame calls.
#pragma once

#include <cstdint>

#include "aurvox_agc_dsp.h"

namespace aurvox {

// Copies a validated record into the instance and derives the stage values.
void apply_params(AGC_State &st, const Aurvox_AGC_Params &p);

inline bool is_aligned8(const void *p) { return (reinterpret_cast<uintptr_t>(p) & 7u) == 0; }
inline bool is_aligned2(const void *p) { return (reinterpret_cast<uintptr_t>(p) & 1u) == 0; }

}  // namespace aurvox
