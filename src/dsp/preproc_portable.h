// The analysis window's pass with the envelope's statistics (preproc.cpp),
// portable form, and the name AGC_PreProc calls, bound to the form the
// architecture's map chooses (src/arch/x86/map.h, src/arch/arm/map.h).
//
// The step, window_stats, takes the leading k of the n samples in lanes:
// windows them in place, adds their statistics into the caller's words and
// returns k. The stage's own loop (window_samples) takes the rest, so the
// portable form takes none; window_pass, the whole pass in that loop, is the
// reference every form is proven against.
#pragma once

#include <cstdint>

#include "arch/map.h"
#include "math/fixed_point.h"

namespace aurvox::portable {

// The engine's windows stay below 16384 (Q14 < 1), so |d w| / 2^14 < 32768
// and the product needs no clamp.
inline int16_t windowed(int32_t x, int32_t w) { return static_cast<int16_t>((x * w + 8192) >> 14); }

// Sample statistics of the envelope without a branch per sample: the total
// sum, the count and sum of the negative samples (sign bit, and x masked by
// its sign), the extremes of all samples; the positive side follows. At most
// 320 samples: no sum leaves 32 bits.
struct SampleStats {
    int32_t sum = 0, neg_sum = 0, neg_count = 0;
    int32_t hi = 0, lo = 0;  // the extremes start from 0, as the sides' do
    void add(int32_t x) {
        sum += x;
        neg_count += static_cast<int32_t>(static_cast<uint32_t>(x) >> 31);
        neg_sum += x & (x >> 31);
        hi = max32(hi, x);
        lo = min32(lo, x);
    }
};

// Samples i to n - 1 of ana windowed in place, their statistics added into s.
inline void window_samples(int16_t *ana, const int16_t *w, int32_t i, int32_t n, SampleStats *s) {
    for (; i < n; ++i) {
        const int32_t x = ana[i];
        s->add(x);
        ana[i] = windowed(x, w[i]);
    }
}

// All n samples (none for n <= 0), with the statistics taken from and
// returned to the caller's words; returns the count done.
inline int32_t window_pass(int16_t *ana, const int16_t *w, int32_t n, int32_t *sum, int32_t *neg_sum,
                           int32_t *neg_count, int32_t *hi, int32_t *lo) {
    SampleStats s{*sum, *neg_sum, *neg_count, *hi, *lo};
    window_samples(ana, w, 0, n, &s);
    *sum = s.sum;
    *neg_sum = s.neg_sum;
    *neg_count = s.neg_count;
    *hi = s.hi;
    *lo = s.lo;
    return n > 0 ? n : 0;
}

// No samples in lanes: the stage's loop takes them all.
inline int32_t window_stats(int16_t *, const int16_t *, int32_t, int32_t *, int32_t *, int32_t *, int32_t *,
                            int32_t *) {
    return 0;
}

}  // namespace aurvox::portable

#include AURVOX_FORM_HEADER(preproc, AURVOX_FORM_WINDOW)
namespace aurvox::form {
using AURVOX_FORM_NAMESPACE(AURVOX_FORM_WINDOW)::window_stats;
}  // namespace aurvox::form
