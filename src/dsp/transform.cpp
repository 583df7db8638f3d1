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
#include "arch/x86/fft_avx2.h"
#include "platform/fft_kernels.h"
#include "platform/fft_real.h"
#include "arch/arm/transform_neon.h"

using namespace aurvox;

namespace {

constexpr int log2_len(int32_t n) { return 30 - norm32(n); }  // 8 for 256, 9 for 512

}  // namespace

// Only norm32 of the largest magnitude is used, and it depends only on the
// top set bit, which the OR of all magnitudes shares with the largest one:
// the scans OR instead of comparing (n is a multiple of 16). On x86-64 the
// scans are bound at load time to their SSE2 or AVX2 forms.
namespace aurvox {
#if AURVOX_FFT_AVX2
uint32_t or_magnitudes32_any(const int32_t *x, int n);
int peak_norm16_any(const int16_t *x, int n);
uint32_t or_magnitudes32_sse2(const int32_t *x, int n) { return fft::or_magnitudes32(x, n); }
AURVOX_TARGET_AVX2 uint32_t or_magnitudes32_avx2(const int32_t *x, int n) { return fft::avx2::or_magnitudes32(x, n); }
int peak_norm16_sse2(const int16_t *x, int n) { return fft::peak_norm16(x, n); }
AURVOX_TARGET_AVX2 int peak_norm16_avx2(const int16_t *x, int n) {
    return norm32(static_cast<int32_t>(fft::avx2::or_magnitudes16(x, n)));
}
AURVOX_X86_IFUNC(or_magnitudes32_any, or_magnitudes32_sse2, or_magnitudes32_avx2);
AURVOX_X86_IFUNC(peak_norm16_any, peak_norm16_sse2, peak_norm16_avx2);
#elif AURVOX_ARM_NEON
// On ARMv7-A and AArch64 the loader binds the NEON scans
// (src/arch/arm/transform_neon.cpp) or these.
uint32_t or_magnitudes32_any(const int32_t *x, int n);
int peak_norm16_any(const int16_t *x, int n);
uint32_t or_magnitudes32_base(const int32_t *x, int n) { return fft::or_magnitudes32(x, n); }
int peak_norm16_base(const int16_t *x, int n) { return fft::peak_norm16(x, n); }
AURVOX_NEON_IFUNC(or_magnitudes32_any, or_magnitudes32_base, arch::or_magnitudes32_neon);
AURVOX_NEON_IFUNC(peak_norm16_any, peak_norm16_base, arch::peak_norm16_neon);
#else
inline uint32_t or_magnitudes32_any(const int32_t *x, int n) { return fft::or_magnitudes32(x, n); }
inline int peak_norm16_any(const int16_t *x, int n) { return fft::peak_norm16(x, n); }
#endif
}  // namespace aurvox

namespace {

int32_t peak_norm16(const int16_t *x, int32_t n) { return aurvox::peak_norm16_any(x, n); }

// norm32 of the largest magnitude with saturation (|-2^31| counts as
// 2^31 - 1: both have norm32 0).
int32_t peak_norm32(const int32_t *x, int32_t n) {
    const uint32_t m = aurvox::or_magnitudes32_any(x, n);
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
