// The portable sub-band analysis, as AGC_GetFreqVadAndNoise computes it on
// every target without x86 forms (support/vad_noise_portable.cpp).
#pragma once

#include <cstdint>

#include "aurvox_agc_dsp.h"

extern "C" void portable_GetFreqVadAndNoise(AGC_State *st, const int32_t *spectrum, int8_t *flags);
