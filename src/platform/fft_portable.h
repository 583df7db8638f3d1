// The platform FFT's steps (src/platform/fft.cpp), portable form: the first
// stage read from a real frame, the radix-4 stages of M = 2 .. 128, the
// whole rounded inverse of a real signal's folded spectrum, the bit
// reversal, and the split and fold of real signals' spectra. Each is a loop over the kernels of platform/fft_kernels.h, whose
// own form the architecture's map chooses (the ARMv5E and SSE2 kernels); the
// transform calls them as form::<step>. Where the map names the NEON forms
// (src/arch/arm/map.h), form::<step> is arm::<step>, bound by the loader to
// neon::<step> where the CPU has NEON and to this form elsewhere
// (src/arch/arm/fft_neon.h).
//
// Layout (see fft.cpp): complex values as (re, im) words in units of 2^-4,
// in bit-reversed order before the stages; a stage of M-point sub-transforms
// works on blocks of 4M values (8M words), slot q of butterfly k at word
// 2k + 2Mq of its block, w at the stage's twiddle row of k = 1
// (kFftStageTwiddleQ30 + stage_twiddle_row(M), six words a k).
#pragma once

#include <cstdint>
#include <type_traits>

#include "arch/map.h"
#include "platform/fft_kernels.h"
#include "platform/fft_twiddle.h"

namespace aurvox::fft {

constexpr int bit_reverse_index(int v, int bits) {
    int r = 0;
    for (int b = 0; b < bits; ++b) r |= ((v >> b) & 1) << (bits - 1 - b);
    return r;
}

// The real frame's first stage: byte offsets 4 p_i of butterfly i's first
// complex value in the frame (p_i the bit reversal of i over 6 bits, for the
// 64 butterflies of either length), then an end mark with bit 15 set.
struct FrameOffsets {
    uint16_t b[65];
};
constexpr FrameOffsets make_frame_offsets() {
    FrameOffsets f{};
    for (int i = 0; i < 64; ++i) f.b[i] = static_cast<uint16_t>(4 * bit_reverse_index(i, 6));
    f.b[64] = 0x8000;
    return f;
}
inline constexpr FrameOffsets kFrameOffsets = make_frame_offsets();

// In-place bit reversal of 128 or 256 complex values: the pairs (a, b),
// a < b = reverse(a), as word offsets 2a, 2b.
struct Swaps {
    uint16_t w[2 * 120];
    int count;
};
constexpr Swaps make_swaps(int n) {
    Swaps s{};
    const int bits = n == 256 ? 8 : 7;
    for (int a = 0; a < n; ++a) {
        const int b = bit_reverse_index(a, bits);
        if (a < b) {
            s.w[2 * s.count] = static_cast<uint16_t>(2 * a);
            s.w[2 * s.count + 1] = static_cast<uint16_t>(2 * b);
            ++s.count;
        }
    }
    return s;
}
inline constexpr Swaps kSwaps128 = make_swaps(128);
inline constexpr Swaps kSwaps256 = make_swaps(256);
static_assert(kSwaps256.count == 120 && kSwaps128.count == 56);  // even, as swap_pairs wants

// Calls f(std::integral_constant<int, M>{}) for a stage's sub-transform size
// m (2 .. 128, a power of two; any other value is taken as 128), so that
// every form's stage loop is compiled once per size, with M a constant.
template <class F>
__attribute__((always_inline)) inline void with_stage_size(int m, F &&f) {
    switch (m) {
    case 2: f(std::integral_constant<int, 2>{}); break;
    case 4: f(std::integral_constant<int, 4>{}); break;
    case 8: f(std::integral_constant<int, 8>{}); break;
    case 16: f(std::integral_constant<int, 16>{}); break;
    case 32: f(std::integral_constant<int, 32>{}); break;
    case 64: f(std::integral_constant<int, 64>{}); break;
    default: f(std::integral_constant<int, 128>{}); break;
    }
}

}  // namespace aurvox::fft

namespace aurvox::portable {

// The transform calls the stage steps with a constant M: inlined there, the
// choice of M folds away (the armel and x86-64 builds run these).
#define AURVOX_FFT_STEP_INLINE __attribute__((always_inline)) inline

// The forward transform's first stage on a real frame of n = 512 (radix 4
// over its 256 complex values) or 256 samples (radix 2 over 128), read as
// z_t = frame[2t] + j frame[2t + 1] in bit-reversed order, into out (n words)
// in natural order, every word times 2^e (wrapping).
inline void frame_first_stage(const int16_t *frame, int32_t *out, int n, int e) {
    if (n == 512) {
        fft::first_radix4_frame<4 * 64>(frame, fft::kFrameOffsets.b, out, e);
    } else {
        fft::first_radix2_frame<4 * 64>(frame, fft::kFrameOffsets.b, out, e);
    }
}

namespace fft_detail {
template <bool Inverse, int M>
inline void stage_of(int32_t *x, int n, const int32_t *w) {
    int32_t *const end = x + 2 * n;
    for (int32_t *blk = x; blk < end; blk += 8 * M) {
        fft::bfly4_plain<Inverse>(blk, 2 * M);
        fft::bfly4_tw_run<Inverse, M>(blk + 2, w);
    }
}
template <bool Inverse>
AURVOX_FFT_STEP_INLINE void stage(int32_t *x, int n, int m, const int32_t *w) {
    fft::with_stage_size(m, [&](auto size) { stage_of<Inverse, decltype(size)::value>(x, n, w); });
}
}  // namespace fft_detail

// One radix-4 stage of M-point sub-transforms (m = 2 .. 128, a power of two)
// in place on n complex values at x: every block's plain butterfly (k = 0)
// and its twiddled ones (k = 1 .. m - 1).
AURVOX_FFT_STEP_INLINE void stage_fwd(int32_t *x, int n, int m, const int32_t *w) { fft_detail::stage<false>(x, n, m, w); }
AURVOX_FFT_STEP_INLINE void stage_inv(int32_t *x, int n, int m, const int32_t *w) { fft_detail::stage<true>(x, n, m, w); }

// The last stage of an inverse transform of 4m values (one block, m = 32 or
// 64), every word then (v + 8) >> sh (wrapping add, floor shift, 4 <= sh <=
// 31): rounded from units of 2^-4 and shifted as it is stored.
AURVOX_FFT_STEP_INLINE void last_stage_round(int32_t *x, int m, const int32_t *w, int sh) {
    fft::bfly4_plain<true>(x, 2 * m);
    for (int d = 0; d < 4; ++d) {
        x[2 * m * d] = fft::add_wrap(x[2 * m * d], 8) >> sh;
        x[2 * m * d + 1] = fft::add_wrap(x[2 * m * d + 1], 8) >> sh;
    }
    if (m == 64) {
        fft::bfly4_tw_run_round<64>(x + 2, w, sh);
    } else {
        fft::bfly4_tw_run_round<32>(x + 2, w, sh);
    }
}

// The bit reversal of n = 128 or 256 complex values in place.
inline void bit_reverse(int32_t *x, int n) {
    const fft::Swaps &s = n == 256 ? fft::kSwaps256 : fft::kSwaps128;
    fft::swap_pairs(x, s.w, s.w + 2 * s.count);
}

// The whole inverse transform of n = 256 or 128 complex values in place, in
// natural order on entry and units of 2^-4: the bit reversal, the first
// stage (radix 4 in place, or the radix-2 stage), the middle stages and the
// last, rounded as last_stage_round says.
AURVOX_FFT_STEP_INLINE void inverse_rounded(int32_t *x, int n, int sh) {
    bit_reverse(x, n);
    if (n == 256) {
        fft::bfly4_plain_stage1<true>(x, x + 2 * n);
        stage_inv(x, n, 4, kFftStageTwiddleQ30 + stage_twiddle_row(4));
        stage_inv(x, n, 16, kFftStageTwiddleQ30 + stage_twiddle_row(16));
        last_stage_round(x, 64, kFftStageTwiddleQ30 + stage_twiddle_row(64), sh);
    } else {
        fft::radix2_halve(x, x + 2 * n);
        stage_inv(x, n, 2, kFftStageTwiddleQ30 + stage_twiddle_row(2));
        stage_inv(x, n, 8, kFftStageTwiddleQ30 + stage_twiddle_row(8));
        last_stage_round(x, 32, kFftStageTwiddleQ30 + stage_twiddle_row(32), sh);
    }
}

// split_pairs<tw> and fold_pairs<tw, down != 0> of platform/fft_kernels.h
// (tw = 1 for n = 512, 2 for n = 256): the pairs of bins k, n/2 - k of the
// split of a real signal's half-size spectrum, and of the fold back before
// the inverse (sh the shift down where down, up otherwise); at least one
// pair (pk < pj), as for the kernels.
inline void split_pairs(int32_t *pk, int32_t *pj, const int32_t *cp, const int32_t *sp, int out_shift, int tw) {
    if (tw == 1) {
        fft::split_pairs<1>(pk, pj, cp, sp, out_shift);
    } else {
        fft::split_pairs<2>(pk, pj, cp, sp, out_shift);
    }
}
inline void fold_pairs(int32_t *zk, int32_t *zj, const int32_t *cp, const int32_t *sp, int sh, int tw, int down) {
    if (tw == 1) {
        if (down) {
            fft::fold_pairs<1, true>(zk, zj, cp, sp, sh);
        } else {
            fft::fold_pairs<1, false>(zk, zj, cp, sp, sh);
        }
    } else {
        if (down) {
            fft::fold_pairs<2, true>(zk, zj, cp, sp, sh);
        } else {
            fft::fold_pairs<2, false>(zk, zj, cp, sp, sh);
        }
    }
}

#undef AURVOX_FFT_STEP_INLINE

}  // namespace aurvox::portable

#include AURVOX_FORM_HEADER(fft, AURVOX_FORM_FFT_STEPS)

namespace aurvox::form {
namespace fft_steps = AURVOX_FORM_NAMESPACE(AURVOX_FORM_FFT_STEPS);
using fft_steps::frame_first_stage, fft_steps::stage_fwd, fft_steps::stage_inv, fft_steps::inverse_rounded,
      fft_steps::bit_reverse, fft_steps::split_pairs, fft_steps::fold_pairs;
}  // namespace aurvox::form
