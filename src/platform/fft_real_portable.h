// The real transforms' portable steps, shared by their forms: the guard
// bits carried between the stages, the rounding out of them, and the split
// and fold between n/2 complex points and the spectrum of a real signal
// (platform/fft.cpp describes the transform). The pair loops inside the
// split and fold are a parameter, so that a form runs these very steps
// around its own loop.
//
// portable::fft_forward_real_frame and portable::fft_inverse_real_inplace
// (platform/fft.cpp) are the whole transforms in this form, on the FFT steps
// the map chooses (platform/fft_portable.h); the exported
// fft_forward_real_frame / fft_inverse_real_inplace (platform/fft_real.h) run
// form::, which the map's AURVOX_FORM_FFT_REAL binds at the end of this file.
#pragma once

#include <cstdint>

#include "arch/map.h"
#include "math/fixed_point.h"
#include "platform/fft_portable.h"
#include "platform/fft_twiddle.h"

namespace aurvox::fft {

inline constexpr int kGuard = 4;

// The pair loops of this build's FFT steps (form::split_pairs, form::fold_pairs).
struct FormPairs {
    template <int Tw>
    static void split(int32_t *pk, int32_t *pj, const int32_t *cp, const int32_t *sp, int out_shift) {
        form::split_pairs(pk, pj, cp, sp, out_shift, Tw);
    }
    // Words taken as asr(word, sh) where down, else as word * 2^sh.
    template <int Tw>
    static void fold(int32_t *zk, int32_t *zj, const int32_t *cp, const int32_t *sp, int sh, bool down) {
        form::fold_pairs(zk, zj, cp, sp, sh, Tw, down);
    }
};

// The steps below have internal linkage: each file that runs them has its
// own copy, whose register use the compiler knows at its calls (a copy the
// linker might swap for another file's would cost the callers their
// registers across the call).
namespace {

// A value in units of 2^-kGuard to the nearest integer, half up.
inline int32_t round_guard(int32_t v) { return add_w(v, 1 << (kGuard - 1)) >> kGuard; }

// Split of Z = FFT_{n/2}(z) / (n/2) (in x, units of 2^-kGuard, n/2 values)
// into bins 0 .. n/2 of X / n, X the n-point spectrum of the real signal
// whose even samples are Re z and odd samples Im z, in place (bin n/2 lands
// in words n, n + 1):
//   X[k] / n = (A - j W^k B) / 4,  A = Z[k] + conj Z[n/2 - k],  B = Z[k] - conj Z[n/2 - k],
// and X[n/2 - k] / n = conj(A + j W^k B) / 4 from the same A, B. Every word
// is rounded half up once, then shifted left by out_shift (wrapping). Pairs
// runs the pair loop (FormPairs, or a form's own loop: the same words).
template <class Pairs = FormPairs>
inline void split_real(int32_t *x, int n, int out_shift) {
    const int h = n / 2;
    constexpr int sh = kGuard + 2;  // A + T is 4 X / n in units of 2^-kGuard
    constexpr int32_t half = 1 << (sh - 1);
    const auto put = [out_shift](int32_t *o, int32_t re4, int32_t im4) {
        o[0] = shl_w(add_w(re4, half) >> sh, out_shift);
        o[1] = shl_w(add_w(im4, half) >> sh, out_shift);
    };
    {
        // k = 0 and n/2: X[0] / n = (Re Z0 + Im Z0) / 2, X[n/2] / n = (Re Z0 - Im Z0) / 2.
        const int32_t zr = x[0], zi = x[1];
        put(x, shl_w(add_w(zr, zi), 1), 0);
        put(x + n, shl_w(sub_w(zr, zi), 1), 0);
    }
    // Pairs (k, n/2 - k), k = 1 .. n/4 - 1, with W_n^k = W_512^(k tw).
    if (n == 512) {
        Pairs::template split<1>(x + 2, x + n - 2, kFftCosQ30 + 1, kFftCosQ30 + 127, out_shift);
    } else {
        Pairs::template split<2>(x + 2, x + n - 2, kFftCosQ30 + 2, kFftCosQ30 + 126, out_shift);
    }
    {
        // k = n/4 pairs with itself: X[n/4] / n = conj(Z[n/4]) / 2.
        int32_t *p = x + h;
        put(p, shl_w(p[0], 1), neg_w(shl_w(p[1], 1)));
    }
}

// Fold, in place, of bins 0 .. n/2 of a conjugate-symmetric spectrum in z
// into the n/2 values
//   Z[k] = (P + j W^-k Q) / 2,  P = X[k] + conj X[n/2 - k],  Q = X[k] - conj X[n/2 - k],
// in units of 2^-kGuard (each pair of bins is read before it is written;
// words n, n + 1 are not written). The inverse n/2-point transform of Z is
// x[2m] + j x[2m+1]. The words of bins 1 .. n/2 - 1 are taken as
// asr(word, down) * 2^up (one of the two is 0; the factor 2^up goes into the
// shifts of P and Q, which is the same modulo 2^32); the real words of bins 0
// and n/2 come as x0 and xh; the imaginary words of those two bins are not
// read. Pairs runs the pair loop, as for split_real.
template <class Pairs = FormPairs>
inline void fold_real(int32_t *z, int down, int up, int32_t x0, int32_t xh, int n) {
    const int h = n / 2;
    {
        // The Nyquist word reaches only Z[0]. Callers may hand it over far
        // beyond the other bins (it takes no part in their block scaling);
        // up to 2^27 it is carried exactly (Z[0] and the first stage's sums
        // stay inside 32 bits), beyond that it saturates there instead of
        // wrapping into noise.
        constexpr int32_t kNyqMax = (int32_t{1} << 27) - 1;
        xh = xh > kNyqMax ? kNyqMax : (xh < -kNyqMax ? -kNyqMax : xh);
        z[0] = shl_w(add_w(x0, xh), kGuard - 1);
        z[1] = shl_w(sub_w(x0, xh), kGuard - 1);
    }
    // Pairs (k, n/2 - k), k = 1 .. n/4 - 1, with W_n^k = W_512^(k tw).
    int32_t *zk = z + 2, *zj = z + n - 2;
    if (n == 512) {
        Pairs::template fold<1>(zk, zj, kFftCosQ30 + 1, kFftCosQ30 + 127, down > 0 ? down : up, down > 0);
    } else {
        Pairs::template fold<2>(zk, zj, kFftCosQ30 + 2, kFftCosQ30 + 126, down > 0 ? down : up, down > 0);
    }
    {
        // k = n/4 pairs with itself: Z[n/4] = conj X[n/4].
        const int32_t xr = asr(z[h], down), xi = asr(z[h + 1], down);
        z[h] = shl_w(xr, kGuard + up);
        z[h + 1] = neg_w(shl_w(xi, kGuard + up));
    }
}

}  // namespace

}  // namespace aurvox::fft

namespace aurvox::portable {

// The real transforms of platform/fft_real.h in the portable form.
void fft_forward_real_frame(const int16_t *frame, int shift, int32_t *spectrum, int n, int out_shift);
void fft_inverse_real_inplace(int32_t *buf, int in_shift, int out_shift, int n);

}  // namespace aurvox::portable

#include AURVOX_FORM_HEADER(fft, AURVOX_FORM_FFT_REAL)
namespace aurvox::form {
using AURVOX_FORM_NAMESPACE(AURVOX_FORM_FFT_REAL)::fft_forward_real_frame,
    AURVOX_FORM_NAMESPACE(AURVOX_FORM_FFT_REAL)::fft_inverse_real_inplace;
}  // namespace aurvox::form
