// The twiddle rotation of the platform FFT's radix-4 butterflies, portable.
//
// rotate<Inverse>(xr, xi, c, s) = x * (c - j s) / 4 forward, x * (c + j s) / 4
// inverse, for a Q30 twiddle (c, s): each part is the high word of a 64-bit
// sum of two products, floor((xr c + xi s) / 2^32) and so on. |x| < 2^31 and
// |c|, |s| <= 2^30 keep the sums inside 64 bits; the negated part wraps at
// -2^31 (defined), as the target's two's-complement negation does.
#pragma once

#include <cstdint>

namespace aurvox::fft {

struct Rotated {
    int32_t re, im;
};

constexpr int32_t mul_hi2(int32_t a, int32_t b, int32_t c, int32_t d) {
    return static_cast<int32_t>((int64_t{a} * b + int64_t{c} * d) >> 32);
}

constexpr int32_t neg_wrap(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }

template <bool Inverse>
constexpr Rotated rotate_portable(int32_t xr, int32_t xi, int32_t c, int32_t s) {
    if (Inverse) return {mul_hi2(xr, c, neg_wrap(xi), s), mul_hi2(xi, c, xr, s)};
    return {mul_hi2(xr, c, xi, s), mul_hi2(xi, c, neg_wrap(xr), s)};
}

}  // namespace aurvox::fft

#if defined(__arm__) && !defined(__thumb__) && !defined(AURVOX_PORTABLE_FFT)
#include "platform/fft_rotate_arm.h"
#else
namespace aurvox::fft {
template <bool Inverse>
inline Rotated rotate(int32_t xr, int32_t xi, int32_t c, int32_t s) {
    return rotate_portable<Inverse>(xr, xi, c, s);
}
}  // namespace aurvox::fft
#endif
