// Forward and inverse transforms around the platform FFT, with block floating
// point: before each transform the data are shifted so that the largest
// magnitude leaves exactly log2(n) bits of headroom, and the shift is carried
// from the forward to the inverse transform, which removes it.
//
// Both work in the caller's buffers through the platform FFT's real-signal
// entries, which give the words the complex routines give on the complex
// arrays built here before (shifted real frame with zero imaginary parts;
// shifted, conjugate-completed spectrum), with the input shift, the output
// shift and the imaginary parts folded in.

#include "aurvox_agc_dsp.h"
#include "math/fixed_point.h"
#include "dsp/transform_portable.h"
#include "platform/fft_real.h"

using namespace aurvox;

namespace {

constexpr int log2_len(int32_t n) { return 30 - norm32(n); }  // 8 for 256, 9 for 512

// The scans are the block scaling's steps (dsp/transform_portable.h), bound
// by the maps.
int32_t peak_norm16(const int16_t *x, int32_t n) { return form::peak_norm16(x, n); }

// norm32 of the largest magnitude with saturation (|-2^31| counts as
// 2^31 - 1: both have norm32 0).
int32_t peak_norm32(const int32_t *x, int32_t n) {
    const uint32_t m = form::or_magnitudes32(x, n);
    return m >> 31 ? 0 : norm32(static_cast<int32_t>(m));
}

}  // namespace

extern "C" {

// Spectrum = DFT of (frame * 2^s), bins 0..n/2, as n + 2 words (re, im).
// Returns s. A length other than 256 or 512 is outside the contract: nothing
// is transformed and 0 is returned.
int16_t AGC_FFTPro(const int16_t *frame, int32_t *spectrum, int32_t n) {
    if (n != 256 && n != 512) return 0;
    const int l = log2_len(n);
    const int s = peak_norm16(frame, n) - l;  // silent frame: -l
    // The largest sample lands in [2^(30-l), 2^(31-l)). A silent frame is all
    // zeros, whatever its shift. The routine's 1/n is undone by 2^l; the
    // headroom keeps that in range.
    fft_forward_real_frame(frame, max32(s, 0), spectrum, n, l);
    return static_cast<int16_t>(s);
}

// Back to the time domain: buffer[0..n-1] = real frame in sample units; words
// n and n + 1 (the Nyquist pair) are left as they are. Returns the total shift.
int16_t AGC_IFFTPro(int32_t *buffer, int32_t n, int16_t shift) {
    if (n != 256 && n != 512) return shift;
    const int l = log2_len(n);
    // Words below the Nyquist pair are at most the peak, so their left shift
    // cannot overflow; the Nyquist pair may exceed it and its shift saturates.
    // That happens in the frame driver too: the frequency gain never touches
    // the Nyquist bin, so a frame of mostly Nyquist energy whose bands below
    // are weighted down to zero leaves it far above the peak.
    const int r = peak_norm32(buffer, n) - l;
    const int16_t t = wrap16(shift + r);
    fft_inverse_real_inplace(buffer, r, t, n);
    return t;
}

}  // extern "C"
