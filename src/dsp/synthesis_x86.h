// x86-64 forms of the synthesis loops, chosen at run time (math/cpu_x86.h):
// the overlap-add of the usual geometry (overlap.cpp), the time-domain gain
// (time_gain.cpp) and the output limiter (postproc.cpp). Each has the same
// bits as its portable form, declared here too and kept as the reference;
// the x86 forms hand their tails (and, in the limiter, the rare blocks with
// a sample beyond 17 bits) to it.
#pragma once

#include <cstdint>

#include "aurvox_agc_dsp.h"
#include "math/cpu_x86.h"

namespace aurvox {

// The usual geometry (hop f = tail length, analysis length 2f): work[0, f)
// windowed plus the tail, saturated; work[f, 2f) windowed and kept as the
// next tail. Each windowed word is ((p >> 13) + 1) >> 1 of the wrapping
// 32-bit product p of word and Q14 window.
void overlap_add_portable(int32_t *work, const int16_t *w, int32_t *tail, int32_t f);

// frame[0, n) times the factor ramp prev + (((i + 1) inc) >> 5) (a wrapping
// running sum), frame[max(n, 0), end) times its last value; each word the
// low 32 bits of (factor * word) >> 10. Returns the last factor (prev for
// n <= 0).
int32_t time_gain_portable(int32_t *frame, int32_t n, int32_t end, int32_t prev, int32_t inc);

// The limiter on in[0, n): words x with x + below <= span (unsigned, the
// pass range) unchanged; others of |x| < 2^16 in 32-bit arithmetic with the
// Q14 slope sigma and the offset d; larger ones in 64 bits. The x86 forms
// take a pass range inside the 16-bit range (below <= 32768, span - below
// <= 32767), as the limiter's own always is.
void limit_portable(const int32_t *in, int16_t *out, int32_t n, int32_t sigma, int32_t d, uint32_t below,
                    uint32_t span);

// The 16-bit output's synthesis of the usual geometry, the three stages in
// order: overlap_add_portable, time_gain_portable over work[0, f), and
// limit_portable of work[0, f) into out. Returns the last factor.
int32_t synthesis16_portable(int32_t *work, const int16_t *w, int32_t *tail, int32_t f, int32_t prev, int32_t inc,
                             int32_t sigma, int32_t d, uint32_t below, uint32_t span, int16_t *out);

#if AURVOX_X86_DISPATCH
// The stages' own arguments for it: the time gain's first factor and step
// (time_gain.cpp) and the factor it keeps, the limiter's line and pass range
// (postproc.cpp).
void time_gain_ramp(const AGC_State *st, int32_t *prev, int32_t *inc);
void time_gain_keep(AGC_State *st, int32_t gain);
void limiter_range(const AGC_State *st, int32_t *sigma, int32_t *d, uint32_t *below, uint32_t *span);

namespace x86 {

// synthesis16_portable in one pass over the frame, leaving work as it was
// (the frame driver reads only out and the tail).
int32_t synthesis16_sse2(int32_t *work, const int16_t *w, int32_t *tail, int32_t f, int32_t prev, int32_t inc,
                         int32_t sigma, int32_t d, uint32_t below, uint32_t span, int16_t *out);
int32_t synthesis16_avx2(int32_t *work, const int16_t *w, int32_t *tail, int32_t f, int32_t prev, int32_t inc,
                         int32_t sigma, int32_t d, uint32_t below, uint32_t span, int16_t *out);
int32_t synthesis16(int32_t *work, const int16_t *w, int32_t *tail, int32_t f, int32_t prev, int32_t inc,
                    int32_t sigma, int32_t d, uint32_t below, uint32_t span, int16_t *out);

void overlap_add_sse2(int32_t *work, const int16_t *w, int32_t *tail, int32_t f);
void overlap_add_avx2(int32_t *work, const int16_t *w, int32_t *tail, int32_t f);
void overlap_add(int32_t *work, const int16_t *w, int32_t *tail, int32_t f);

int32_t time_gain_sse2(int32_t *frame, int32_t n, int32_t end, int32_t prev, int32_t inc);
int32_t time_gain_avx2(int32_t *frame, int32_t n, int32_t end, int32_t prev, int32_t inc);
int32_t time_gain(int32_t *frame, int32_t n, int32_t end, int32_t prev, int32_t inc);

void limit_sse2(const int32_t *in, int16_t *out, int32_t n, int32_t sigma, int32_t d, uint32_t below,
                uint32_t span);
void limit_avx2(const int32_t *in, int16_t *out, int32_t n, int32_t sigma, int32_t d, uint32_t below,
                uint32_t span);
void limit_frame(const int32_t *in, int16_t *out, int32_t n, int32_t sigma, int32_t d, uint32_t below,
                 uint32_t span);

}  // namespace x86
#endif

}  // namespace aurvox
