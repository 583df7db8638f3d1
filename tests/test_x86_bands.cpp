// The x86-64 forms of the band analysis's steps (src/arch/x86/vad_noise_*)
// against the portable steps, bit for bit: the division lanes (SSE2 and
// AVX2) against the plain division of support/reference.h, the two lane
// loops with a division per band against plain loops, the correlation and
// vector loops against their portable forms, and every step of both forms
// against portable:: on the states of seeded streams run through the stage,
// state and outputs compared after every step. The AVX2 cases are skipped
// on a CPU without AVX2 (the loader takes the SSE2 forms there).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "aurvox_agc_dsp.h"
#include "dsp/features_portable.h"
#include "dsp/subband.h"
#include "dsp/vad_noise_portable.h"
#include "math/vector_portable.h"
#include "arch/x86/kernels_avx2.h"
#include "support/fixture.h"
#include "support/reference.h"

#if AURVOX_X86_DISPATCH
#include "arch/x86/vad_noise_avx2.h"
#include "arch/x86/kernels_avx2.h"

namespace {

namespace portable = aurvox::portable;
namespace sse2 = aurvox::sse2;
namespace avx2 = aurvox::avx2;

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
    std::vector<std::pair<const char *, SmoothFn>> forms = {{"SSE2", sse2::smooth_band_runs}};
    if (cpu_has_avx2()) forms.emplace_back("AVX2", avx2::smooth_band_runs);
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
    std::vector<std::pair<const char *, RatioFn>> forms = {{"SSE2", sse2::noise_ratio_runs}};
    if (cpu_has_avx2()) forms.emplace_back("AVX2", avx2::noise_ratio_runs);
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
    // the previous profile carried from frame to frame.
    std::mt19937 rng(29);
    int16_t bands[AGC_BAND_CAPACITY];
    int16_t prev_want[AGC_XCORR_LEN] = {}, prev_got[AGC_XCORR_LEN] = {};
    for (int frame = 0; frame < 5000; ++frame) {
        const int kind = frame / 250 % 4;
        for (auto &b : bands) {
            b = kind == 0 ? any16(rng) : kind == 1 ? static_cast<int16_t>(rng() % 2 ? 32767 : -32768)
                                                     : static_cast<int16_t>(rng() % (kind == 2 ? 64 : 32768));
        }
        int16_t d_want[AGC_XCORR_LEN], d_got[AGC_XCORR_LEN];
        ASSERT_EQ(sse2::xcorr_profile(bands, d_got), portable::xcorr_profile(bands, d_want)) << "frame " << frame;
        ASSERT_EQ(std::vector<int16_t>(d_got, d_got + AGC_XCORR_LEN), std::vector<int16_t>(d_want, d_want + AGC_XCORR_LEN));
        const auto mean = static_cast<int16_t>(frame % 3 == 0 ? any16(rng) : d_want[rng() % AGC_XCORR_LEN]);
        int32_t e_want = 0, c_want = 0, e_got = 0, c_got = 0;
        portable::xcorr_sums(d_want, mean, prev_want, &e_want, &c_want);
        sse2::xcorr_sums(d_want, mean, prev_got, &e_got, &c_got);
        ASSERT_EQ(e_got, e_want) << "frame " << frame;
        ASSERT_EQ(c_got, c_want) << "frame " << frame;
        ASSERT_EQ(std::vector<int16_t>(prev_got, prev_got + AGC_XCORR_LEN),
                  std::vector<int16_t>(prev_want, prev_want + AGC_XCORR_LEN)) << "frame " << frame;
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
        ASSERT_EQ(sse2::sum16(in.data(), n), portable::sum16(in.data(), n)) << "n " << n;
        const auto side = static_cast<int16_t>(round % 3 == 0 ? 9830 : rng() % 16384);
        const auto centre = static_cast<int16_t>(32767 - 2 * side - static_cast<int32_t>(rng() % 2));
        std::fill(out.begin(), out.end(), int16_t{-7});
        std::fill(want.begin(), want.end(), int16_t{-7});
        sse2::smooth3_symmetric(in.data(), out.data(), n, side, centre);
        portable::smooth3_symmetric(in.data(), want.data(), n, side, centre);
        ASSERT_EQ(out, want) << "n " << n << " taps " << side << " " << centre;
    }
}

// ---- every step of the stage -------------------------------------------------------

// One form's steps, with the portable steps' signatures.
struct BandForm {
    const char *name;
    bool needs_avx2;
    void (*group_bands)(int16_t *, int32_t);
    void (*smooth_bands)(AGC_State *, const int16_t *, int32_t, int32_t);
    void (*track_minimum)(AGC_State *, int32_t);
    int32_t (*speech_flags)(const int16_t *, const int16_t *, const int16_t *, int8_t *, int32_t, int32_t, int32_t *);
    int32_t (*noise_estimate)(int16_t *, const int16_t *, const int16_t *, const int8_t *, int32_t, int16_t);
    void (*noise_ratios)(AGC_State *, const int16_t *, int32_t);
};

const BandForm kPortable = {"portable",           false,
                            portable::group_bands, portable::smooth_bands,
                            portable::track_minimum, portable::speech_flags,
                            portable::noise_estimate, portable::noise_ratios};
const BandForm kBandForms[] = {
    {"SSE2", false, sse2::group_bands, sse2::smooth_bands, sse2::track_minimum, sse2::speech_flags,
     sse2::noise_estimate, sse2::noise_ratios},
    {"AVX2", true, aurvox::x86::group_bands, avx2::smooth_bands, aurvox::x86::track_minimum, avx2::speech_flags,
     avx2::noise_estimate, avx2::noise_ratios},
};

// The steps of one frame on a copy of the state, the form's against the
// portable ones, in the stage's order so that each step starts from the
// state the one before it left; the state and every output compared after
// each step. n bands (the state's count or fewer, for the tails), the frame
// factor af, the floor term tenth2.
void check_steps(const BandForm &form, const AGC_State &from, const std::vector<int16_t> &bins, int32_t spec_len,
                 int32_t n, int32_t af, int32_t tenth2, int frame) {
    AGC_State want = from, got = from;
    auto same_state = [&](const char *step) {
        ASSERT_EQ(std::memcmp(&got, &want, sizeof(AGC_State)), 0) << form.name << " " << step << ", frame " << frame
                                                                   << ", " << n << " bands";
    };
    std::vector<int16_t> band_want = bins, band_got = bins;
    kPortable.group_bands(band_want.data(), spec_len);
    form.group_bands(band_got.data(), spec_len);
    ASSERT_EQ(band_got, band_want) << form.name << " group_bands, frame " << frame;
    std::vector<int16_t> smooth(AGC_BAND_CAPACITY);
    AGC_SlideSmooth(band_want.data(), smooth.data(), n, aurvox::kBandSmoothCoef, 3);

    kPortable.smooth_bands(&want, smooth.data(), n, af);
    form.smooth_bands(&got, smooth.data(), n, af);
    ASSERT_NO_FATAL_FAILURE(same_state("smooth_bands"));
    kPortable.track_minimum(&want, n);
    form.track_minimum(&got, n);
    ASSERT_NO_FATAL_FAILURE(same_state("track_minimum"));

    std::vector<int8_t> flags_want(AGC_BAND_CAPACITY, 0x55), flags_got(AGC_BAND_CAPACITY, 0x55);
    int32_t sum_want = static_cast<int32_t>(from.iFrameSnr), sum_got = sum_want;  // any start value
    const int32_t count_want = kPortable.speech_flags(want.asBandAmpSmth, want.asBandNoiseFloor, want.asBandNoise,
                                                      flags_want.data(), n, tenth2, &sum_want);
    const int32_t count_got = form.speech_flags(got.asBandAmpSmth, got.asBandNoiseFloor, got.asBandNoise,
                                                flags_got.data(), n, tenth2, &sum_got);
    ASSERT_EQ(flags_got, flags_want) << form.name << " speech_flags, frame " << frame << ", " << n << " bands";
    ASSERT_EQ(count_got, count_want) << form.name << " speech_flags count, frame " << frame;
    ASSERT_EQ(sum_got, sum_want) << form.name << " speech_flags noise sum, frame " << frame;

    const int32_t power_want = kPortable.noise_estimate(want.asBandNoise, want.asBandNoiseFloor, smooth.data(),
                                                        flags_want.data(), n, want.sNoiseScale);
    const int32_t power_got = form.noise_estimate(got.asBandNoise, got.asBandNoiseFloor, smooth.data(),
                                                  flags_got.data(), n, got.sNoiseScale);
    ASSERT_EQ(power_got, power_want) << form.name << " noise_estimate power, frame " << frame;
    ASSERT_NO_FATAL_FAILURE(same_state("noise_estimate"));
    kPortable.noise_ratios(&want, band_want.data(), n);
    form.noise_ratios(&got, band_got.data(), n);
    ASSERT_NO_FATAL_FAILURE(same_state("noise_ratios"));
}

// Seeded spectra: stretches of silence, steady noise and loud bursts, the
// block shift varied, and now and then the fields the steps read set to
// words of any magnitude (zero and negative noise, large amplitude jumps,
// negative factors). The stage itself carries the state from frame to
// frame, through the 10-frame sub-windows and the 12-slot history many
// times; every frame, every form's steps run on a copy of it, with all the
// bands and with fewer.
void check_stream(int8_t rate, uint32_t seed) {
    aurvox::test::Instance inst(rate);
    AGC_State &st = *inst.get();
    const int32_t bins = st.sSpecLen, bands = st.sSubBandNum;
    std::mt19937 rng(seed);
    std::vector<int32_t> spectrum(2 * static_cast<size_t>(bins));
    int mode = 0, spec_vad = 0, rare = 0;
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
        st.sFftShift = static_cast<int16_t>(static_cast<int>(rng() % 13) - 4);
        if (frame % 37 == 36) {
            ++rare;
            for (int32_t b = 0; b < bands; ++b) {
                if (rng() % 3 == 0) st.asBandNoise[b] = any16(rng);
                if (rng() % 3 == 0) st.asBandAmpPrev[b] = any16(rng);
                if (rng() % 5 == 0) st.asBandAmpSmth[b] = any16(rng);
                if (rng() % 5 == 0) st.asBandNoiseFloor[b] = any16(rng);
            }
            st.sFrameAlpha = any16(rng);
            st.sNoiseScale = any16(rng);
        }
        std::vector<int16_t> amp(AGC_BAND_CAPACITY + 160, 0);
        AGC_GetFFTAmplitude(spectrum.data(), amp.data(), bins, st.sFftShift);
        // The frame factor: the usual range, now and then its ends and the
        // rare values beyond; the floor term over the range of 0.2 of a
        // 16-bit mean.
        const int32_t odd_factors[] = {0, 31999, 32000, 32767, -1, -31458};
        const int32_t af = frame % 5 == 0 ? odd_factors[rng() % 6] : static_cast<int32_t>(rng() % 32000);
        const int32_t tenth2 = 410 * (static_cast<int32_t>(rng() % 65536) - 32768) / (frame % 3 == 0 ? 1 : 64);
        for (const BandForm &form : kBandForms) {
            if (form.needs_avx2 && !cpu_has_avx2()) continue;
            for (const int32_t n : {bands, static_cast<int32_t>(rng() % static_cast<uint32_t>(bands + 1))}) {
                ASSERT_NO_FATAL_FAILURE(check_steps(form, st, amp, bins, n, af, tenth2, frame));
            }
        }
        std::vector<int8_t> flags(AGC_BAND_CAPACITY);
        AGC_GetFreqVadAndNoise(&st, spectrum.data(), flags.data());
        spec_vad += st.iSpecVad;
    }
    // Both decisions and the rare fields were reached.
    EXPECT_GT(spec_vad, 50);
    EXPECT_LT(spec_vad, 1450);
    EXPECT_GT(rare, 30);
}

TEST(X86Bands, StepsMatchThePortableSteps) {
    check_stream(0, 17);  // 8 kHz, 76 bands
    check_stream(1, 19);  // 16 kHz, 108 bands
}

}  // namespace
#endif
