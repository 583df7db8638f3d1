// The platform FFT and its block-floating-point wrappers, with kissfft
// (portable scalar float) and FFTW (single precision, SIMD) beside them on the
// same lengths in the same run.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "aurvox_agc_dsp.h"

#if AURVOX_HAVE_KISSFFT
#include <kissfft/kiss_fft.h>
#endif
#if AURVOX_HAVE_FFTW
#include <fftw3.h>
#endif

namespace {

// Complex data, or real data (zero imaginary parts: the half-size path the
// engine's frames take).
std::vector<int32_t> random_input(int n, bool real) {
    // The generator is seeded with the length, so each length gets the same data in every run.
    std::mt19937 rng(n);
    std::vector<int32_t> v(2 * n);
    // Leaves headroom for the growth of the transform: 2^23 for 256 points and 2^22 for 512. A sum
    // of n values of that size reaches 2^31 in magnitude, the edge of the 32-bit range.
    const int32_t lim = 1 << (31 - (n == 256 ? 8 : 9));
    // The remainder is taken unsigned and then shifted down, which gives -lim to lim - 1.
    for (auto &x : v) x = static_cast<int32_t>(rng() % (2u * lim)) - lim;
    if (real) {
        for (int i = 0; i < n; ++i) v[2 * i + 1] = 0;
    }
    return v;
}

// The transform and its length are template arguments, so each instance is fixed at compile time.
// Nothing checks that the two fit together; the registrations below must pair them correctly.
template <int32_t (*Fn)(int32_t *, int32_t *, int32_t, int32_t), int N, bool Real = false>
void BM_Platform(benchmark::State &state) {
    auto in = random_input(N, Real);
    std::vector<int32_t> out(2 * N);
    for (auto _ : state) {
        Fn(in.data(), out.data(), N, 1);
        benchmark::DoNotOptimize(out.data());
    }
}
// The 256-point functions serve a power of four (4^4), the 512-point ones twice a power of four.
BENCHMARK(BM_Platform<VRT_FFT_4EFQ30, 256>)->Name("aurvox/forward/256");
BENCHMARK(BM_Platform<VRT_FFT_4OFQ30, 512>)->Name("aurvox/forward/512");
BENCHMARK(BM_Platform<VRT_FFT_4EIQ30, 256>)->Name("aurvox/inverse/256");
BENCHMARK(BM_Platform<VRT_FFT_4OIQ30, 512>)->Name("aurvox/inverse/512");
// These call the same functions as the forward cases above. Only the input differs, so the gap in
// time is what zero imaginary parts save.
BENCHMARK(BM_Platform<VRT_FFT_4EFQ30, 256, true>)->Name("aurvox/forward_real_input/256");
BENCHMARK(BM_Platform<VRT_FFT_4OFQ30, 512, true>)->Name("aurvox/forward_real_input/512");

void BM_Wrappers(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    std::mt19937 rng(5);
    std::vector<int16_t> frame(n);
    // Only the first 5/8 of the frame carries signal, 160 of 256 or 320 of 512 samples; the rest
    // is zero padding. The cast turns the wrapped unsigned difference back into -10000 to 9999.
    for (int i = 0; i < n; ++i) frame[i] = i < n * 5 / 8 ? static_cast<int16_t>(rng() % 20000 - 10000) : 0;
    // Room for n / 2 + 1 complex bins: 129 bins, or 258 words, for n = 256.
    std::vector<int32_t> buf(n + 2);
    for (auto _ : state) {
        // The inverse overwrites the spectrum in the same buffer and needs the shift of this very
        // forward call. The forward transform refills the buffer in the next round.
        const int16_t s = AGC_FFTPro(frame.data(), buf.data(), n);
        benchmark::DoNotOptimize(AGC_IFFTPro(buf.data(), n, s));
    }
}
BENCHMARK(BM_Wrappers)->Name("aurvox/AGC_FFTPro+AGC_IFFTPro")->Arg(256)->Arg(512);

#if AURVOX_HAVE_KISSFFT
void BM_Kiss(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    // The second argument 0 selects the forward direction. The tables are built here, outside the
    // timed loop.
    kiss_fft_cfg cfg = kiss_fft_alloc(n, 0, nullptr, nullptr);
    std::vector<kiss_fft_cpx> in(n), out(n);
    std::mt19937 rng(n);
    for (auto &c : in) c = {static_cast<float>(rng() % 2000) - 1000.f, static_cast<float>(rng() % 2000) - 1000.f};
    for (auto _ : state) {
        kiss_fft(cfg, in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    kiss_fft_free(cfg);
}
BENCHMARK(BM_Kiss)->Name("kissfft/forward")->Arg(256)->Arg(512);
#endif

#if AURVOX_HAVE_FFTW
void BM_Fftw(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    // The library's own allocator gives the alignment its SIMD code wants, and such memory must go
    // back through fftwf_free.
    auto *in = fftwf_alloc_complex(n);
    auto *out = fftwf_alloc_complex(n);
    // Planning with FFTW_MEASURE runs trial transforms that overwrite both arrays, so the input
    // may only be filled in afterwards.
    fftwf_plan plan = fftwf_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_MEASURE);
    std::mt19937 rng(n);
    for (int i = 0; i < n; ++i) {
        in[i][0] = static_cast<float>(rng() % 2000) - 1000.f;
        in[i][1] = static_cast<float>(rng() % 2000) - 1000.f;
    }
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}
BENCHMARK(BM_Fftw)->Name("fftw3f/forward")->Arg(256)->Arg(512);
#endif

}  // namespace
