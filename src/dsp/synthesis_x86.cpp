// x86-64 forms of the synthesis loops (synthesis_x86.h): SSE2, the baseline
// of every x86-64 CPU, and AVX2, bound by the loader where the CPU has it.
//
// The products keep the portable forms' wrapping bits:
//   - the window's 32 x 16 product keeps its low 32 bits, which do not depend
//     on the operands' signs: SSE2 takes them from PMULUDQ's 64-bit lanes,
//     AVX2 has VPMULLD;
//   - the time gain keeps bits 10..41 of the signed 64-bit product. AVX2's
//     VPMULDQ gives the signed product; SSE2's PMULUDQ gives the unsigned one,
//     which exceeds it by 2^32 (x [g < 0] + g [x < 0]) modulo 2^64, a
//     multiple of 2^10, so the correction is taken off after the shift as
//     that sum times 2^22, modulo 2^32;
//   - the limiter's 32-bit product of slope and sample is exact for the
//     samples it takes in 32-bit arithmetic (|x| < 2^16), so its low word is
//     the product; a block with a larger sample goes to the portable form.
// The limiter's final clamp to 16 bits is the signed saturating pack.

#include "dsp/synthesis_x86.h"

#if AURVOX_X86_DISPATCH

#include <immintrin.h>

#include "math/fixed_point.h"

namespace aurvox::x86 {

namespace {

// ---- SSE2 helpers ---------------------------------------------------------------

// Low 32 bits of the four lane products.
inline __m128i mullo_sse2(__m128i a, __m128i b) {
    const __m128i p02 = _mm_mul_epu32(a, b);
    const __m128i p13 = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(p02, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(p13, _MM_SHUFFLE(0, 0, 2, 0)));
}

// m ? a : b, lane by lane (m all ones or all zeros).
inline __m128i select_sse2(__m128i m, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
}

// sat32(a + b): on overflow (the sum's sign differs from both operands')
// the limit of a's sign.
inline __m128i add_sat_sse2(__m128i a, __m128i b) {
    const __m128i s = _mm_add_epi32(a, b);
    const __m128i over = _mm_srai_epi32(_mm_and_si128(_mm_xor_si128(a, s), _mm_xor_si128(b, s)), 31);
    const __m128i limit = _mm_xor_si128(_mm_srai_epi32(a, 31), _mm_set1_epi32(0x7fffffff));
    return select_sse2(over, limit, s);
}

// Four Q14 window values, sign-extended to 32-bit lanes.
inline __m128i window4_sse2(const int16_t *w) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(w));
    return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
}

// ((p >> 13) + 1) >> 1 of the wrapping product of word and window.
inline __m128i windowed_sse2(__m128i x, __m128i w) {
    const __m128i t = _mm_srai_epi32(mullo_sse2(x, w), 13);
    return _mm_srai_epi32(_mm_add_epi32(t, _mm_set1_epi32(1)), 1);
}

// Bits 10..41 of the signed products g x.
inline __m128i q10_gain_sse2(__m128i g, __m128i x) {
    const __m128i p02 = _mm_mul_epu32(g, x);
    const __m128i p13 = _mm_mul_epu32(_mm_srli_epi64(g, 32), _mm_srli_epi64(x, 32));
    const __m128i lo = _mm_set_epi32(0, -1, 0, -1);
    const __m128i r = _mm_or_si128(_mm_and_si128(_mm_srli_epi64(p02, 10), lo),
                                   _mm_andnot_si128(lo, _mm_slli_epi64(p13, 22)));
    const __m128i corr = _mm_add_epi32(_mm_and_si128(_mm_srai_epi32(g, 31), x), _mm_and_si128(_mm_srai_epi32(x, 31), g));
    return _mm_sub_epi32(r, _mm_slli_epi32(corr, 22));
}

// ---- AVX2 helpers ---------------------------------------------------------------

AURVOX_TARGET_AVX2 inline __m256i add_sat_avx2(__m256i a, __m256i b) {
    const __m256i s = _mm256_add_epi32(a, b);
    const __m256i over = _mm256_srai_epi32(_mm256_and_si256(_mm256_xor_si256(a, s), _mm256_xor_si256(b, s)), 31);
    const __m256i limit = _mm256_xor_si256(_mm256_srai_epi32(a, 31), _mm256_set1_epi32(0x7fffffff));
    return _mm256_blendv_epi8(s, limit, over);
}

AURVOX_TARGET_AVX2 inline __m256i windowed_avx2(__m256i x, const int16_t *w) {
    const __m256i c = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(w)));
    const __m256i t = _mm256_srai_epi32(_mm256_mullo_epi32(x, c), 13);
    return _mm256_srai_epi32(_mm256_add_epi32(t, _mm256_set1_epi32(1)), 1);
}

AURVOX_TARGET_AVX2 inline __m256i q10_gain_avx2(__m256i g, __m256i x) {
    const __m256i pe = _mm256_mul_epi32(g, x);
    const __m256i po = _mm256_mul_epi32(_mm256_srli_epi64(g, 32), _mm256_srli_epi64(x, 32));
    return _mm256_blend_epi32(_mm256_srli_epi64(pe, 10), _mm256_slli_epi64(po, 22), 0xaa);
}

// The limiter's 32-bit line on eight samples of |x| < 2^16, x itself where
// x + below <= span (unsigned).
AURVOX_TARGET_AVX2 inline __m256i limit_lanes_avx2(__m256i x, __m256i below, __m256i span, __m256i sigma,
                                                   __m256i d) {
    const __m256i u = _mm256_add_epi32(x, below);
    const __m256i kept = _mm256_cmpeq_epi32(_mm256_max_epu32(u, span), span);
    const __m256i s = _mm256_srai_epi32(_mm256_mullo_epi32(sigma, x), 14);
    const __m256i lo = _mm256_min_epi32(_mm256_sub_epi32(s, d), x);
    const __m256i hi = _mm256_max_epi32(_mm256_add_epi32(s, d), x);
    const __m256i line = _mm256_blendv_epi8(hi, lo, _mm256_cmpgt_epi32(x, _mm256_setzero_si256()));
    return _mm256_blendv_epi8(line, x, kept);
}

// Whether any of sixteen samples lies beyond 17 bits (|x| >= 2^16).
AURVOX_TARGET_AVX2 inline bool beyond_17_bits_avx2(__m256i x0, __m256i x1) {
    const __m256i top = _mm256_set1_epi32(65535), bottom = _mm256_set1_epi32(-65535);
    const __m256i big = _mm256_or_si256(_mm256_or_si256(_mm256_cmpgt_epi32(x0, top), _mm256_cmpgt_epi32(bottom, x0)),
                                        _mm256_or_si256(_mm256_cmpgt_epi32(x1, top), _mm256_cmpgt_epi32(bottom, x1)));
    return !_mm256_testz_si256(big, big);
}

// The limiter's constants in SSE2 registers: its 32-bit line on four samples
// of |x| < 2^16 (x itself where x + below <= span, unsigned: compared with
// the sign bits flipped), and the test for samples beyond 17 bits.
struct LimiterSse2 {
    __m128i flip, below, span_flipped, sigma, d;
    LimiterSse2(int32_t sigma_q14, int32_t offset, uint32_t below_, uint32_t span_)
        : flip(_mm_set1_epi32(static_cast<int32_t>(0x80000000u))),
          below(_mm_set1_epi32(static_cast<int32_t>(below_))),
          span_flipped(_mm_xor_si128(_mm_set1_epi32(static_cast<int32_t>(span_)), flip)),
          sigma(_mm_set1_epi32(sigma_q14)),
          d(_mm_set1_epi32(offset)) {}
    __m128i lanes(__m128i x) const {
        const __m128i moved = _mm_cmpgt_epi32(_mm_xor_si128(_mm_add_epi32(x, below), flip), span_flipped);
        const __m128i s = _mm_srai_epi32(mullo_sse2(sigma, x), 14);
        const __m128i up = _mm_sub_epi32(s, d), down = _mm_add_epi32(s, d);
        const __m128i lo = select_sse2(_mm_cmpgt_epi32(up, x), x, up);      // min(s - d, x)
        const __m128i hi = select_sse2(_mm_cmpgt_epi32(down, x), down, x);  // max(s + d, x)
        return select_sse2(moved, select_sse2(_mm_cmpgt_epi32(x, _mm_setzero_si128()), lo, hi), x);
    }
    static bool beyond_17_bits(__m128i x0, __m128i x1) {
        const __m128i top = _mm_set1_epi32(65535), bottom = _mm_set1_epi32(-65535);
        const __m128i big = _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi32(x0, top), _mm_cmplt_epi32(x0, bottom)),
                                         _mm_or_si128(_mm_cmpgt_epi32(x1, top), _mm_cmplt_epi32(x1, bottom)));
        return _mm_movemask_epi8(big) != 0;
    }
};

// ---- scalar steps of the tails ----------------------------------------------------

inline int32_t windowed_word(int32_t x, int16_t w) { return ((mul_w(x, w) >> 13) + 1) >> 1; }
inline int32_t q10_gain_word(int32_t g, int32_t x) { return wrap32((int64_t{g} * x) >> 10); }

inline __m128i load4(const int32_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
inline void store4(int32_t *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }
AURVOX_TARGET_AVX2 inline __m256i load8(const int32_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}
AURVOX_TARGET_AVX2 inline void store8(int32_t *p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
}

}  // namespace

// ---- overlap-add ------------------------------------------------------------------

void overlap_add_sse2(int32_t *work, const int16_t *w, int32_t *tail, int32_t f) {
    int32_t i = 0;
    for (; i + 4 <= f; i += 4) {
        store4(work + i, add_sat_sse2(windowed_sse2(load4(work + i), window4_sse2(w + i)), load4(tail + i)));
    }
    for (; i < f; ++i) work[i] = add_sat(windowed_word(work[i], w[i]), tail[i]);
    int32_t *second = work + f;
    const int16_t *w2 = w + f;
    for (i = 0; i + 4 <= f; i += 4) {
        const __m128i v = windowed_sse2(load4(second + i), window4_sse2(w2 + i));
        store4(second + i, v);
        store4(tail + i, v);
    }
    for (; i < f; ++i) tail[i] = second[i] = windowed_word(second[i], w2[i]);
}

AURVOX_TARGET_AVX2 void overlap_add_avx2(int32_t *work, const int16_t *w, int32_t *tail, int32_t f) {
    int32_t i = 0;
    for (; i + 8 <= f; i += 8) store8(work + i, add_sat_avx2(windowed_avx2(load8(work + i), w + i), load8(tail + i)));
    for (; i < f; ++i) work[i] = add_sat(windowed_word(work[i], w[i]), tail[i]);
    int32_t *second = work + f;
    const int16_t *w2 = w + f;
    for (i = 0; i + 8 <= f; i += 8) {
        const __m256i v = windowed_avx2(load8(second + i), w2 + i);
        store8(second + i, v);
        store8(tail + i, v);
    }
    for (; i < f; ++i) tail[i] = second[i] = windowed_word(second[i], w2[i]);
}

AURVOX_X86_IFUNC(overlap_add, overlap_add_sse2, overlap_add_avx2);

// ---- time gain --------------------------------------------------------------------
// The factor of sample i is prev + (s_i >> 5) with s_i = (i + 1) inc modulo
// 2^32: the lanes' running sums start at inc, 2 inc, ... and step by the
// register's width times inc, all wrapping as the scalar running sum does.

int32_t time_gain_sse2(int32_t *frame, int32_t n, int32_t end, int32_t prev, int32_t inc) {
    const __m128i base = _mm_set1_epi32(prev), stride = _mm_set1_epi32(mul_w(inc, 4));
    __m128i step = _mm_setr_epi32(inc, mul_w(inc, 2), mul_w(inc, 3), mul_w(inc, 4));
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        store4(frame + i, q10_gain_sse2(_mm_add_epi32(base, _mm_srai_epi32(step, 5)), load4(frame + i)));
        step = _mm_add_epi32(step, stride);
    }
    for (; i < n; ++i) frame[i] = q10_gain_word(add_w(prev, mul_w(i + 1, inc) >> 5), frame[i]);
    const int32_t gain = n > 0 ? add_w(prev, mul_w(n, inc) >> 5) : prev;
    const __m128i g = _mm_set1_epi32(gain);
    for (i = n < 0 ? 0 : n; i + 4 <= end; i += 4) store4(frame + i, q10_gain_sse2(g, load4(frame + i)));
    for (; i < end; ++i) frame[i] = q10_gain_word(gain, frame[i]);
    return gain;
}

AURVOX_TARGET_AVX2 int32_t time_gain_avx2(int32_t *frame, int32_t n, int32_t end, int32_t prev, int32_t inc) {
    const __m256i base = _mm256_set1_epi32(prev), stride = _mm256_set1_epi32(mul_w(inc, 8));
    __m256i step = _mm256_mullo_epi32(_mm256_set1_epi32(inc), _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8));
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        store8(frame + i, q10_gain_avx2(_mm256_add_epi32(base, _mm256_srai_epi32(step, 5)), load8(frame + i)));
        step = _mm256_add_epi32(step, stride);
    }
    for (; i < n; ++i) frame[i] = q10_gain_word(add_w(prev, mul_w(i + 1, inc) >> 5), frame[i]);
    const int32_t gain = n > 0 ? add_w(prev, mul_w(n, inc) >> 5) : prev;
    const __m256i g = _mm256_set1_epi32(gain);
    for (i = n < 0 ? 0 : n; i + 8 <= end; i += 8) store8(frame + i, q10_gain_avx2(g, load8(frame + i)));
    for (; i < end; ++i) frame[i] = q10_gain_word(gain, frame[i]);
    return gain;
}

AURVOX_X86_IFUNC(time_gain, time_gain_sse2, time_gain_avx2);

// ---- limiter ----------------------------------------------------------------------
// The pass range [-below, span - below] lies inside the 16-bit range and holds
// 0 (as the limiter's own range always does), so a sample beyond 17 bits is
// never passed: a block holding one is done by the portable form. Otherwise
// every lane takes the 32-bit line, min(s - d, x) above 0 and max(s + d, x)
// below, and the pass mask picks x where it applies.

void limit_sse2(const int32_t *in, int16_t *out, int32_t n, int32_t sigma, int32_t d, uint32_t below,
                uint32_t span) {
    const LimiterSse2 lim(sigma, d, below, span);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i x0 = load4(in + i), x1 = load4(in + i + 4);
        if (lim.beyond_17_bits(x0, x1)) {
            limit_portable(in + i, out + i, 8, sigma, d, below, span);
            continue;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packs_epi32(lim.lanes(x0), lim.lanes(x1)));
    }
    limit_portable(in + i, out + i, n - i, sigma, d, below, span);
}

AURVOX_TARGET_AVX2 void limit_avx2(const int32_t *in, int16_t *out, int32_t n, int32_t sigma, int32_t d,
                                   uint32_t below, uint32_t span) {
    const __m256i below_v = _mm256_set1_epi32(static_cast<int32_t>(below));
    const __m256i span_v = _mm256_set1_epi32(static_cast<int32_t>(span));
    const __m256i sigma_v = _mm256_set1_epi32(sigma), d_v = _mm256_set1_epi32(d);
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i x0 = load8(in + i), x1 = load8(in + i + 8);
        if (beyond_17_bits_avx2(x0, x1)) {
            limit_portable(in + i, out + i, 16, sigma, d, below, span);
            continue;
        }
        // The pack interleaves the registers' 128-bit halves; the permute
        // puts the four quarters back in order.
        const __m256i packed = _mm256_packs_epi32(limit_lanes_avx2(x0, below_v, span_v, sigma_v, d_v),
                                                  limit_lanes_avx2(x1, below_v, span_v, sigma_v, d_v));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0)));
    }
    limit_portable(in + i, out + i, n - i, sigma, d, below, span);
}

AURVOX_X86_IFUNC(limit_frame, limit_sse2, limit_avx2);

// ---- the 16-bit output's synthesis in one pass ------------------------------------
// Per sample of the first half: windowed word plus tail (saturated), times
// the ramp's factor, through the limiter; the second half windowed into the
// tail. A block with a sample beyond 17 bits goes through the portable
// limiter from a small buffer; the tail of the half (f not a multiple of the
// block) sample by sample.

namespace {

// The first half's sample i before the limiter, scalar.
inline int32_t gained_word(const int32_t *work, const int16_t *w, const int32_t *tail, int32_t i, int32_t prev,
                           int32_t inc) {
    return q10_gain_word(add_w(prev, mul_w(i + 1, inc) >> 5), add_sat(windowed_word(work[i], w[i]), tail[i]));
}

}  // namespace

int32_t synthesis16_sse2(int32_t *work, const int16_t *w, int32_t *tail, int32_t f, int32_t prev, int32_t inc,
                         int32_t sigma, int32_t d, uint32_t below, uint32_t span, int16_t *out) {
    const LimiterSse2 lim(sigma, d, below, span);
    const __m128i base = _mm_set1_epi32(prev), stride = _mm_set1_epi32(mul_w(inc, 4));
    __m128i step = _mm_setr_epi32(inc, mul_w(inc, 2), mul_w(inc, 3), mul_w(inc, 4));
    int32_t i = 0;
    for (; i + 8 <= f; i += 8) {
        __m128i v[2];
        for (int k = 0; k < 2; ++k) {
            const int32_t j = i + 4 * k;
            const __m128i x = add_sat_sse2(windowed_sse2(load4(work + j), window4_sse2(w + j)), load4(tail + j));
            v[k] = q10_gain_sse2(_mm_add_epi32(base, _mm_srai_epi32(step, 5)), x);
            step = _mm_add_epi32(step, stride);
        }
        if (LimiterSse2::beyond_17_bits(v[0], v[1])) {
            int32_t block[8];
            store4(block, v[0]);
            store4(block + 4, v[1]);
            limit_portable(block, out + i, 8, sigma, d, below, span);
            continue;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packs_epi32(lim.lanes(v[0]), lim.lanes(v[1])));
    }
    for (; i < f; ++i) {
        const int32_t v = gained_word(work, w, tail, i, prev, inc);
        limit_portable(&v, out + i, 1, sigma, d, below, span);
    }
    const int32_t *second = work + f;
    const int16_t *w2 = w + f;
    for (i = 0; i + 4 <= f; i += 4) store4(tail + i, windowed_sse2(load4(second + i), window4_sse2(w2 + i)));
    for (; i < f; ++i) tail[i] = windowed_word(second[i], w2[i]);
    return f > 0 ? add_w(prev, mul_w(f, inc) >> 5) : prev;
}

AURVOX_TARGET_AVX2 int32_t synthesis16_avx2(int32_t *work, const int16_t *w, int32_t *tail, int32_t f, int32_t prev,
                                            int32_t inc, int32_t sigma, int32_t d, uint32_t below, uint32_t span,
                                            int16_t *out) {
    const __m256i below_v = _mm256_set1_epi32(static_cast<int32_t>(below));
    const __m256i span_v = _mm256_set1_epi32(static_cast<int32_t>(span));
    const __m256i sigma_v = _mm256_set1_epi32(sigma), d_v = _mm256_set1_epi32(d);
    const __m256i base = _mm256_set1_epi32(prev), stride = _mm256_set1_epi32(mul_w(inc, 8));
    __m256i step = _mm256_mullo_epi32(_mm256_set1_epi32(inc), _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8));
    int32_t i = 0;
    for (; i + 16 <= f; i += 16) {
        const __m256i x0 = add_sat_avx2(windowed_avx2(load8(work + i), w + i), load8(tail + i));
        const __m256i v0 = q10_gain_avx2(_mm256_add_epi32(base, _mm256_srai_epi32(step, 5)), x0);
        step = _mm256_add_epi32(step, stride);
        const __m256i x1 = add_sat_avx2(windowed_avx2(load8(work + i + 8), w + i + 8), load8(tail + i + 8));
        const __m256i v1 = q10_gain_avx2(_mm256_add_epi32(base, _mm256_srai_epi32(step, 5)), x1);
        step = _mm256_add_epi32(step, stride);
        if (beyond_17_bits_avx2(v0, v1)) {
            int32_t block[16];
            store8(block, v0);
            store8(block + 8, v1);
            limit_portable(block, out + i, 16, sigma, d, below, span);
            continue;
        }
        const __m256i packed = _mm256_packs_epi32(limit_lanes_avx2(v0, below_v, span_v, sigma_v, d_v),
                                                  limit_lanes_avx2(v1, below_v, span_v, sigma_v, d_v));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0)));
    }
    for (; i < f; ++i) {
        const int32_t v = gained_word(work, w, tail, i, prev, inc);
        limit_portable(&v, out + i, 1, sigma, d, below, span);
    }
    const int32_t *second = work + f;
    const int16_t *w2 = w + f;
    for (i = 0; i + 8 <= f; i += 8) store8(tail + i, windowed_avx2(load8(second + i), w2 + i));
    for (; i < f; ++i) tail[i] = windowed_word(second[i], w2[i]);
    return f > 0 ? add_w(prev, mul_w(f, inc) >> 5) : prev;
}

AURVOX_X86_IFUNC(synthesis16, synthesis16_sse2, synthesis16_avx2);

}  // namespace aurvox::x86

int32_t aurvox::synthesis16_portable(int32_t *work, const int16_t *w, int32_t *tail, int32_t f, int32_t prev,
                                     int32_t inc, int32_t sigma, int32_t d, uint32_t below, uint32_t span,
                                     int16_t *out) {
    overlap_add_portable(work, w, tail, f);
    const int32_t gain = time_gain_portable(work, f, f, prev, inc);
    limit_portable(work, out, f, sigma, d, below, span);
    return gain;
}

namespace aurvox::x86 {

}  // namespace aurvox::x86

#endif
