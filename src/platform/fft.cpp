// Platform FFT: complex fixed-point transforms of 256 and 512 points.
//
// Decimation in time, out of place: the first stage reads the input in
// digit-reversed order and writes the output array, the later stages work in
// place there. 256 = 4^4 runs four radix-4 stages; 512 = 2 * 4^4 runs one
// radix-2 stage first, then four radix-4 stages. Each radix-4 stage divides by
// 4 and the radix-2 stage by 2, rounding half up, so the whole transform
// scales by 1/n and no stage can grow the data: inputs below 2^(31 - log2 n)
// stay far inside 32 bits.
//
// Precision: twiddles are Q30 (kFftCosQ30). Twiddled values keep kGuard
// extra bits in 64-bit words, so each output of a stage is rounded once; the
// error of the whole transform stays within about one LSB of the exact DFT/n.
// Everything is integer arithmetic: the results are the same on every
// platform. Words are stored back with wrap-around (defined), so even inputs
// outside the contract cannot cause undefined behaviour.

#include "aurvox_agc_dsp.h"
#include "platform/fft_twiddle.h"

namespace {

using aurvox::kFftCosQ30;

constexpr int kGuard = 4;          // extra bits of the twiddled values
constexpr int kTwiddleQ = 30;

struct Perm {
    uint16_t idx[512];
};

// Position of input k in the digit-reversed order of the stage radices
// (outermost stage first): 4,4,4,4 for 256 and 4,4,4,4,2 for 512.
constexpr Perm make_perm(int n) {
    Perm p{};
    const int radices = n == 512 ? 5 : 4;
    for (int k = 0; k < n; ++k) {
        int rem = k, size = n, pos = 0;
        for (int s = 0; s < radices; ++s) {
            const int r = s < 4 ? 4 : 2;
            size /= r;
            pos += (rem % r) * size;
            rem /= r;
        }
        p.idx[pos] = static_cast<uint16_t>(k);
    }
    return p;
}

constexpr Perm kPerm256 = make_perm(256);
constexpr Perm kPerm512 = make_perm(512);

inline int64_t round_shift(int64_t v, int k) { return (v + (int64_t{1} << (k - 1))) >> k; }

struct Cplx {
    int64_t re, im;
};

inline Cplx unit(const int32_t *v) { return {int64_t{v[0]} * (1 << kGuard), int64_t{v[1]} * (1 << kGuard)}; }

struct Twiddle {
    int64_t c, s;  // cos and sin of 2 pi j / 512, Q30
};

inline Twiddle twiddle_at(int j) { return {kFftCosQ30[j & 511], kFftCosQ30[(j - 128) & 511]}; }

// x * W^j with W = e^(-j 2 pi / 512) (forward) or its conjugate (inverse),
// in units of 2^-kGuard.
template <bool Inverse>
inline Cplx twiddle(const int32_t *v, const Twiddle &w) {
    const int64_t x = v[0], y = v[1];
    const int sh = kTwiddleQ - kGuard;
    if (Inverse) return {round_shift(x * w.c - y * w.s, sh), round_shift(y * w.c + x * w.s, sh)};
    return {round_shift(x * w.c + y * w.s, sh), round_shift(y * w.c - x * w.s, sh)};
}

// Four inputs (already twiddled, units 2^-kGuard) to four outputs, / 4 rounded.
template <bool Inverse>
inline void butterfly4(const Cplx a[4], int32_t *y0, int32_t *y1, int32_t *y2, int32_t *y3) {
    const int sh = kGuard + 2;
    const int64_t s02r = a[0].re + a[2].re, s02i = a[0].im + a[2].im;
    const int64_t d02r = a[0].re - a[2].re, d02i = a[0].im - a[2].im;
    const int64_t s13r = a[1].re + a[3].re, s13i = a[1].im + a[3].im;
    const int64_t d13r = a[1].re - a[3].re, d13i = a[1].im - a[3].im;
    // -j (a1 - a3) forward, +j (a1 - a3) inverse
    const int64_t rr = Inverse ? -d13i : d13i;
    const int64_t ri = Inverse ? d13r : -d13r;
    y0[0] = static_cast<int32_t>(round_shift(s02r + s13r, sh));
    y0[1] = static_cast<int32_t>(round_shift(s02i + s13i, sh));
    y1[0] = static_cast<int32_t>(round_shift(d02r + rr, sh));
    y1[1] = static_cast<int32_t>(round_shift(d02i + ri, sh));
    y2[0] = static_cast<int32_t>(round_shift(s02r - s13r, sh));
    y2[1] = static_cast<int32_t>(round_shift(s02i - s13i, sh));
    y3[0] = static_cast<int32_t>(round_shift(d02r - rr, sh));
    y3[1] = static_cast<int32_t>(round_shift(d02i - ri, sh));
}

template <bool Inverse>
void transform(const int32_t *in, int32_t *out, int n) {
    const uint16_t *perm = n == 512 ? kPerm512.idx : kPerm256.idx;
    int m;  // length of the sub-transforms already done
    if (n == 512) {
        // Radix-2 on digit-reversed pairs, / 2 rounded.
        for (int i = 0; i < n; i += 2) {
            const int32_t *a = in + 2 * perm[i];
            const int32_t *b = in + 2 * perm[i + 1];
            out[2 * i] = static_cast<int32_t>((int64_t{a[0]} + b[0] + 1) >> 1);
            out[2 * i + 1] = static_cast<int32_t>((int64_t{a[1]} + b[1] + 1) >> 1);
            out[2 * i + 2] = static_cast<int32_t>((int64_t{a[0]} - b[0] + 1) >> 1);
            out[2 * i + 3] = static_cast<int32_t>((int64_t{a[1]} - b[1] + 1) >> 1);
        }
        m = 2;
    } else {
        // Radix-4 on digit-reversed quads; every twiddle is 1.
        for (int i = 0; i < n; i += 4) {
            const Cplx a[4] = {unit(in + 2 * perm[i]), unit(in + 2 * perm[i + 1]), unit(in + 2 * perm[i + 2]),
                               unit(in + 2 * perm[i + 3])};
            int32_t *o = out + 2 * i;
            butterfly4<Inverse>(a, o, o + 2, o + 4, o + 6);
        }
        m = 4;
    }
    // Radix-4 stages in place: four sub-transforms of length m become one of
    // 4m. k runs outside the blocks so that each twiddle triple is looked up
    // once per stage; k = 0 needs no multiplication.
    int step = n == 512 ? 64 : 32;  // W_{4m}^k = W_512^(k * step): 512 / (4m) for the first m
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

}  // namespace

// Each routine has its own length (E: 256, O: 512); the n argument is part of
// the platform signature and is not needed.
extern "C" {

int32_t VRT_FFT_4EFQ30(int32_t *in, int32_t *out, int32_t /*n*/, int32_t /*flag*/) {
    transform<false>(in, out, 256);
    return 0;
}

int32_t VRT_FFT_4OFQ30(int32_t *in, int32_t *out, int32_t /*n*/, int32_t /*flag*/) {
    transform<false>(in, out, 512);
    return 0;
}

int32_t VRT_FFT_4EIQ30(int32_t *in, int32_t *out, int32_t /*n*/, int32_t /*flag*/) {
    transform<true>(in, out, 256);
    return 0;
}

int32_t VRT_FFT_4OIQ30(int32_t *in, int32_t *out, int32_t /*n*/, int32_t /*flag*/) {
    transform<true>(in, out, 512);
    return 0;
}

}  // extern "C"
