// x86-64 (SSE2) form of the high-pass filter's sample loop: the same bits as
// portable::hpf_run (dsp/hpf_portable.h), which stays the reference.
// Included by hpf_portable.h only, where SSE2 registers are on (not under
// -mgeneral-regs-only, the build gate against floating point).
//
// The filter is recursive, y[n-1] -> y[n], and the portable loop is long
// enough per sample that its instructions, not the recursion, set its speed.
// Here the work is split in three streams over blocks of samples; the two
// beside the recursion run a little ahead of it and a little behind it, so
// that they fill the issue slots it leaves idle:
//   - b . x modulo 2^32, four samples at a time: PMADDWD of the pairs
//     (x[n-2], x[n-1]) with (b2, b1), plus b0 x[n] (the 16 x 16 products
//     are exact, the sums wrap as the portable ones do);
//   - the recursion, scalar, over the same block, leaving the 32-bit
//     internal values there. (b . x) 2^16 + 2^11 + a2 y[n-2] is formed
//     beside it, and y = (a1 y[n-1] + that) >> 12 is the portable form's sum
//     in one 64-bit shift (the 2^16 multiple is a whole multiple of 2^12;
//     |sum| < 2^49). The sum is kept as the 64-bit value it is and wrapped to
//     32 bits only in the (rare) case that it leaves the 32-bit range: a
//     branch that is not taken costs the recursion nothing, where a sign
//     extension would cost it a step. Both give the wrapped value the next
//     products take;
//   - the output, shl_sat(y, 1) rounded half up to 16 bits and saturated, is
//     the clamp of (y + 2^14) >> 15 (for 2y beyond 32 bits both give the same
//     limit), taken eight at a time as ((y >> 14) + 1) >> 1 (no lane
//     overflows) and the signed saturating pack.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "math/fixed_point.h"

namespace aurvox::sse2 {

// The internal values are kept as 64-bit values across the recursion (always
// within the 32-bit range where they are stored).
inline void hpf_run(const int16_t *in, int16_t *out, uint32_t count, int32_t b0, int32_t b1, int32_t b2, int32_t a1,
                    int32_t a2, HpfMemories *m) {
    constexpr uint32_t kBlock = 160;
    int32_t x1 = m->x1, x2 = m->x2;
    int64_t y1 = m->y1, y2 = m->y2;
    const int64_t a1w = a1, a2w = a2;
    int32_t ys[kBlock];
    const __m128i b21 = _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(b1) << 16) | (b2 & 0xffff)));
    const __m128i b00 = _mm_set1_epi32(b0 & 0xffff), one = _mm_set1_epi32(1);
    for (uint32_t start = 0; start < count; start += kBlock) {
        const uint32_t len = count - start < kBlock ? count - start : kBlock;
        const int16_t *x = in + start;
        int16_t *o = out + start;
        // b . x of sample i: the first two reach back into the memories.
        auto bx_one = [&](uint32_t i) {
            const int32_t xm1 = i == 0 ? x1 : x[i - 1], xm2 = i == 0 ? x2 : (i == 1 ? x1 : x[i - 2]);
            ys[i] = add_w(add_w(mul_w(b0, x[i]), mul_w(b1, xm1)), mul_w(b2, xm2));
        };
        auto bx_four = [&](uint32_t i) {  // i >= 2
            const __m128i older = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(x + i - 2));
            const __m128i old = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(x + i - 1));
            const __m128i now = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(x + i));
            const __m128i past = _mm_madd_epi16(_mm_unpacklo_epi16(older, old), b21);
            const __m128i cur = _mm_madd_epi16(_mm_unpacklo_epi16(now, _mm_setzero_si128()), b00);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(ys + i), _mm_add_epi32(past, cur));
        };
        auto out_eight = [&](uint32_t i) {
            const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ys + i));
            const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ys + i + 4));
            const __m128i r0 = _mm_srai_epi32(_mm_add_epi32(_mm_srai_epi32(v0, 14), one), 1);
            const __m128i r1 = _mm_srai_epi32(_mm_add_epi32(_mm_srai_epi32(v1, 14), one), 1);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o + i), _mm_packs_epi32(r0, r1));
        };
        // Eight samples of the recursion a pass; beside them, b . x of the
        // next ones and the output of the previous eight (all independent of
        // the recursion in flight, so they fill its idle issue slots).
        uint32_t p = 0, r = 0, q = 0;  // next b . x, next recursion step, next output
        for (; p < len && p < 2; ++p) bx_one(p);
        while (r < len) {
            const uint32_t want = r + 16 < len ? r + 16 : len;
            while (p < want) {
                if (p + 4 <= len) {
                    bx_four(p);
                    p += 4;
                } else {
                    for (; p < len; ++p) bx_one(p);
                }
            }
            const uint32_t stop = r + 8 < len ? r + 8 : len;
            for (; r < stop; ++r) {
                const int64_t k = int64_t{ys[r]} * 65536 + 2048 + a2w * y2;
                int64_t y0 = (a1w * y1 + k) >> 12;
                if (__builtin_expect(static_cast<uint64_t>(y0 + 0x80000000LL) > 0xffffffffULL, 0)) {
                    y0 = static_cast<int32_t>(y0);
                    asm volatile("" : "+r"(y0));  // keeps the branch: a conditional move would join the recursion
                }
                ys[r] = static_cast<int32_t>(y0);
                y2 = y1;
                y1 = y0;
            }
            if (q + 16 <= r) {
                out_eight(q);
                q += 8;
            }
        }
        for (; q + 8 <= len; q += 8) out_eight(q);
        for (; q < len; ++q) o[q] = round_hi(add_sat(ys[q], ys[q]));
        x2 = len >= 2 ? x[len - 2] : x1;
        x1 = x[len - 1];
    }
    m->x1 = x1;
    m->x2 = x2;
    m->y1 = static_cast<int32_t>(y1);
    m->y2 = static_cast<int32_t>(y2);
}

}  // namespace aurvox::sse2
