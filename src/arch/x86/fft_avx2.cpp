// The real transforms' AVX2 forms on x86-64: the portable transforms of
// platform/fft.cpp with the stage loops of fft_avx2.h, four butterflies at a
// time, and their split and fold around its AVX2 pair loops
// (fft::avx2::Pairs); the same words. Bound by x86::, at the end.

#include "math/cpu_x86.h"

#if AURVOX_X86_DISPATCH

#include "arch/x86/fft_avx2.h"
#include "math/fixed_point.h"
#include "platform/fft_real_portable.h"

namespace aurvox::avx2 {

using fft::fold_real;
using fft::kGuard;
using fft::split_real;
using fft::avx2::Pairs;

// The first two stages fused out of the frame, the rest in place, then the
// split.
AURVOX_TARGET_AVX2 void fft_forward_real_frame(const int16_t *frame, int shift, int32_t *spectrum, int n,
                                               int out_shift) {
    using namespace fft::avx2;
    if (n == 512) {
        first_two_stages<false>(FrameFirst{frame, _mm_cvtsi32_si128(kGuard - 2 + shift)}, spectrum);
        radix4_stage<false, false, 16>(spectrum, spectrum, 256);
        radix4_stage<false, false, 64>(spectrum, spectrum, 256);
    } else {
        first_two_stages_128<false>(FrameFirst2{frame, _mm_cvtsi32_si128(kGuard - 1 + shift)}, spectrum);
        radix4_stage<false, false, 8>(spectrum, spectrum, 128);
        radix4_stage<false, false, 32>(spectrum, spectrum, 128);
    }
    split_real<Pairs>(spectrum, n, out_shift);
}

// The bit reversal and the first stage run out of place into a scratch array
// (2 KB of stack), which the last, rounding stage reads back into buf; the
// rare left shift of the result (out_shift < 0) is left to the SSE2 form.
AURVOX_TARGET_AVX2 void fft_inverse_real_inplace(int32_t *buf, int in_shift, int out_shift, int n) {
    using namespace fft::avx2;
    if (out_shift < 0) {
        sse2::fft_inverse_real_inplace(buf, in_shift, out_shift, n);
        return;
    }
    if (in_shift >= 0) {
        fold_real<Pairs>(buf, 0, in_shift, shl_w(buf[0], in_shift), shl_sat(buf[n], in_shift), n);
    } else {
        const int down = -in_shift;
        fold_real<Pairs>(buf, down, 0, asr(buf[0], down), asr(buf[n], down), n);
    }
    const int sh = kGuard + out_shift < 31 ? kGuard + out_shift : 31;
    alignas(32) int32_t tmp[512];
    if (n == 512) {
        first_two_stages<true>(ReversedFirst{buf}, tmp);
        radix4_stage<true, false, 16>(tmp, tmp, 256);
        radix4_stage<true, true, 64>(tmp, buf, 256, sh);
    } else {
        first_two_stages_128<true>(ReversedFirst2{buf}, tmp);
        radix4_stage<true, false, 8>(tmp, tmp, 128);
        radix4_stage<true, true, 32>(tmp, buf, 128, sh);
    }
}

}  // namespace aurvox::avx2

AURVOX_X86_FORMS(fft_forward_real_frame);
AURVOX_X86_FORMS(fft_inverse_real_inplace);

#endif
