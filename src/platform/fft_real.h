// Real-signal entry points of the platform FFT, for the block-floating-point
// wrappers: they give exactly the words that VRT_FFT_4xFQ30 / VRT_FFT_4xIQ30
// give on the corresponding complex arrays, without building those arrays
// (4 KB each at 512 points) and without the symmetry checks. They are the
// form the architecture's map chooses (platform/fft_real_portable.h), called
// straight from the caller.
#pragma once

#include <cstdint>

#include "platform/fft_real_portable.h"

namespace aurvox {

// Bins 0 .. n/2 (n + 2 words, re/im interleaved) of the forward routine of
// length n applied to the real input x[i] = frame[i] * 2^shift (imaginary parts
// zero), each word then multiplied by 2^out_shift (a plain shift, wrapping).
// n is 256 or 512; shift >= 0 with |frame[i]| * 2^shift below 2^(31 - log2 n).
inline void fft_forward_real_frame(const int16_t *frame, int shift, int32_t *spectrum, int n, int out_shift) {
    form::fft_forward_real_frame(frame, shift, spectrum, n, out_shift);
}

// The inverse routine of length n applied in place to a one-sided spectrum:
// on entry buf holds bins 0 .. n/2 (n + 2 words); the routine sees the
// conjugate-symmetric completion of those bins after each word w of bins
// 0 .. n/2 - 1 is scaled by 2^in_shift (shl_w for in_shift > 0, asr by
// -in_shift otherwise) and the Nyquist real word by shl_sat for in_shift > 0
// (asr otherwise). The imaginary words of bins 0 and n/2 reach only the
// imaginary parts of the result and are not read. On return buf[0 .. n-1] =
// real part of result m, shifted right arithmetically by out_shift when
// out_shift >= 0, or shl_sat by -out_shift; words n and n + 1 are unchanged.
inline void fft_inverse_real_inplace(int32_t *buf, int in_shift, int out_shift, int n) {
    form::fft_inverse_real_inplace(buf, in_shift, out_shift, n);
}

}  // namespace aurvox
