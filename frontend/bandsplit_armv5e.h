// The band split's decimator and interpolator with ARMv5E's 16-bit multiply-accumulates
// (SMLABB, SMLABT, SMLATB, SMLATT), little-endian 32-bit ARM: the same sums
// as the portable form of bandsplit.cpp, bit for bit.
#pragma once

#include "bandsplit.h"

#if defined(__ARM_FEATURE_DSP) && defined(__ARMEL__) && !defined(__aarch64__)
#define AURVOX_BANDSPLIT_ARMV5E 1
namespace aurvox::frontend::armv5e {

// As split_decimate_block for the first outputs, four at a time, when the
// first window (newest[-(2 K M - 1)]) is word aligned: returns how many it
// made (0 if it is not).
size_t split_decimate_block(const BandSplit &s, const int16_t *newest, int16_t *out, size_t n);
// As merge_interpolate when every sample of e[-(2K-1)] .. e[n-1] is within
// kNarrowLimit; false otherwise (out is then only partly written).
bool merge_interpolate_narrow(const BandSplit &s, const int32_t *e, int32_t *out, size_t n);

}  // namespace aurvox::frontend::armv5e
#endif
