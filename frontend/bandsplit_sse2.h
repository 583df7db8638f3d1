// The band split's kernels in SSE2 (x86): the same sums as the portable
// forms of bandsplit.cpp, bit for bit, as dot products of 16-bit samples
// with the filter laid out in the order of the samples, eight products a
// step with pmaddwd.
#pragma once

#include "bandsplit.h"

#if defined(__SSE2__)
namespace aurvox::frontend::sse2 {

// As split_decimate_block.
void split_decimate_block(const BandSplit &s, const int16_t *newest, int16_t *out, size_t n);
// As merge_interpolate when every sample of e[-(2K-1)] .. e[n-1] is within
// kNarrowLimit; false otherwise (out is then only partly written).
bool merge_interpolate_narrow(const BandSplit &s, const int32_t *e, int32_t *out, size_t n);

}  // namespace aurvox::frontend::sse2
#endif
