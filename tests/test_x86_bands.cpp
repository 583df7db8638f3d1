// The x86-64 forms of the sub-band analysis against the portable steps, bit
// for bit: the division lanes (SSE2 and AVX2) against the plain division of
// support/reference.h, the two lane loops of the stage against plain loops,
// the correlation and vector loops against their portable forms, and the
// whole stage in both forms against the portable stage
// (support/vad_noise_portable.cpp, which calls the portable kernels) on
// seeded streams, state and flags compared after every frame. The AVX2 cases are skipped on a CPU without
// AVX2 (the loader takes the SSE2 forms there).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "aurvox_agc_dsp.h"
#include "dsp/vad_noise_x86.h"
#include "arch/x86/kernels_avx2.h"
#include "support/fixture.h"
#include "support/reference.h"

// The portable forms (support/*_portable.cpp).
extern "C" {
void portable_GetFreqVadAndNoise(AGC_State *st, const int32_t *spectrum, int8_t *flags);
void portable_GetXcorrCoe(const int16_t *bands, AGC_State *st);
int32_t portable_GetSumINT16(const int16_t *p, int32_t n);
void portable_SlideSmooth(const int16_t *in, int16_t *out, int32_t n, const int16_t *coef, int32_t win);
}

#if AURVOX_X86_DISPATCH
namespace {

using aurvox::x86::cpu_has_avx2;

// 32-bit words of every magnitude in [1, 2^31): small and large alike.
int32_t any_positive(std::mt19937 &rng) {
    const int32_t v = static_cast<int32_t>(rng() >> 1) >> (rng() % 31);
    return v > 0 ? v : 1;
}

// 16-bit words of every magnitude and sign.
int16_t any16(std::mt19937 &rng) {
    return static_cast<int16_t>(static_cast<int32_t>(rng()) >> (16 + rng() % 16));
}

// ---- the division lanes ----------------------------------------------------------

// 128 pairs through the library's lane divisions: 16 groups of 8 (AVX2) or
// two blocks of 16 groups of 4 (SSE2), normalised by its counts.
constexpr size_t kChunk = 128;

template <int Q>
void divide_chunk_sse2(const int32_t *num, const int32_t *den, int32_t *out) {
    for (int half = 0; half < 2; ++half) {
        __m128i nn[16], dn[16], kd[16], q[16];
        for (int g = 0; g < 16; ++g) {
            const int at = 64 * half + 4 * g;
            const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i *>(num + at));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(den + at));
            kd[g] = _mm_sub_epi32(aurvox::sse2::norm_pos(n, &nn[g]), aurvox::sse2::norm_pos(d, &dn[g]));
        }
        aurvox::sse2::divide_normalised_batch<Q>(nn, dn, kd, q, 16);
        for (int g = 0; g < 16; ++g) _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 64 * half + 4 * g), q[g]);
    }
}

template <int Q>
AURVOX_TARGET_AVX2 void divide_chunk_avx2(const int32_t *num, const int32_t *den, int32_t *out) {
    __m256i nn[16], dn[16], kd[16], q[16];
    for (int g = 0; g < 16; ++g) {
        const __m256i n = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(num + 8 * g));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(den + 8 * g));
        kd[g] = _mm256_sub_epi32(aurvox::avx2::norm_pos(n, &nn[g]), aurvox::avx2::norm_pos(d, &dn[g]));
    }
    aurvox::avx2::divide_normalised_batch<Q>(nn, dn, kd, q, 16);
    for (int g = 0; g < 16; ++g) _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 8 * g), q[g]);
}

// Every pair (num, den) with 0 < num <= den through both forms.
template <int Q>
void check_division(const std::vector<int32_t> &num, const std::vector<int32_t> &den) {
    const bool avx2 = cpu_has_avx2();
    for (size_t i = 0; i + kChunk <= num.size(); i += kChunk) {
        int32_t got4[kChunk], got8[kChunk];
        divide_chunk_sse2<Q>(&num[i], &den[i], got4);
        if (avx2) divide_chunk_avx2<Q>(&num[i], &den[i], got8);
        for (size_t l = 0; l < kChunk; ++l) {
            const int32_t want = ref::divide_q(num[i + l], den[i + l], Q);
            ASSERT_EQ(got4[l], want) << "SSE2 Q" << Q << " " << num[i + l] << "/" << den[i + l];
            if (avx2) {
                ASSERT_EQ(got8[l], want) << "AVX2 Q" << Q << " " << num[i + l] << "/" << den[i + l];
            }
        }
    }
}

TEST(X86Bands, DivisionLanesMatchTheKernel) {
    // Edge words (the seed table's interval ends, powers of two and their
    // neighbours, the largest word), every ordered pair of them, then seeded
    // pairs of every magnitude; Q 0 and 29 are the contract's ends.
    std::vector<int32_t> edges = {1, 2, 3, 5, 32767, 32768, 65535, 1 << 20, (1 << 30) - 1, 1 << 30,
                                  (1 << 30) + 1, (1 << 30) + (1 << 23) - 1, (1 << 30) + (1 << 23), 2147483646,
                                  2147483647};
    for (int k = 0; k < 128; k += 9) edges.push_back((1 << 30) + (k << 23) + 12345);
    std::vector<int32_t> num, den;
    for (int32_t a : edges) {
        for (int32_t b : edges) {
            if (a <= b) {
                num.push_back(a);
                den.push_back(b);
            }
        }
    }
    std::mt19937 rng(7);
    while (num.size() < 2000000 || num.size() % kChunk != 0) {
        const int32_t d = any_positive(rng);
        const int32_t n = rng() % 4 == 0 ? d : 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(d));
        num.push_back(n);
        den.push_back(d);
    }
    check_division<10>(num, den);
    check_division<15>(num, den);
    check_division<0>(num, den);
    check_division<29>(num, den);
}

// ---- the lane loops --------------------------------------------------------------

// The time smoothing as defined: band factor, the mix in wrapping 32-bit
// arithmetic, the rounded upper half, at least 1.
void smooth_plain(int16_t *smth, int16_t *prev, const int16_t *noise, const int16_t *smooth, int32_t n, int32_t af) {
    for (int32_t b = 0; b < n; ++b) {
        const int32_t ab = ref::get_alpha(prev[b], noise[b], af);
        const int32_t mix = ref::wrap32(2 * (int64_t{ab} * smth[b] + int64_t{32767 - ab} * smooth[b]));
        const int32_t v = ref::sat32(int64_t{mix} + 32768) >> 16;
        smth[b] = static_cast<int16_t>(v > 1 ? v : 1);
        prev[b] = smooth[b];
    }
}

using SmoothFn = void (*)(int16_t *, int16_t *, const int16_t *, const int16_t *, int32_t, int32_t);

// One run of n bands through every form on copies of the same arrays.
void check_smoothing(const std::vector<int16_t> &smth, const std::vector<int16_t> &prev,
                     const std::vector<int16_t> &noise, const std::vector<int16_t> &smooth, int32_t af) {
    const auto n = static_cast<int32_t>(smth.size());
    std::vector<int16_t> want_s = smth, want_p = prev;
    smooth_plain(want_s.data(), want_p.data(), noise.data(), smooth.data(), n, af);
    std::vector<std::pair<const char *, SmoothFn>> forms = {{"SSE2", aurvox::x86::band_time_smooth_sse2}};
    if (cpu_has_avx2()) forms.emplace_back("AVX2", aurvox::x86::band_time_smooth_avx2);
    for (const auto &[name, fn] : forms) {
        std::vector<int16_t> s = smth, p = prev;
        fn(s.data(), p.data(), noise.data(), smooth.data(), n, af);
        for (int32_t b = 0; b < n; ++b) {
            ASSERT_EQ(s[b], want_s[b]) << name << " band " << b << " a " << prev[b] << " b " << noise[b] << " af "
                                       << af;
            ASSERT_EQ(p[b], want_p[b]) << name << " band " << b;
        }
    }
}

TEST(X86Bands, TimeSmoothingMatchesThePlainLoop) {
    // Every noise word b against a set of previous amplitudes a, for the
    // factor scales of the lane case (0..31999) and beyond it (32000 on,
    // negative); then seeded bands of every magnitude in runs of uneven
    // length (the 8-, 4- and 1-band tails).
    const int32_t scales[] = {0, 1, 16384, 31456, 31999, 32000, 32767, -1, -31458};
    const int16_t prevs[] = {0, 1, 2, 100, 23170, 23171, 32767, -1, -32767, -32768};
    std::mt19937 rng(11);
    std::vector<int16_t> smth(65536), prev(65536), noise(65536), smooth(65536);
    for (int32_t af : scales) {
        for (int16_t a : prevs) {
            for (int i = 0; i < 65536; ++i) {
                noise[i] = static_cast<int16_t>(i - 32768);
                prev[i] = a;
                smth[i] = any16(rng);
                smooth[i] = any16(rng);
            }
            check_smoothing(smth, prev, noise, smooth, af);
        }
    }
    for (int run = 0; run < 20000; ++run) {
        const auto n = static_cast<size_t>(1 + rng() % 140);
        smth.resize(n);
        prev.resize(n);
        noise.resize(n);
        smooth.resize(n);
        const int32_t af = run % 7 == 0 ? scales[rng() % 9] : static_cast<int32_t>(rng() % 32000);
        for (size_t i = 0; i < n; ++i) {
            smth[i] = any16(rng);
            smooth[i] = any16(rng);
            noise[i] = rng() % 2 ? static_cast<int16_t>(1 + rng() % 32767) : any16(rng);
            prev[i] = rng() % 2 ? static_cast<int16_t>(noise[i] + static_cast<int16_t>(rng() % 512)) : any16(rng);
        }
        check_smoothing(smth, prev, noise, smooth, af);
    }
}

using RatioFn = void (*)(int16_t *, const int16_t *, const int16_t *, int32_t);

TEST(X86Bands, NoiseRatiosMatchTheKernel) {
    // Every pair 1 <= n < d up to d = 1024, a grid up to 32767 and seeded
    // pairs, with bands at or below the noise (1024) mixed in.
    std::vector<int16_t> noise, band;
    for (int32_t d = 1; d <= 1024; ++d) {
        for (int32_t n = 1; n <= d; ++n) {
            noise.push_back(static_cast<int16_t>(n));
            band.push_back(static_cast<int16_t>(d));
        }
    }
    for (int32_t d = 1025; d < 32768; d += 29) {
        for (int32_t n = 1; n < 32768; n += 37) {
            noise.push_back(static_cast<int16_t>(n));
            band.push_back(static_cast<int16_t>(d));
        }
    }
    std::mt19937 rng(13);
    for (int i = 0; i < 500000; ++i) {
        noise.push_back(static_cast<int16_t>(1 + rng() % 32767));
        band.push_back(any16(rng));
    }
    std::vector<std::pair<const char *, RatioFn>> forms = {{"SSE2", aurvox::x86::band_noise_ratios_sse2}};
    if (cpu_has_avx2()) forms.emplace_back("AVX2", aurvox::x86::band_noise_ratios_avx2);
    std::vector<int16_t> got(noise.size());
    for (const auto &[name, fn] : forms) {
        size_t at = 0;
        while (at < noise.size()) {  // runs of 1..140 bands
            const auto n = static_cast<int32_t>(std::min<size_t>(1 + rng() % 140, noise.size() - at));
            fn(&got[at], &noise[at], &band[at], n);
            at += static_cast<size_t>(n);
        }
        for (size_t i = 0; i < noise.size(); ++i) {
            const int16_t want = noise[i] < band[i] ? ref::wrap16(ref::divide_q(noise[i], band[i], 10)) : 1024;
            ASSERT_EQ(got[i], want) << name << " " << noise[i] << "/" << band[i];
        }
    }
}

// ---- the correlation and the vector loops ------------------------------------------

TEST(X86Bands, CorrelationMatchesThePortableForm) {
    // Seeded band profiles, quiet to full scale (the energy sums wrap there),
    // the state carried from frame to frame; the whole record compared.
    aurvox::test::Instance mine(1), plain(1);
    std::mt19937 rng(29);
    int16_t bands[AGC_BAND_CAPACITY];
    for (int frame = 0; frame < 5000; ++frame) {
        const int kind = frame / 250 % 4;
        for (auto &b : bands) {
            b = kind == 0 ? any16(rng) : kind == 1 ? static_cast<int16_t>(rng() % 2 ? 32767 : -32768)
                                                     : static_cast<int16_t>(rng() % (kind == 2 ? 64 : 32768));
        }
        AGC_GetXcorrCoe(bands, mine.get());
        portable_GetXcorrCoe(bands, plain.get());
        ASSERT_EQ(mine.bytes(), plain.bytes()) << "frame " << frame;
    }
}

TEST(X86Bands, VectorLoopsMatchThePortableForms) {
    // Sums and the three-tap smoothing over every length up to 300 (the
    // 8-word passes and their tails), seeded words of every magnitude and
    // full-scale runs; the band smoothing's taps and other symmetric ones.
    std::mt19937 rng(31);
    std::vector<int16_t> in(300), out(300), want(300);
    for (int round = 0; round < 20000; ++round) {
        const auto n = static_cast<int32_t>(round % 301);
        for (int32_t i = 0; i < n; ++i) {
            in[i] = round % 5 == 0 ? static_cast<int16_t>(rng() % 2 ? 32767 : -32768) : any16(rng);
        }
        ASSERT_EQ(AGC_GetSumINT16(in.data(), n), portable_GetSumINT16(in.data(), n)) << "n " << n;
        const auto side = static_cast<int16_t>(round % 3 == 0 ? 9830 : rng() % 16384);
        const int16_t coef[3] = {side, static_cast<int16_t>(32767 - 2 * side - static_cast<int32_t>(rng() % 2)), side};
        std::fill(out.begin(), out.end(), int16_t{-7});
        std::fill(want.begin(), want.end(), int16_t{-7});
        AGC_SlideSmooth(in.data(), out.data(), n, coef, 3);
        portable_SlideSmooth(in.data(), want.data(), n, coef, 3);
        ASSERT_EQ(out, want) << "n " << n << " taps " << coef[0] << " " << coef[1];
    }
}

// ---- the whole stage -----------------------------------------------------------------

using StageFn = void (*)(AGC_State *, const int32_t *, int8_t *);

// Seeded spectra: stretches of silence, steady noise and loud bursts, the
// block shift varied, and now and then the fields the stage reads set to
// words of any magnitude (zero and negative noise, large amplitude jumps,
// negative factors), the same on every copy. Several hundred frames run
// through the 10-frame sub-windows and the 12-slot history many times.
void check_stage(int8_t rate, uint32_t seed) {
    aurvox::test::Instance ref_inst(rate);
    std::vector<std::pair<const char *, StageFn>> forms = {{"SSE2", aurvox::x86::freq_vad_and_noise_sse2}};
    if (cpu_has_avx2()) forms.emplace_back("AVX2", aurvox::x86::freq_vad_and_noise_avx2);
    std::vector<std::unique_ptr<aurvox::test::Instance>> insts;
    for (size_t f = 0; f < forms.size(); ++f) {
        insts.push_back(std::make_unique<aurvox::test::Instance>(rate));
        std::memcpy(insts.back()->get(), ref_inst.get(), sizeof(AGC_State));
    }
    AGC_State &st = *ref_inst.get();
    const int32_t bins = st.sSpecLen, bands = st.sSubBandNum;
    std::mt19937 rng(seed);
    std::vector<int32_t> spectrum(2 * static_cast<size_t>(bins));
    int mode = 0;
    int spec_vad = 0, rare = 0;
    for (int frame = 0; frame < 1500; ++frame) {
        if (frame % 40 == 0) mode = static_cast<int>(rng() % 4);
        const int shift = mode == 0 ? 24 : mode == 1 ? 14 : mode == 2 ? 4 : static_cast<int>(rng() % 28);
        for (int32_t k = 0; k < bins; ++k) {
            const int tilt = mode == 2 && (k / 8) % 3 == 0 ? 0 : 3;  // speech-like: a loud band every third
            for (int part = 0; part < 2; ++part) {
                const int by = std::min(31, shift + tilt + static_cast<int>(rng() % 3));
                spectrum[2 * k + part] = static_cast<int32_t>(rng()) >> by;
            }
        }
        const auto fft_shift = static_cast<int16_t>(static_cast<int>(rng() % 13) - 4);
        const bool edit = frame % 37 == 36;
        const uint32_t edit_seed = rng();
        rare += edit ? 1 : 0;
        auto prepare = [&](AGC_State &s) {
            s.sFftShift = fft_shift;
            if (!edit) return;
            std::mt19937 r(edit_seed);
            for (int32_t b = 0; b < bands; ++b) {
                if (r() % 3 == 0) s.asBandNoise[b] = any16(r);
                if (r() % 3 == 0) s.asBandAmpPrev[b] = any16(r);
                if (r() % 5 == 0) s.asBandAmpSmth[b] = any16(r);
                if (r() % 5 == 0) s.asBandNoiseFloor[b] = any16(r);
            }
            s.sFrameAlpha = any16(r);
            s.sNoiseScale = any16(r);
        };
        prepare(st);
        for (auto &in : insts) prepare(*in->get());
        std::vector<int8_t> want(AGC_BAND_CAPACITY, 0x55);
        portable_GetFreqVadAndNoise(&st, spectrum.data(), want.data());
        spec_vad += st.iSpecVad;
        for (size_t f = 0; f < forms.size(); ++f) {
            std::vector<int8_t> got(AGC_BAND_CAPACITY, 0x55);
            forms[f].second(insts[f]->get(), spectrum.data(), got.data());
            ASSERT_EQ(got, want) << forms[f].first << " flags, frame " << frame;
            ASSERT_EQ(insts[f]->bytes(), ref_inst.bytes()) << forms[f].first << " state, frame " << frame;
        }
    }
    // Both decisions and the rare fields were reached.
    EXPECT_GT(spec_vad, 50);
    EXPECT_LT(spec_vad, 1450);
    EXPECT_GT(rare, 30);
}

TEST(X86Bands, StageMatchesThePortableStage) {
    check_stage(0, 17);  // 8 kHz, 76 bands
    check_stage(1, 19);  // 16 kHz, 108 bands
}

}  // namespace
#endif
