// The x86-64 forms of the platform FFT against the portable reference, bit
// for bit: the AVX2 stage loops against the portable kernels they replace,
// and the SSE2 and AVX2 forms of the real-signal entries against the
// complex routines, on seeded random data of every magnitude and on the edge
// inputs (all -32768, alternating extremes, impulses, -2^31 words).

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "aurvox_agc_dsp.h"
#include "math/fixed_point.h"
#include "arch/x86/fft_avx2.h"
#include "platform/fft_kernels.h"
#include "platform/fft_real.h"
#include "platform/fft_real_portable.h"
#include "platform/fft_twiddle.h"

#if AURVOX_FFT_AVX2

namespace {

using namespace aurvox;
using namespace aurvox::fft;

bool have_avx2() { return __builtin_cpu_supports("avx2"); }

int reverse_bits(int v, int bits) {
    int r = 0;
    for (int b = 0; b < bits; ++b) r |= ((v >> b) & 1) << (bits - 1 - b);
    return r;
}

// Words of every magnitude, a quarter of them edge values.
struct Words {
    std::mt19937 rng;
    explicit Words(unsigned seed) : rng(seed) {}
    int32_t operator()() {
        static const int32_t edges[] = {0, 1, -1, 2, -3, 1 << 30, -(1 << 30), 2147483647, -2147483647 - 1, 8, -8};
        if (rng() % 4 == 0) return edges[rng() % (sizeof edges / sizeof edges[0])];
        return static_cast<int32_t>(rng()) >> (rng() % 32);
    }
    std::vector<int32_t> fill(size_t n) {
        std::vector<int32_t> v(n);
        for (auto &x : v) x = (*this)();
        return v;
    }
};

// The portable first stages of a real frame, with the offset table the
// transform uses (4 p_i bytes, p_i the 6-bit reversal of i, then an end mark).
std::vector<uint16_t> frame_offsets() {
    std::vector<uint16_t> o;
    for (int i = 0; i < 64; ++i) o.push_back(static_cast<uint16_t>(4 * reverse_bits(i, 6)));
    o.push_back(0x8000);
    return o;
}

// swap_pairs_portable over the whole bit-reversal permutation of n values.
void reverse_portable(int32_t *x, int n, int bits) {
    std::vector<uint16_t> w;
    for (int a = 0; a < n; ++a) {
        const int b = reverse_bits(a, bits);
        if (a < b) w.insert(w.end(), {static_cast<uint16_t>(2 * a), static_cast<uint16_t>(2 * b)});
    }
    swap_pairs_portable(x, w.data(), w.data() + w.size());
}

// One radix-4 stage of M points over n values as the portable transform runs
// it: bfly4_plain at k = 0 and the twiddled run for k >= 1, per block; with
// a rounding shift, as last_stage_rounded does.
template <bool Inverse, int M>
void stage_portable(int32_t *x, int n, int sh, bool round) {
    const int32_t *w = kFftStageTwiddleQ30 + stage_twiddle_row(M);
    for (int32_t *blk = x; blk < x + 2 * n; blk += 8 * M) {
        bfly4_plain_portable<Inverse>(blk, 2 * M);
        if (round) {
            for (int d = 0; d < 4; ++d) {
                blk[2 * M * d] = add_wrap(blk[2 * M * d], 8) >> sh;
                blk[2 * M * d + 1] = add_wrap(blk[2 * M * d + 1], 8) >> sh;
            }
            bfly4_tw_run_round_portable<M>(blk + 2, w, sh);
        } else {
            bfly4_tw_run_portable<Inverse, M>(blk + 2, w);
        }
    }
}

TEST(FftAvx2, FirstTwoStagesMatchThePortableForms) {
    if (!have_avx2()) GTEST_SKIP() << "no AVX2 on this CPU";
    std::mt19937 rng(21);
    const std::vector<uint16_t> offs = frame_offsets();
    for (int i = 0; i < 3000; ++i) {
        // Frames: full-scale random at every magnitude, -32768 everywhere,
        // alternating extremes (the Nyquist tone), a single impulse.
        std::vector<int16_t> frame(512, 0);
        const int kind = i % 5, bits = static_cast<int>(rng() % 16);
        for (int k = 0; k < 512; ++k) {
            frame[k] = kind == 1   ? int16_t{-32768}
                       : kind == 2 ? static_cast<int16_t>(k % 2 ? -32768 : 32767)
                       : kind == 3 ? int16_t{0}
                                   : static_cast<int16_t>(static_cast<int32_t>(rng()) >> (16 + bits));
        }
        if (kind == 3) frame[rng() % 512] = static_cast<int16_t>(rng());
        const int e = static_cast<int>(rng() % 32);
        std::vector<int32_t> a(512, 7), b(512, 7);
        fft::avx2::first_two_stages<false>(fft::avx2::FrameFirst{frame.data(), _mm_cvtsi32_si128(e)}, a.data());
        first_radix4_frame_portable<256>(frame.data(), offs.data(), b.data(), e);
        stage_portable<false, 4>(b.data(), 256, 4, false);
        ASSERT_EQ(a, b) << "radix 4 and M = 4, shift " << e << ", case " << i;
        std::fill(a.begin(), a.end(), 7), std::fill(b.begin(), b.end(), 7);
        fft::avx2::first_two_stages_128<false>(fft::avx2::FrameFirst2{frame.data(), _mm_cvtsi32_si128(e)}, a.data());
        first_radix2_frame_portable<256>(frame.data(), offs.data(), b.data(), e);
        stage_portable<false, 2>(b.data(), 128, 4, false);
        ASSERT_EQ(a, b) << "radix 2 and M = 2, shift " << e << ", case " << i;
    }
    // The inverse's bit reversal fused with its first stage and the stage
    // of M = 4 (256 points) or M = 2 (128 points), out of place.
    Words words(22);
    for (int i = 0; i < 3000; ++i) {
        const std::vector<int32_t> z = words.fill(512);
        std::vector<int32_t> a(512, 7), b = z;
        fft::avx2::first_two_stages<true>(fft::avx2::ReversedFirst{z.data()}, a.data());
        reverse_portable(b.data(), 256, 8);
        bfly4_plain_stage1_portable<true>(b.data(), b.data() + 512);
        stage_portable<true, 4>(b.data(), 256, 4, false);
        ASSERT_EQ(a, b) << "256 values, case " << i;
        std::vector<int32_t> c(256, 7), d(z.begin(), z.begin() + 256);
        fft::avx2::first_two_stages_128<true>(fft::avx2::ReversedFirst2{z.data()}, c.data());
        reverse_portable(d.data(), 128, 7);
        radix2_halve_portable(d.data(), d.data() + 256);
        stage_portable<true, 2>(d.data(), 128, 4, false);
        ASSERT_EQ(c, d) << "128 values, case " << i;
    }
}

// Stage M over n values of x: in place against the portable stage, and for
// the inverse also out of place with the last stage's rounding by sh.
template <bool Inverse, int M>
void check_stage(const std::vector<int32_t> &x, int n, int sh, int i) {
    std::vector<int32_t> a(x.begin(), x.begin() + 2 * n), b = a;
    fft::avx2::radix4_stage<Inverse, false, M>(a.data(), a.data(), n);
    stage_portable<Inverse, M>(b.data(), n, sh, false);
    ASSERT_EQ(a, b) << (Inverse ? "inverse" : "forward") << ", M = " << M << ", n = " << n << ", case " << i;
    if (Inverse) {
        std::vector<int32_t> c(2 * n, 7), d(x.begin(), x.begin() + 2 * n);
        fft::avx2::radix4_stage<true, true, M>(d.data(), c.data(), n, sh);
        stage_portable<true, M>(d.data(), n, sh, true);
        ASSERT_EQ(c, d) << "inverse rounded by " << sh << ", M = " << M << ", n = " << n << ", case " << i;
    }
}

TEST(FftAvx2, StagesMatchThePortableForms) {
    if (!have_avx2()) GTEST_SKIP() << "no AVX2 on this CPU";
    Words words(23);
    for (int i = 0; i < 2000; ++i) {
        const std::vector<int32_t> x = words.fill(1024);  // up to 512 values
        const int sh = 4 + static_cast<int>(words.rng() % 28);
        // The stages of both lengths, and M = 128 (a whole 512-point stage).
        check_stage<false, 4>(x, 256, sh, i);
        check_stage<false, 16>(x, 256, sh, i);
        check_stage<false, 64>(x, 256, sh, i);
        check_stage<false, 8>(x, 128, sh, i);
        check_stage<false, 32>(x, 128, sh, i);
        check_stage<false, 128>(x, 512, sh, i);
        check_stage<true, 4>(x, 256, sh, i);
        check_stage<true, 16>(x, 256, sh, i);
        check_stage<true, 64>(x, 256, sh, i);
        check_stage<true, 8>(x, 128, sh, i);
        check_stage<true, 32>(x, 128, sh, i);
        check_stage<true, 128>(x, 512, sh, i);
        if (HasFatalFailure()) return;
    }
}

TEST(FftAvx2, SplitAndFoldMatchThePortableForms) {
    if (!have_avx2()) GTEST_SKIP() << "no AVX2 on this CPU";
    Words words(24);
    for (int i = 0; i < 8000; ++i) {
        const int n = i % 2 ? 512 : 256;
        const std::vector<int32_t> x = words.fill(n + 2);
        // The wrappers' shifts (0, and 8 or 9 after a forward transform), and others.
        const int sh = i % 3 == 0 ? 0 : (i % 3 == 1 ? (n == 512 ? 9 : 8) : static_cast<int>(words.rng() % 12));
        std::vector<int32_t> a = x, b = x;
        if (n == 512) {
            fft::avx2::split_pairs<1>(a.data() + 2, a.data() + n - 2, kFftCosQ30 + 1, kFftCosQ30 + 127, sh);
            split_pairs_portable<1>(b.data() + 2, b.data() + n - 2, kFftCosQ30 + 1, kFftCosQ30 + 127, sh);
        } else {
            fft::avx2::split_pairs<2>(a.data() + 2, a.data() + n - 2, kFftCosQ30 + 2, kFftCosQ30 + 126, sh);
            split_pairs_portable<2>(b.data() + 2, b.data() + n - 2, kFftCosQ30 + 2, kFftCosQ30 + 126, sh);
        }
        ASSERT_EQ(a, b) << "split, n = " << n << ", shift " << sh << ", case " << i;
        // Down shifts up to 40 (32 and more give the sign), up shifts up to 20.
        const bool down = i % 4 < 2;
        const int fsh = static_cast<int>(words.rng() % (down ? 41 : 21));
        a = x, b = x;
        if (n == 512 && down) {
            fft::avx2::fold_pairs<1, true>(a.data() + 2, a.data() + n - 2, kFftCosQ30 + 1, kFftCosQ30 + 127, fsh);
            fold_pairs_portable<1, true>(b.data() + 2, b.data() + n - 2, kFftCosQ30 + 1, kFftCosQ30 + 127, fsh);
        } else if (n == 512) {
            fft::avx2::fold_pairs<1, false>(a.data() + 2, a.data() + n - 2, kFftCosQ30 + 1, kFftCosQ30 + 127, fsh);
            fold_pairs_portable<1, false>(b.data() + 2, b.data() + n - 2, kFftCosQ30 + 1, kFftCosQ30 + 127, fsh);
        } else if (down) {
            fft::avx2::fold_pairs<2, true>(a.data() + 2, a.data() + n - 2, kFftCosQ30 + 2, kFftCosQ30 + 126, fsh);
            fold_pairs_portable<2, true>(b.data() + 2, b.data() + n - 2, kFftCosQ30 + 2, kFftCosQ30 + 126, fsh);
        } else {
            fft::avx2::fold_pairs<2, false>(a.data() + 2, a.data() + n - 2, kFftCosQ30 + 2, kFftCosQ30 + 126, fsh);
            fold_pairs_portable<2, false>(b.data() + 2, b.data() + n - 2, kFftCosQ30 + 2, kFftCosQ30 + 126, fsh);
        }
        ASSERT_EQ(a, b) << "fold, n = " << n << (down ? ", down " : ", up ") << fsh << ", case " << i;
    }
}

// Runs of every length (1 to 12 pairs, with and without a middle bin
// between k and j) inside a longer array: the words outside the pairs,
// the middle bin among them, stay as they are.
TEST(FftAvx2, SplitAndFoldRunsOfEveryLength) {
    if (!have_avx2()) GTEST_SKIP() << "no AVX2 on this CPU";
    Words words(27);
    for (int i = 0; i < 2000; ++i) {
        const std::vector<int32_t> x = words.fill(128);
        const int pairs = 1 + i % 12, middle = (i / 12) % 2;
        const int k = 16, j = k + 4 * pairs - 2 + 2 * middle;  // word offsets of the first k and j
        const int sh = static_cast<int>(words.rng() % 12), fsh = static_cast<int>(words.rng() % 20);
        std::vector<int32_t> a = x, b = x;
        fft::avx2::split_pairs<1>(a.data() + k, a.data() + j, kFftCosQ30 + 1, kFftCosQ30 + 127, sh);
        split_pairs_portable<1>(b.data() + k, b.data() + j, kFftCosQ30 + 1, kFftCosQ30 + 127, sh);
        ASSERT_EQ(a, b) << "split, " << pairs << " pairs, middle " << middle << ", case " << i;
        a = x, b = x;
        fft::avx2::fold_pairs<2, true>(a.data() + k, a.data() + j, kFftCosQ30 + 2, kFftCosQ30 + 126, fsh);
        fold_pairs_portable<2, true>(b.data() + k, b.data() + j, kFftCosQ30 + 2, kFftCosQ30 + 126, fsh);
        ASSERT_EQ(a, b) << "fold down, " << pairs << " pairs, middle " << middle << ", case " << i;
        a = x, b = x;
        fft::avx2::fold_pairs<1, false>(a.data() + k, a.data() + j, kFftCosQ30 + 1, kFftCosQ30 + 127, fsh);
        fold_pairs_portable<1, false>(b.data() + k, b.data() + j, kFftCosQ30 + 1, kFftCosQ30 + 127, fsh);
        ASSERT_EQ(a, b) << "fold up, " << pairs << " pairs, middle " << middle << ", case " << i;
    }
}

// The peak scans: sparse and dense data of every magnitude with the extreme
// negatives, a 16-bit frame off word alignment, every length the contract
// allows up to 512.
TEST(FftAvx2, MagnitudeScansMatchThePortableForms) {
    if (!have_avx2()) GTEST_SKIP() << "no AVX2 on this CPU";
    std::mt19937 rng(26);
    for (int i = 0; i < 20000; ++i) {
        const int n16 = 16 * (1 + static_cast<int>(rng() % 32)), n32 = 8 * (1 + static_cast<int>(rng() % 64));
        std::vector<int16_t> s16(n16 + 1);
        std::vector<int32_t> s32(n32);
        const int bits = static_cast<int>(rng() % 32);
        const bool sparse = i % 3 == 0;
        for (auto &v : s16) v = !sparse || rng() % 16 == 0 ? static_cast<int16_t>(static_cast<int32_t>(rng()) >> (16 + bits % 16)) : 0;
        for (auto &v : s32) v = !sparse || rng() % 16 == 0 ? static_cast<int32_t>(rng()) >> bits : 0;
        if (i % 5 == 0) s16[rng() % (n16 + 1)] = -32768;
        if (i % 5 == 1) s32[rng() % n32] = -2147483647 - 1;
        const int a = i % 2;
        ASSERT_EQ(fft::avx2::or_magnitudes16(s16.data() + a, n16), or_magnitudes16_portable(s16.data() + a, n16)) << i;
        ASSERT_EQ(fft::avx2::or_magnitudes32(s32.data(), n32), or_magnitudes32_portable(s32.data(), n32)) << i;
    }
    alignas(32) int16_t f[16] = {0, -32768, 5, -6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(fft::avx2::or_magnitudes16(f, 16), 0x8007u);
    const int32_t g[8] = {-2147483647 - 1, 0, 0, 0, 0, 0, 0, -1};
    EXPECT_EQ(fft::avx2::or_magnitudes32(g, 8), 0x80000001u);
}

// The real-signal entries by their contract (platform/fft_real.h), on the
// complex routines.
void forward_reference(const int16_t *frame, int shift, int32_t *spectrum, int n, int out_shift) {
    std::vector<int32_t> in(2 * n, 0), out(2 * n);
    for (int i = 0; i < n; ++i) in[2 * i] = shl_w(frame[i], shift);
    (n == 512 ? VRT_FFT_4OFQ30 : VRT_FFT_4EFQ30)(in.data(), out.data(), n, 1);
    for (int w = 0; w < n + 2; ++w) spectrum[w] = shl_w(out[w], out_shift);
}

void inverse_reference(int32_t *buf, int in_shift, int out_shift, int n) {
    std::vector<int32_t> in(2 * n, 0), out(2 * n);
    for (int w = 0; w < n; ++w) in[w] = in_shift > 0 ? shl_w(buf[w], in_shift) : asr(buf[w], -in_shift);
    in[n] = in_shift > 0 ? shl_sat(buf[n], in_shift) : asr(buf[n], -in_shift);
    in[1] = in[n + 1] = 0;  // not read: they reach only the imaginary parts
    for (int k = 1; k < n / 2; ++k) {
        in[2 * (n - k)] = in[2 * k];
        in[2 * (n - k) + 1] = neg_w(in[2 * k + 1]);
    }
    (n == 512 ? VRT_FFT_4OIQ30 : VRT_FFT_4EIQ30)(in.data(), out.data(), n, 1);
    for (int m = 0; m < n; ++m) buf[m] = out_shift >= 0 ? asr(out[2 * m], out_shift) : shl_sat(out[2 * m], -out_shift);
}

using Forward = void (*)(const int16_t *, int, int32_t *, int, int);
using Inverse = void (*)(int32_t *, int, int, int);
struct Form {
    const char *name;
    Forward forward;
    Inverse inverse;
    bool avx2;
};
const Form kForms[] = {{"portable", portable::fft_forward_real_frame, portable::fft_inverse_real_inplace, false},
                       {"SSE2", sse2::fft_forward_real_frame, sse2::fft_inverse_real_inplace, false},
                       {"AVX2", aurvox::avx2::fft_forward_real_frame, aurvox::avx2::fft_inverse_real_inplace, true},
                       {"bound", form::fft_forward_real_frame, form::fft_inverse_real_inplace, false}};

TEST(FftX86, RealEntriesMatchTheComplexRoutines) {
    for (const Form &form : kForms) {
        if (form.avx2 && !have_avx2()) continue;
        std::mt19937 rng(25);
        for (int n : {256, 512}) {
            const int l = n == 256 ? 8 : 9;
            for (int trial = 0; trial < 1500; ++trial) {
                // Frames: all -32768, alternating extremes (the Nyquist
                // tone), an impulse, random at every magnitude; the largest
                // shift the contract allows for the frame, or a smaller one.
                std::vector<int16_t> frame(n, 0);
                const int kind = trial % 5, bits = static_cast<int>(rng() % 16);
                for (int i = 0; i < n; ++i) {
                    frame[i] = kind == 0   ? int16_t{-32768}
                               : kind == 1 ? static_cast<int16_t>(i % 2 ? -32768 : 32767)
                               : kind == 2 ? int16_t{0}
                                           : static_cast<int16_t>(static_cast<int32_t>(rng()) >> (16 + bits));
                }
                if (kind == 2) frame[rng() % n] = static_cast<int16_t>(rng());
                int peak = 0;
                for (int16_t v : frame) peak = std::max(peak, std::abs(int{v}));
                const int room = std::max(0, norm32(peak) - l);
                const int shift = trial % 2 ? room : static_cast<int>(rng() % (room + 1));
                const int out_shift = trial % 3 ? l : static_cast<int>(rng() % (l + 1));
                std::vector<int32_t> a(n + 2, 7), b(n + 2, 7);
                form.forward(frame.data(), shift, a.data(), n, out_shift);
                forward_reference(frame.data(), shift, b.data(), n, out_shift);
                ASSERT_EQ(a, b) << form.name << " forward, n = " << n << ", trial " << trial;
                std::vector<int32_t> c(n + 2, 7);
                portable::fft_forward_real_frame(frame.data(), shift, c.data(), n, out_shift);
                ASSERT_EQ(a, c) << form.name << " forward against the portable form, n = " << n << ", trial " << trial;

                // Spectra: the forward result, or words of every magnitude
                // with -2^31 among them; the block shift the wrapper would
                // choose or a smaller one (the contract's range); result
                // shifts of either sign.
                Words words(static_cast<unsigned>(trial));
                if (trial % 2) a = words.fill(n + 2);
                if (trial % 7 == 0) a[rng() % n] = -2147483647 - 1;
                int32_t m = 0;
                for (int w = 0; w < n; ++w) m = std::max(m, abs_sat(a[w]));
                const int wrapper_shift = norm32(m) - l;
                const int in_shift = wrapper_shift - (trial % 4 ? 0 : static_cast<int>(rng() % 12));
                const int out_sh = trial % 5 ? static_cast<int>(rng() % 36) : -static_cast<int>(rng() % 12);
                b = a;
                std::vector<int32_t> d = a;
                form.inverse(a.data(), in_shift, out_sh, n);
                inverse_reference(b.data(), in_shift, out_sh, n);
                ASSERT_EQ(a, b) << form.name << " inverse, n = " << n << ", shifts " << in_shift << " " << out_sh
                                << ", trial " << trial;
                portable::fft_inverse_real_inplace(d.data(), in_shift, out_sh, n);
                ASSERT_EQ(a, d) << form.name << " inverse against the portable form, n = " << n << ", trial " << trial;
            }
        }
    }
}

}  // namespace

#endif
