// SSE2 forms of the band split's kernels. The portable forms fold the
// samples that share a tap (a 17-bit sum, one 32-bit multiplication); here
// the samples stay 16-bit and every tap is multiplied, the zero ones too, so
// that a window of 8 samples meets 8 taps in one pmaddwd (at 32 kHz the
// decimator's window is split into its even and odd samples first, which
// leaves no zero taps). The sums are the
// same integers: each pmaddwd lane adds two products of at most
// 32768 * 27076 (no tap is -32768, so it cannot wrap), and every partial sum
// is bounded by the whole sum's bound (the decimator's for any input, the
// interpolator's while |e| <= kNarrowLimit), inside 32 bits.
#include "bandsplit_sse2.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <array>

namespace aurvox::frontend::sse2 {

namespace {

constexpr int kBranch = 2 * kSplitTaps;

// Taps in the order of the samples they meet, padded with zeros to a
// multiple of 8: w[j] multiplies window[j].
template <int N>
struct Window {
    alignas(16) std::array<int16_t, (N + 7) / 8 * 8> w{};
    static constexpr int kBlocks = (N + 7) / 8;
};

// The decimator's whole filter over newest[-(2 K M - 1)] .. newest[0]: the
// tap of newest[-d] at 2 K M - 1 - d (the centre at d = K M, branch 1 at
// d = 1 + M k, branch 2 at M = 3 being branch 1 reversed at d = 2 + M k).
template <int M>
constexpr Window<2 * kSplitTaps * M> decimation_window(const int16_t (&dec)[kBranch], int16_t centre) {
    constexpr int span = 2 * kSplitTaps * M;
    Window<span> t;
    t.w[span - 1 - kSplitTaps * M] = centre;
    for (int k = 0; k < kBranch; ++k) {
        t.w[span - 1 - (1 + M * k)] = dec[k];
        if (M == 3) t.w[span - 1 - (2 + M * k)] = dec[kBranch - 1 - k];
    }
    return t;
}

// Interpolation branch p over e[i - 2K + 1] .. e[i]: branch 1 takes the taps
// reversed (its tap k meets e[i - k]), branch 2 (M = 3) in order.
constexpr Window<kBranch> interpolation_window(const int16_t (&g)[kBranch], bool reversed) {
    Window<kBranch> t;
    for (int j = 0; j < kBranch; ++j) t.w[j] = reversed ? g[kBranch - 1 - j] : g[j];
    return t;
}

// At 32 kHz the branch meets the even samples of the window (its tap k
// newest[-1 - 2k], sample 78 - 2k of the window) and the centre an odd one
// (newest[-40], sample 39): the branch over the even samples alone, in order.
constexpr Window<kBranch> even_branch_32k() {
    Window<kBranch> t;
    for (int q = 0; q < kBranch; ++q) t.w[q] = taps::kDecimate32k[kBranch - 1 - q];
    return t;
}
constexpr auto kDec32kEven = even_branch_32k();
constexpr auto kDec48k = decimation_window<3>(taps::kDecimate48k, 10923);
constexpr auto kInterp32k = interpolation_window(taps::kInterpolate32k, true);
constexpr auto kInterp48k1 = interpolation_window(taps::kInterpolate48k, true);
constexpr auto kInterp48k2 = interpolation_window(taps::kInterpolate48k, false);

// The four lane sums of a, b, c, d, as the lanes 0 .. 3 of one vector.
inline __m128i sum4(__m128i a, __m128i b, __m128i c, __m128i d) {
    const __m128i ab = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));  // a02 b02 a13 b13
    const __m128i cd = _mm_add_epi32(_mm_unpacklo_epi32(c, d), _mm_unpackhi_epi32(c, d));
    return _mm_add_epi32(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd));
}

inline __m128i load(const int16_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }

// The dot products of w with the four windows x, x + step, x + 2 step,
// x + 3 step, as lanes 0 .. 3: each block of taps loaded once for the four.
template <int B, int Step>
inline __m128i dot4(const int16_t *x, const __m128i *w) {
    __m128i a0 = _mm_setzero_si128(), a1 = a0, a2 = a0, a3 = a0;
#pragma GCC unroll 16
    for (int b = 0; b < B; ++b) {
        const __m128i t = _mm_load_si128(w + b);
        a0 = _mm_add_epi32(a0, _mm_madd_epi16(load(x + 8 * b), t));
        a1 = _mm_add_epi32(a1, _mm_madd_epi16(load(x + Step + 8 * b), t));
        a2 = _mm_add_epi32(a2, _mm_madd_epi16(load(x + 2 * Step + 8 * b), t));
        a3 = _mm_add_epi32(a3, _mm_madd_epi16(load(x + 3 * Step + 8 * b), t));
    }
    return sum4(a0, a1, a2, a3);
}

// The dot product of w with the window x, as lane 0.
template <int B>
inline __m128i dot1(const int16_t *x, const __m128i *w) {
    __m128i a = _mm_setzero_si128();
#pragma GCC unroll 16
    for (int b = 0; b < B; ++b) a = _mm_add_epi32(a, _mm_madd_epi16(load(x + 8 * b), _mm_load_si128(w + b)));
    const __m128i z = _mm_setzero_si128();
    return sum4(a, z, z, z);
}

// Q15 sums to words: rounded half up (the bounds leave room for the 2^14).
inline __m128i round_q15(__m128i acc) { return _mm_srai_epi32(_mm_add_epi32(acc, _mm_set1_epi32(1 << 14)), 15); }

template <int M, typename W>
void decimate(const W &t, const int16_t *newest, int16_t *out, size_t n) {
    constexpr int span = 2 * kSplitTaps * M;
    const auto *w = reinterpret_cast<const __m128i *>(t.w.data());
    const int16_t *x = newest - (span - 1);
    size_t i = 0;
    for (; i + 4 <= n; i += 4, x += 4 * M) {
        const __m128i s = dot4<W::kBlocks, M>(x, w);
        // packs saturates to 16 bits as the portable form's clamp does.
        const __m128i v = _mm_packs_epi32(round_q15(s), s);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + i), v);
    }
    for (; i < n; ++i, x += M) {
        const __m128i s = dot1<W::kBlocks>(x, w);
        out[i] = static_cast<int16_t>(_mm_cvtsi128_si32(_mm_packs_epi32(round_q15(s), s)));
    }
}

// Decimation at 32 kHz with the window split into its even and odd samples
// first (E[p] = window[2p], O[p] = window[2p + 1], from the first output's
// window on): output i is the branch over E[i] .. E[i + 39] plus the centre,
// 16384 O[i + 19], exactly O[i + 19] << 14. Half the products of the whole
// window, whose odd samples meet zero taps.
void decimate32k(const int16_t *newest, int16_t *out, size_t n) {
    constexpr size_t kChunk = 160, kSpan = 4 * kSplitTaps - 1;
    constexpr int B = Window<kBranch>::kBlocks;
    const auto *w = reinterpret_cast<const __m128i *>(kDec32kEven.w.data());
    alignas(16) int16_t even[kChunk + kBranch], odd[kChunk + kBranch];
    for (size_t done = 0; done < n; done += kChunk, newest += 2 * kChunk) {
        const size_t len = n - done < kChunk ? n - done : kChunk;
        const int16_t *x = newest - kSpan;  // the first output's window
        const size_t count = len + kBranch - 1;  // phase samples the outputs reach
        size_t p = 0;
        for (; p + 8 <= count; p += 8) {
            const __m128i a = load(x + 2 * p), b = load(x + 2 * p + 8);
            const __m128i ea = _mm_srai_epi32(_mm_slli_epi32(a, 16), 16), eb = _mm_srai_epi32(_mm_slli_epi32(b, 16), 16);
            _mm_store_si128(reinterpret_cast<__m128i *>(even + p), _mm_packs_epi32(ea, eb));
            _mm_store_si128(reinterpret_cast<__m128i *>(odd + p), _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16)));
        }
        for (; p < count; ++p) {
            even[p] = x[2 * p];
            odd[p] = x[2 * p + 1];
        }
        size_t i = 0;
        for (; i + 4 <= len; i += 4) {
            const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(odd + i + kSplitTaps - 1));
            const __m128i centre = _mm_slli_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(c, c), 16), 14);
            const __m128i s4 = _mm_add_epi32(dot4<B, 1>(even + i, w), centre);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out + done + i), _mm_packs_epi32(round_q15(s4), s4));
        }
        for (; i < len; ++i) {
            const __m128i s1 = _mm_add_epi32(dot1<B>(even + i, w), _mm_cvtsi32_si128(odd[i + kSplitTaps - 1] * 16384));
            out[done + i] = static_cast<int16_t>(_mm_cvtsi128_si32(_mm_packs_epi32(round_q15(s1), s1)));
        }
    }
}

}  // namespace

void split_decimate_block(const BandSplit &s, const int16_t *newest, int16_t *out, size_t n) {
    if (s.m == 2) {
        decimate32k(newest, out, n);
    } else {
        decimate<3>(kDec48k, newest, out, n);
    }
}

bool merge_interpolate_narrow(const BandSplit &s, const int32_t *e, int32_t *out, size_t n) {
    constexpr size_t kChunk = 160;
    constexpr int B = Window<kBranch>::kBlocks;
    const auto *w1 = reinterpret_cast<const __m128i *>(s.m == 2 ? kInterp32k.w.data() : kInterp48k1.w.data());
    const auto *w2 = reinterpret_cast<const __m128i *>(kInterp48k2.w.data());
    const __m128i lim = _mm_set1_epi32(kNarrowLimit), nlim = _mm_set1_epi32(-kNarrowLimit);
    alignas(16) int16_t x16[kBranch - 1 + kChunk + 1];
    for (size_t done = 0; done < n; done += kChunk) {
        const size_t len = n - done < kChunk ? n - done : kChunk;
        // The chunk's window as 16-bit samples, checked on the way: a sample
        // beyond kNarrowLimit sends the whole call to the 64-bit form.
        const int32_t *src = e + done - (kBranch - 1);
        const size_t total = kBranch - 1 + len;
        __m128i bad = _mm_setzero_si128();
        size_t j = 0;
        for (; j + 8 <= total; j += 8) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + j));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + j + 4));
            bad = _mm_or_si128(bad, _mm_or_si128(_mm_cmpgt_epi32(a, lim), _mm_cmplt_epi32(a, nlim)));
            bad = _mm_or_si128(bad, _mm_or_si128(_mm_cmpgt_epi32(b, lim), _mm_cmplt_epi32(b, nlim)));
            _mm_store_si128(reinterpret_cast<__m128i *>(x16 + j), _mm_packs_epi32(a, b));
        }
        bool narrow = _mm_movemask_epi8(bad) == 0;
        for (; j < total; ++j) {
            narrow = narrow && src[j] <= kNarrowLimit && src[j] >= -kNarrowLimit;
            x16[j] = static_cast<int16_t>(src[j]);
        }
        if (!narrow) return false;  // what was written is written again by the 64-bit form

        // Output i of the chunk: out[M i] = e[i - K], then the branches over
        // x16[i] .. x16[i + 2K - 1].
        const int32_t *copy = e + done - kSplitTaps;
        int32_t *o = out + done * static_cast<size_t>(s.m);
        size_t i = 0;
        if (s.m == 2) {
            for (; i + 4 <= len; i += 4) {
                const int16_t *x = x16 + i;
                const __m128i a = round_q15(dot4<B, 1>(x, w1));
                const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(copy + i));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 2 * i), _mm_unpacklo_epi32(c, a));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 2 * i + 4), _mm_unpackhi_epi32(c, a));
            }
        } else {
            for (; i + 4 <= len; i += 4) {
                const int16_t *x = x16 + i;
                alignas(16) int32_t a[4], b[4];
                _mm_store_si128(reinterpret_cast<__m128i *>(a),
                                round_q15(dot4<B, 1>(x, w1)));
                _mm_store_si128(reinterpret_cast<__m128i *>(b),
                                round_q15(dot4<B, 1>(x, w2)));
                for (int q = 0; q < 4; ++q) {
                    o[3 * (i + q)] = copy[i + q];
                    o[3 * (i + q) + 1] = a[q];
                    o[3 * (i + q) + 2] = b[q];
                }
            }
        }
        for (; i < len; ++i) {
            o[s.m * i] = copy[i];
            o[s.m * i + 1] = _mm_cvtsi128_si32(round_q15(dot1<B>(x16 + i, w1)));
            if (s.m == 3) o[3 * i + 2] = _mm_cvtsi128_si32(round_q15(dot1<B>(x16 + i, w2)));
        }
    }
    return true;
}

}  // namespace aurvox::frontend::sse2
#endif
