// The band split of the full-band mode: a 32 or 48 kHz stream (M = 2 or 3
// times the engine's 16 kHz) decimated to 16 kHz through a low-pass cut at
// 8 kHz, and a 16 kHz signal interpolated back to the full rate through the
// same low-pass. The filter is a Kaiser-windowed sinc of 2 K M + 1 taps
// (tools/gen_bandsplit.py): zero at every M-th tap from its centre, so the
// decimator needs the centre and the branches 1 .. M-1, and the interpolator
// copies every M-th output sample and filters the others.
//
// Figures of the rounded taps (tools/gen_bandsplit.py --report): within
// 0.1 dB (ripple 0.071 dB) up to 7.32 kHz, 60 dB down from 8.82 kHz (more than
// 67 dB from 8.85 kHz), -6 dB at 8 kHz; each filter delays by K M samples
// (1.25 ms).
#pragma once

#include <cstddef>
#include <cstdint>

#include "bandsplit_taps.h"

namespace aurvox::frontend {

struct BandSplit {
    uint32_t rate;         // full rate, Hz
    int32_t m;             // full-rate samples per 16 kHz sample
    int32_t k;             // taps per branch: 2k
    int16_t centre;        // decimation centre tap, Q15: round(32768 / m)
    const int16_t *dec;    // decimation branch 1, Q15, 2k taps
    const int16_t *interp; // interpolation branch 1, Q15, 2k taps
    // Full-rate samples of delay of each filter.
    constexpr int32_t delay() const { return k * m; }
};

constexpr int32_t kSplitTaps = 20;  // K: taps per branch are 2K

// The split for a full rate of 32000 or 48000 Hz; nullptr for any other.
const BandSplit *band_split(uint32_t rate);

// One 16 kHz sample from the full-rate samples newest[-(2 K M - 1)] .. newest[0]
// (newest[0] is the newest): sum of centre * newest[-K M] and branch 1 (and,
// for M = 3, its mirror, branch 2) over the older samples, Q15 rounded half
// up and saturated to 16 bits. The sum stays inside 32 bits for every input
// (the generator checks the worst case).
int16_t split_decimate(const BandSplit &s, const int16_t *newest);
// n of them: out[i] from newest + M i.
void split_decimate_block(const BandSplit &s, const int16_t *newest, int16_t *out, size_t n);

// n 16 kHz samples e[0 .. n-1] (e[-(2K-1)] .. e[-1] are the history) to the
// n M full-rate samples out: out[M i] = e[i - K] unchanged; out[M i + p],
// p >= 1, the branch p over e[i - 2K + 1] .. e[i] in 64 bits, Q15 rounded half
// up and saturated to 32 bits.
void merge_interpolate(const BandSplit &s, const int32_t *e, int32_t *out, size_t n);

// Below this magnitude every interpolation sum fits in 32 bits (and is
// formed so); above it in 64.
constexpr int32_t kNarrowLimit = 24000;

// The kernels above run the fastest form this build has (bandsplit_map.h);
// these are the portable forms, compiled everywhere, the reference of the
// others: folded sums, one multiplication per pair of samples sharing a tap.
void split_decimate_block_portable(const BandSplit &s, const int16_t *newest, int16_t *out, size_t n);
void merge_interpolate_portable(const BandSplit &s, const int32_t *e, int32_t *out, size_t n);

}  // namespace aurvox::frontend
