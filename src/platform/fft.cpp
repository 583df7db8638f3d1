// Platform FFT: complex fixed-point transforms of 256 and 512 points.
//
// Radix-4 decimation in time on data in bit-reversed order (so that one
// in-place permutation, a set of swaps, serves every length): the four
// sub-transforms of a radix-4 stage sit at offsets 0, 2m, m, 3m of their block
// (the base-4 digit of the bit-reversed index has its two bits swapped), the
// outputs go to 0, m, 2m, 3m in natural order. 4^k points run k radix-4
// stages; 2 * 4^k points run one radix-2 stage first. Each radix-4 stage
// divides by 4 and the radix-2 stage by 2, so the whole transform scales by
// 1/n and no stage grows the data.
//
// Real signals take half the work. A forward input whose imaginary parts are
// all zero is transformed as n/2 complex points (even samples real, odd
// samples imaginary) and split into the n-point spectrum; an inverse input
// that is conjugate-symmetric apart from the imaginary words of bins 0 and
// n/2 (the spectrum of a real signal) is folded into n/2 points, transformed
// and unpacked into real samples; those two imaginary words, which only feed
// the imaginary parts of the result, are added there exactly. Which path runs
// is decided by the input alone, so the output is still a fixed function of
// the input on every platform.
//
// Precision: between the stages the data carry kGuard extra bits (units of
// 2^-kGuard). The first stage adds the raw inputs exactly; a twiddled value
// is the high word of a 64-bit sum of two products with Q30 twiddles
// (kFftStageTwiddleQ30, and kFftCosQ30 for the split and fold), which is the
// rotated value divided by 4 (floor), and the untwiddled one is shifted right
// by 2 (floor), so a radix-4 stage costs no rounding instructions. Each
// result word is rounded half up once, at the end. Against the exact DFT/n
// the error stays below 0.85 LSB (rms 0.33 LSB). Everything is integer
// arithmetic: the results are the same on every platform. In-contract data
// (below 2^(31 - log2 n)) keep every sum inside 32 bits; sums wrap and words
// are stored with wrap-around (both defined), so inputs outside the contract
// cannot cause undefined behaviour.
//
// The steps (the first stage from a real frame, the radix-4 stages and the
// rounded last stage, the inverse's first stage, the bit reversal, the split
// and fold) are called as form::<step> (platform/fft_portable.h, whose forms
// the architecture's map chooses: NEON in src/arch/arm/fft_neon.cpp); the
// inner loops they run on (butterflies, exchanges, pair loops, peak scans)
// are in platform/fft_kernels.h, with their ARMv5E forms in
// src/arch/arm/fft_kernels_armv5e.h. The real transforms are
// portable::fft_forward_real_frame / portable::fft_inverse_real_inplace
// here; the entries of platform/fft_real.h call form::, the whole
// transform the map binds
// (platform/fft_real_portable.h: AVX2 in src/arch/x86/fft_avx2.cpp).

#include "aurvox_agc_dsp.h"
#include "math/fixed_point.h"
#include "platform/fft_real.h"
#include "platform/fft_kernels.h"
#include "platform/fft_portable.h"
#include "platform/fft_real_portable.h"
#include "platform/fft_twiddle.h"

namespace {

using namespace aurvox;

using fft::kGuard;
using fft::round_guard;
using fft::split_real;
using fft::fold_real;

constexpr bool has_radix2(int n) { return n == 128 || n == 512; }  // 2 * 4^k
constexpr int log2_of(int n) { return n == 128 ? 7 : (n == 256 ? 8 : 9); }

constexpr int bit_reverse(int v, int bits) { return fft::bit_reverse_index(v, bits); }

// First-stage sources: butterfly (or pair) i of an n-point transform reads
// the inputs p, p + n/4, p + n/2, p + 3n/4 (radix 4) or p, p + n/2 (radix 2)
// with p = the bit reversal of i over the remaining bits.
struct FirstStage {
    uint16_t p[256];
};
constexpr FirstStage make_first(int n) {
    FirstStage f{};
    const int groups = has_radix2(n) ? n / 2 : n / 4;
    const int bits = has_radix2(n) ? log2_of(n) - 1 : log2_of(n) - 2;
    for (int i = 0; i < groups; ++i) f.p[i] = static_cast<uint16_t>(bit_reverse(i, bits));
    return f;
}
constexpr FirstStage kFirst128 = make_first(128);
constexpr FirstStage kFirst256 = make_first(256);
constexpr FirstStage kFirst512 = make_first(512);

// In-place bit reversal of 128 or 256 complex values.
void bit_reverse_in_place(int32_t *x, int n) { form::bit_reverse(x, n); }

// The four outputs of a radix-4 butterfly from s02 = a0 + a2, d02 = a0 - a2,
// s13 = a1 + a3, d13 = a1 - a3 (a_q already rotated); y_d at p[d m].
template <bool Inverse>
inline void bfly4_out(int32_t *p0, int m2, int32_t s02r, int32_t s02i, int32_t d02r, int32_t d02i,
                      int32_t s13r, int32_t s13i, int32_t d13r, int32_t d13i) {
    int32_t *p1 = p0 + m2;
    int32_t *p2 = p1 + m2;
    int32_t *p3 = p2 + m2;
    p0[0] = add_w(s02r, s13r);
    p0[1] = add_w(s02i, s13i);
    p2[0] = sub_w(s02r, s13r);
    p2[1] = sub_w(s02i, s13i);
    // y1 = d02 - j d13 forward, d02 + j d13 inverse; y3 the other sign.
    if (Inverse) {
        p1[0] = sub_w(d02r, d13i);
        p1[1] = add_w(d02i, d13r);
        p3[0] = add_w(d02r, d13i);
        p3[1] = sub_w(d02i, d13r);
    } else {
        p1[0] = add_w(d02r, d13i);
        p1[1] = sub_w(d02i, d13r);
        p3[0] = sub_w(d02r, d13i);
        p3[1] = add_w(d02i, d13r);
    }
}

// Radix-4 stages in place on n values in units of 2^-kGuard, from
// sub-transforms of length M up to (not including) stop (n for the whole
// transform). Stage M's twiddles are its rows of the stage table.
template <bool Inverse, int M>
void radix4_stages_from(int32_t *x, int n, int stop) {
    if constexpr (M <= 128) {
        if (M >= stop) return;
        [[maybe_unused]] int32_t *const end = x + 2 * n;
        if constexpr (M == 1) {
            fft::bfly4_plain_stage1<Inverse>(x, end);
        } else {
            const int32_t *w = kFftStageTwiddleQ30 + stage_twiddle_row(M);
            if constexpr (Inverse) {
                form::stage_inv(x, n, M, w);
            } else {
                form::stage_fwd(x, n, M, w);
            }
        }
        radix4_stages_from<Inverse, 4 * M>(x, n, stop);
    }
}

template <bool Inverse>
void radix4_stages(int32_t *x, int n, int m) {
    if (m == 1) {
        radix4_stages_from<Inverse, 1>(x, n, n);
    } else if (m == 2) {
        radix4_stages_from<Inverse, 2>(x, n, n);
    } else {
        radix4_stages_from<Inverse, 4>(x, n, n);
    }
}

// First stage, out of place: reads inputs through src(t, re, im) in
// bit-reversed order, each to be taken times 2^pre, and writes out in units
// of 2^-kGuard, exactly (the scaling 1/4 or 1/2 of the stage is taken from
// the guard bits; the sums are shifted once, which is the same modulo 2^32
// as shifting each input). Then the remaining stages.
template <bool Inverse, class Src>
void transform_from(const Src &src, int pre, int32_t *out, int n) {
    const FirstStage &f = n == 512 ? kFirst512 : (n == 256 ? kFirst256 : kFirst128);
    if (has_radix2(n)) {
        const int e = kGuard - 1 + pre, h = n / 2;
        for (int i = 0; i < h; ++i) {
            const int p = f.p[i];
            int32_t ar, ai, br, bi;
            src(p, ar, ai);
            src(p + h, br, bi);
            int32_t *o = out + 4 * i;
            o[0] = shl_w(add_w(ar, br), e);
            o[1] = shl_w(add_w(ai, bi), e);
            o[2] = shl_w(sub_w(ar, br), e);
            o[3] = shl_w(sub_w(ai, bi), e);
        }
        radix4_stages<Inverse>(out, n, 2);
    } else {
        const int e = kGuard - 2 + pre, q = n / 4;
        for (int i = 0; i < q; ++i) {
            const int p = f.p[i];
            int32_t a0r, a0i, a1r, a1i, a2r, a2i, a3r, a3i;
            src(p, a0r, a0i);
            src(p + q, a1r, a1i);
            src(p + 2 * q, a2r, a2i);
            src(p + 3 * q, a3r, a3i);
            const int32_t s02r = add_w(a0r, a2r), s02i = add_w(a0i, a2i);
            const int32_t d02r = sub_w(a0r, a2r), d02i = sub_w(a0i, a2i);
            const int32_t s13r = add_w(a1r, a3r), s13i = add_w(a1i, a3i);
            const int32_t d13r = sub_w(a1r, a3r), d13i = sub_w(a1i, a3i);
            bfly4_out<Inverse>(out + 8 * i, 2, shl_w(s02r, e), shl_w(s02i, e), shl_w(d02r, e), shl_w(d02i, e),
                               shl_w(s13r, e), shl_w(s13i, e), shl_w(d13r, e), shl_w(d13i, e));
        }
        radix4_stages<Inverse>(out, n, 4);
    }
}

// The whole transform in place on data already in bit-reversed order and in
// units of 2^-kGuard (128 or 256 values).
template <bool Inverse>
void transform_in_place(int32_t *x, int n) {
    if (has_radix2(n)) {
        fft::radix2_halve(x, x + 2 * n);
        radix4_stages<Inverse>(x, n, 2);
    } else {
        radix4_stages<Inverse>(x, n, 1);
    }
}

// ---- The routines on complex arrays -------------------------------------

bool imaginary_all_zero(const int32_t *in, int n) {
    int32_t any = 0;
    for (int i = 0; i < n; ++i) any |= in[2 * i + 1];
    return any == 0;
}

// X[n - k] = conj X[k] for k = 1 .. n/2 - 1, exactly (the negation read in
// 64 bits, so -2^31 has no partner).
bool conjugate_symmetric(const int32_t *in, int n) {
    for (int k = 1; k < n / 2; ++k) {
        if (in[2 * (n - k)] != in[2 * k] || static_cast<int64_t>(in[2 * (n - k) + 1]) != -int64_t{in[2 * k + 1]}) {
            return false;
        }
    }
    return true;
}

void forward_real(const int32_t *in, int32_t *out, int n) {
    const int h = n / 2;
    transform_from<false>(
        [in](int t, int32_t &re, int32_t &im) {
            re = in[4 * t];
            im = in[4 * t + 2];
        },
        0, out, h);
    split_real(out, n, 0);
    for (int k = 1; k < h; ++k) {
        out[2 * (n - k)] = out[2 * k];
        out[2 * (n - k) + 1] = neg_w(out[2 * k + 1]);
    }
}

void inverse_real(const int32_t *in, int32_t *out, int n) {
    const int h = n / 2;
    for (int w = 0; w < n; ++w) out[w] = in[w];
    fold_real(out, 0, 0, in[0], in[n], n);
    bit_reverse_in_place(out, h);
    transform_in_place<true>(out, h);
    // The imaginary words of bins 0 and n/2 add (d + (-1)^m e) / n to the
    // imaginary part of result m, rounded half up.
    const int64_t d = in[1], e = in[n + 1];
    const int l = log2_of(n);
    const int32_t im_even = static_cast<int32_t>((d + e + (int64_t{1} << (l - 1))) >> l);
    const int32_t im_odd = static_cast<int32_t>((d - e + (int64_t{1} << (l - 1))) >> l);
    // Unpack from the top down: word i moves to 2i, never over an unread one.
    for (int i = n - 1; i >= 0; --i) {
        out[2 * i] = round_guard(out[i]);
        out[2 * i + 1] = (i & 1) ? im_odd : im_even;
    }
}

template <bool Inverse>
void run(const int32_t *in, int32_t *out, int n) {
    if (!Inverse && imaginary_all_zero(in, n)) {
        forward_real(in, out, n);
    } else if (Inverse && conjugate_symmetric(in, n)) {
        inverse_real(in, out, n);
    } else {
        transform_from<Inverse>(
            [in](int t, int32_t &re, int32_t &im) {
                re = in[2 * t];
                im = in[2 * t + 1];
            },
            0, out, n);
        for (int w = 0; w < 2 * n; ++w) out[w] = round_guard(out[w]);
    }
}

}  // namespace

namespace aurvox {

void portable::fft_forward_real_frame(const int16_t *frame, int shift, int32_t *spectrum, int n, int out_shift) {
    // The first stage as transform_from does it on n/2 complex values: the
    // 1/4 (1/2) of the stage taken from the guard bits, exactly.
    if (n == 512) {
        form::frame_first_stage(frame, spectrum, n, kGuard - 2 + shift);
        radix4_stages<false>(spectrum, 256, 4);
    } else {
        form::frame_first_stage(frame, spectrum, n, kGuard - 1 + shift);
        radix4_stages<false>(spectrum, 128, 2);
    }
    split_real(spectrum, n, out_shift);
}

void portable::fft_inverse_real_inplace(int32_t *buf, int in_shift, int out_shift, int n) {
    const int h = n / 2;
    if (in_shift >= 0) {
        fold_real(buf, 0, in_shift, shl_w(buf[0], in_shift), shl_sat(buf[n], in_shift), n);
    } else {
        const int down = -in_shift;
        fold_real(buf, down, 0, asr(buf[0], down), asr(buf[n], down), n);
    }
    if (out_shift >= 0) {
        // Rounding to whole units then >> out_shift is one floor shift of
        // the value + 2^(kGuard-1); shifts of 31 and more give the sign. The
        // last stage does it as it stores.
        static_assert(kGuard == 4, "the rounding kernels round from units of 2^-4");
        const int sh = kGuard + out_shift < 31 ? kGuard + out_shift : 31;
        form::inverse_rounded(buf, h, sh);
    } else {
        bit_reverse_in_place(buf, h);
        transform_in_place<true>(buf, h);
        for (int i = 0; i < n; ++i) buf[i] = shl_sat(round_guard(buf[i]), -out_shift);
    }
}

}  // namespace aurvox

// Each routine has its own length (E: 256, O: 512); the n argument is part of
// the platform signature and is not needed, and every call succeeds.
namespace {
template <bool Inverse, int N>
int32_t transform_entry(int32_t *in, int32_t *out) {
    run<Inverse>(in, out, N);
    return 0;
}
}  // namespace

extern "C" {

int32_t VRT_FFT_4EFQ30(int32_t *in, int32_t *out, int32_t, int32_t) { return transform_entry<false, 256>(in, out); }
int32_t VRT_FFT_4OFQ30(int32_t *in, int32_t *out, int32_t, int32_t) { return transform_entry<false, 512>(in, out); }
int32_t VRT_FFT_4EIQ30(int32_t *in, int32_t *out, int32_t, int32_t) { return transform_entry<true, 256>(in, out); }
int32_t VRT_FFT_4OIQ30(int32_t *in, int32_t *out, int32_t, int32_t) { return transform_entry<true, 512>(in, out); }

}  // extern "C"
