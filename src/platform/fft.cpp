// Platform FFT: complex fixed-point transforms of 256 and 512 points.
//
// Decimation in time, out of place: the first stage reads the input in
// digit-reversed order and writes the output array, the later stages work in
// place there. 4^k points run k radix-4 stages; 2 * 4^k points run one
// radix-2 stage first. Each radix-4 stage divides by 4 and the radix-2 stage
// by 2, rounding half up, so the whole transform scales by 1/n and no stage
// can grow the data: inputs below 2^(31 - log2 n) stay far inside 32 bits.
//
// Real signals take half the work. A forward input whose imaginary parts are
// all zero is transformed as n/2 complex points (even samples real, odd
// samples imaginary) and split into the n-point spectrum; an inverse input
// that is conjugate-symmetric (the spectrum of a real signal) is folded into
// n/2 points, transformed, and unpacked into real samples with zero
// imaginary parts. The results are those of the n-point transform within the
// same accuracy; which path runs is decided by the input alone, so the
// output is still a fixed function of the input on every platform.
//
// Precision: twiddles are Q30 (kFftCosQ30). Each twiddle product is formed
// in 64 bits and rounded to kGuard extra bits; the butterfly then sums in 32
// bits and rounds each output once, so the error of the whole transform stays
// within about one LSB of the exact DFT/n. Everything is integer arithmetic:
// the results are the same on every platform. Sums wrap and words are stored
// with wrap-around (both defined), so even inputs outside the contract cannot
// cause undefined behaviour.

#include "aurvox_agc_dsp.h"
#include "math/fixed_point.h"
#include "platform/fft_twiddle.h"

namespace {

using namespace aurvox;

constexpr int kGuard = 4;          // extra bits of the twiddled values
constexpr int kTwiddleQ = 30;

struct Perm {
    uint16_t idx[512];
};

constexpr bool has_radix2(int n) { return n == 128 || n == 512; }  // 2 * 4^k

// Position of input k in the digit-reversed order of the stage radices
// (outermost stage first): 4,4,4,2 for 128, 4,4,4,4 for 256, 4,4,4,4,2 for 512.
constexpr Perm make_perm(int n) {
    Perm p{};
    const int fours = n == 128 ? 3 : 4;
    const int radices = fours + (has_radix2(n) ? 1 : 0);
    for (int k = 0; k < n; ++k) {
        int rem = k, size = n, pos = 0;
        for (int s = 0; s < radices; ++s) {
            const int r = s < fours ? 4 : 2;
            size /= r;
            pos += (rem % r) * size;
            rem /= r;
        }
        p.idx[pos] = static_cast<uint16_t>(k);
    }
    return p;
}

constexpr Perm kPerm128 = make_perm(128);
constexpr Perm kPerm256 = make_perm(256);
constexpr Perm kPerm512 = make_perm(512);

inline int64_t round_shift(int64_t v, int k) { return (v + (int64_t{1} << (k - 1))) >> k; }

// A value in units of 2^-kGuard. In-contract data stay below 2^(31 - log2 n)
// in every stage, so four of them with the guard bits still fit 32 bits: the
// butterflies run in 32-bit arithmetic (one instruction an add on the
// target), wrapping (defined) for data outside the contract.
struct Cplx {
    int32_t re, im;
};

inline Cplx unit(const int32_t *v) { return {shl_w(v[0], kGuard), shl_w(v[1], kGuard)}; }

struct Twiddle {
    int64_t c, s;  // cos and sin of 2 pi j / 512, Q30
};

inline Twiddle twiddle_at(int j) { return {kFftCosQ30[j & 511], kFftCosQ30[(j - 128) & 511]}; }

// x * W^j with W = e^(-j 2 pi / 512) (forward) or its conjugate (inverse),
// in units of 2^-kGuard: a 64-bit sum of Q30 products, rounded once.
template <bool Inverse>
inline Cplx twiddle(const int32_t *v, const Twiddle &w) {
    const int64_t x = v[0], y = v[1];
    const int sh = kTwiddleQ - kGuard;
    if (Inverse) return {wrap32(round_shift(x * w.c - y * w.s, sh)), wrap32(round_shift(y * w.c + x * w.s, sh))};
    return {wrap32(round_shift(x * w.c + y * w.s, sh)), wrap32(round_shift(y * w.c - x * w.s, sh))};
}

// (v + 2^(k-1)) >> k in 32 bits.
inline int32_t round32(int32_t v, int k) { return add_w(v, int32_t{1} << (k - 1)) >> k; }

// Four inputs (already twiddled, units 2^-kGuard) to four outputs, / 4 rounded.
template <bool Inverse>
inline void butterfly4(const Cplx a[4], int32_t *y0, int32_t *y1, int32_t *y2, int32_t *y3) {
    const int sh = kGuard + 2;
    const int32_t s02r = add_w(a[0].re, a[2].re), s02i = add_w(a[0].im, a[2].im);
    const int32_t d02r = sub_w(a[0].re, a[2].re), d02i = sub_w(a[0].im, a[2].im);
    const int32_t s13r = add_w(a[1].re, a[3].re), s13i = add_w(a[1].im, a[3].im);
    const int32_t d13r = sub_w(a[1].re, a[3].re), d13i = sub_w(a[1].im, a[3].im);
    // -j (a1 - a3) forward, +j (a1 - a3) inverse
    const int32_t rr = Inverse ? neg_w(d13i) : d13i;
    const int32_t ri = Inverse ? d13r : neg_w(d13r);
    y0[0] = round32(add_w(s02r, s13r), sh);
    y0[1] = round32(add_w(s02i, s13i), sh);
    y1[0] = round32(add_w(d02r, rr), sh);
    y1[1] = round32(add_w(d02i, ri), sh);
    y2[0] = round32(sub_w(s02r, s13r), sh);
    y2[1] = round32(sub_w(s02i, s13i), sh);
    y3[0] = round32(sub_w(d02r, rr), sh);
    y3[1] = round32(sub_w(d02i, ri), sh);
}

// Input value p: real part in[stride p], imaginary part in[stride p + im].
struct Reader {
    const int32_t *in;
    int stride, im;
    int32_t re_at(int p) const { return in[stride * p]; }
    int32_t im_at(int p) const { return in[stride * p + im]; }
    Cplx unit(int p) const { return {shl_w(re_at(p), kGuard), shl_w(im_at(p), kGuard)}; }
};

template <bool Inverse>
void transform(const Reader &in, int32_t *out, int n) {
    const uint16_t *perm = n == 512 ? kPerm512.idx : (n == 256 ? kPerm256.idx : kPerm128.idx);
    int m;  // length of the sub-transforms already done
    if (has_radix2(n)) {
        // Radix-2 on digit-reversed pairs, / 2 rounded.
        for (int i = 0; i < n; i += 2) {
            const int64_t ar = in.re_at(perm[i]), ai = in.im_at(perm[i]);
            const int64_t br = in.re_at(perm[i + 1]), bi = in.im_at(perm[i + 1]);
            out[2 * i] = static_cast<int32_t>((ar + br + 1) >> 1);
            out[2 * i + 1] = static_cast<int32_t>((ai + bi + 1) >> 1);
            out[2 * i + 2] = static_cast<int32_t>((ar - br + 1) >> 1);
            out[2 * i + 3] = static_cast<int32_t>((ai - bi + 1) >> 1);
        }
        m = 2;
    } else {
        // Radix-4 on digit-reversed quads; every twiddle is 1.
        for (int i = 0; i < n; i += 4) {
            const Cplx a[4] = {in.unit(perm[i]), in.unit(perm[i + 1]), in.unit(perm[i + 2]), in.unit(perm[i + 3])};
            int32_t *o = out + 2 * i;
            butterfly4<Inverse>(a, o, o + 2, o + 4, o + 6);
        }
        m = 4;
    }
    // Radix-4 stages in place: four sub-transforms of length m become one of
    // 4m. k runs outside the blocks so that each twiddle triple is looked up
    // once per stage; k = 0 needs no multiplication.
    int step = m == 2 ? 64 : 32;  // W_{4m}^k = W_512^(k * step), step = 512 / (4m)
    for (; m < n; m *= 4, step >>= 2) {
        for (int base = 0; base < n; base += 4 * m) {
            int32_t *p0 = out + 2 * base;
            const Cplx a[4] = {unit(p0), unit(p0 + 2 * m), unit(p0 + 4 * m), unit(p0 + 6 * m)};
            butterfly4<Inverse>(a, p0, p0 + 2 * m, p0 + 4 * m, p0 + 6 * m);
        }
        for (int k = 1; k < m; ++k) {
            const Twiddle w1 = twiddle_at(k * step), w2 = twiddle_at(2 * k * step), w3 = twiddle_at(3 * k * step);
            for (int base = 0; base < n; base += 4 * m) {
                int32_t *p0 = out + 2 * (base + k);
                int32_t *p1 = p0 + 2 * m;
                int32_t *p2 = p1 + 2 * m;
                int32_t *p3 = p2 + 2 * m;
                const Cplx a[4] = {unit(p0), twiddle<Inverse>(p1, w1), twiddle<Inverse>(p2, w2),
                                   twiddle<Inverse>(p3, w3)};
                butterfly4<Inverse>(a, p0, p1, p2, p3);
            }
        }
    }
}

// Sums of three Q30 products for the split and fold steps, rounded: they wrap
// in 64 bits (only inputs far outside the contract come near the limit).
inline int32_t round3(int64_t a, int64_t b, int64_t c, int k) {
    const uint64_t v = static_cast<uint64_t>(a) + static_cast<uint64_t>(b) + static_cast<uint64_t>(c) + (uint64_t{1} << (k - 1));
    return static_cast<int32_t>(static_cast<int64_t>(v) >> k);
}

// Forward transform of n real samples (the real words of in; every
// imaginary word is zero) through n/2 complex points z[m] = x[2m] + j x[2m+1].
// Z = FFT_{n/2}(z) / (n/2) lands in the upper half of out, then each pair of
// bins (k, n/2 - k) is split in place into X[k] / n:
//   X[k] / n = (A - j W^k B) / 4,  A = Z[k] + conj Z[n/2 - k],  B = Z[k] - conj Z[n/2 - k],
// W = e^(-j 2 pi / n), with the upper bins X[n - k] = conj X[k].
void forward_real(const int32_t *in, int32_t *out, int n) {
    const int half = n >> 1;
    int32_t *z = out + n;  // complex values half .. n-1 of out
    transform<false>(Reader{in, 4, 2}, z, half);
    const int tw = n == 512 ? 1 : 2;  // W_n^k = W_512^(k * tw)
    constexpr int sh = kTwiddleQ + 2;
    const auto split = [&](int k, int64_t zr, int64_t zi, int64_t yr, int64_t yi, int32_t *x) {
        // A and B from Z[k] = (zr, zi) and Z[half - k] = (yr, yi).
        const int64_t ar = zr + yr, ai = zi - yi, br = zr - yr, bi = zi + yi;
        const Twiddle w = twiddle_at(k * tw);
        x[0] = round3(ar * (int64_t{1} << kTwiddleQ), w.c * bi, -(w.s * br), sh);
        x[1] = round3(ai * (int64_t{1} << kTwiddleQ), -(w.s * bi), -(w.c * br), sh);
    };
    for (int k = 0; k <= half / 2; ++k) {
        const int j = half - k;
        const int64_t zkr = z[2 * k], zki = z[2 * k + 1];
        const int jz = j == half ? 0 : j;  // Z[n/2] is Z[0]
        const int64_t zjr = z[2 * jz], zji = z[2 * jz + 1];
        int32_t xk[2], xj[2];
        split(k, zkr, zki, zjr, zji, xk);
        split(j, zjr, zji, zkr, zki, xj);
        out[2 * k] = xk[0];
        out[2 * k + 1] = xk[1];
        out[2 * j] = xj[0];
        out[2 * j + 1] = xj[1];
        if (k != 0) {
            out[2 * (n - k)] = xk[0];
            out[2 * (n - k) + 1] = static_cast<int32_t>(-int64_t{xk[1]});
        }
        if (j != half) {
            out[2 * (n - j)] = xj[0];
            out[2 * (n - j) + 1] = static_cast<int32_t>(-int64_t{xj[1]});
        }
    }
}

// Inverse of a conjugate-symmetric spectrum X (X[n-k] = conj X[k], real DC
// and Nyquist bins): folded into n/2 points
//   Z[k] = (P + j W^-k Q) / 2,  P = X[k] + conj X[n/2 - k],  Q = X[k] - conj X[n/2 - k],
// whose inverse transform z gives x[2m] = Re z[m], x[2m+1] = Im z[m].
void inverse_real(const int32_t *in, int32_t *out, int n) {
    const int half = n >> 1;
    int32_t folded[AGC_MAX_FFT_LEN];  // n/2 complex values
    const int tw = n == 512 ? 1 : 2;
    constexpr int sh = kTwiddleQ + 1;
    for (int k = 0; k < half; ++k) {
        const int j = half - k;
        const int64_t xr = in[2 * k], xi = in[2 * k + 1], yr = in[2 * j], yi = in[2 * j + 1];
        const int64_t pr = xr + yr, pi = xi - yi, qr = xr - yr, qi = xi + yi;
        const Twiddle w = twiddle_at(k * tw);
        folded[2 * k] = round3(pr * (int64_t{1} << kTwiddleQ), -(w.s * qr), -(w.c * qi), sh);
        folded[2 * k + 1] = round3(pi * (int64_t{1} << kTwiddleQ), -(w.s * qi), w.c * qr, sh);
    }
    transform<true>(Reader{folded, 2, 1}, out, half);
    // Unpack from the top down: value m moves to 2m and 2m + 1, never over an
    // unread one.
    for (int m = half - 1; m >= 0; --m) {
        const int32_t re = out[2 * m], im = out[2 * m + 1];
        out[4 * m] = re;
        out[4 * m + 1] = 0;
        out[4 * m + 2] = im;
        out[4 * m + 3] = 0;
    }
}

bool imaginary_all_zero(const int32_t *in, int n) {
    int32_t any = 0;
    for (int i = 0; i < n; ++i) any |= in[2 * i + 1];
    return any == 0;
}

bool conjugate_symmetric(const int32_t *in, int n) {
    if (in[1] != 0 || in[n + 1] != 0) return false;  // DC and Nyquist must be real
    for (int k = 1; k < n / 2; ++k) {
        if (in[2 * (n - k)] != in[2 * k] || static_cast<int64_t>(in[2 * (n - k) + 1]) != -int64_t{in[2 * k + 1]}) {
            return false;
        }
    }
    return true;
}

template <bool Inverse>
void run(const int32_t *in, int32_t *out, int n) {
    if (!Inverse && imaginary_all_zero(in, n)) {
        forward_real(in, out, n);
    } else if (Inverse && conjugate_symmetric(in, n)) {
        inverse_real(in, out, n);
    } else {
        transform<Inverse>(Reader{in, 2, 1}, out, n);
    }
}

}  // namespace

// Each routine has its own length (E: 256, O: 512); the n argument is part of
// the platform signature and is not needed.
extern "C" {

int32_t VRT_FFT_4EFQ30(int32_t *in, int32_t *out, int32_t /*n*/, int32_t /*flag*/) {
    run<false>(in, out, 256);
    return 0;
}

int32_t VRT_FFT_4OFQ30(int32_t *in, int32_t *out, int32_t /*n*/, int32_t /*flag*/) {
    run<false>(in, out, 512);
    return 0;
}

int32_t VRT_FFT_4EIQ30(int32_t *in, int32_t *out, int32_t /*n*/, int32_t /*flag*/) {
    run<true>(in, out, 256);
    return 0;
}

int32_t VRT_FFT_4OIQ30(int32_t *in, int32_t *out, int32_t /*n*/, int32_t /*flag*/) {
    run<true>(in, out, 512);
    return 0;
}

}  // extern "C"
