// Forward and inverse transforms around the platform FFT, with block floating
// point: before each transform the data are shifted so that the largest
// magnitude leaves exactly log2(n) bits of headroom, and the shift is carried
// from the forward to the inverse transform, which removes it.

#include "aurvox_agc_dsp.h"
#include "math/fixed_point.h"

using namespace aurvox;

namespace {

constexpr int log2_len(int32_t n) { return 30 - norm32(n); }  // 8 for 256, 9 for 512

}  // namespace

extern "C" {

// Spectrum = DFT of (frame * 2^s), bins 0..n/2, as n + 2 words (re, im).
// Returns s. A length other than 256 or 512 is outside the contract: nothing
// is transformed and 0 is returned.
int16_t AGC_FFTPro(const int16_t *frame, int32_t *spectrum, int32_t n) {
    if (n != 256 && n != 512) return 0;
    int32_t m = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t a = frame[i] < 0 ? -frame[i] : frame[i];
        m = a > m ? a : m;
    }
    const int l = log2_len(n);
    const int s = norm32(m) - l;  // silent frame: -l
    int32_t in[2 * AGC_MAX_FFT_LEN];
    int32_t out[2 * AGC_MAX_FFT_LEN];
    // The largest sample lands in [2^(30-l), 2^(31-l)).
    if (s >= 0) {
        for (int32_t i = 0; i < n; ++i) in[2 * i] = shl_w(frame[i], s);
    } else {
        for (int32_t i = 0; i < n; ++i) in[2 * i] = asr(frame[i], -s);
    }
    for (int32_t i = 0; i < n; ++i) in[2 * i + 1] = 0;
    if (n == 512) {
        VRT_FFT_4OFQ30(in, out, n, 1);
    } else {
        VRT_FFT_4EFQ30(in, out, n, 1);
    }
    // Undo the routine's 1/n; the headroom keeps this in range.
    for (int32_t w = 0; w < n + 2; ++w) spectrum[w] = shl_w(out[w], l);
    return static_cast<int16_t>(s);
}

// Back to the time domain: buffer[0..n-1] = real frame in sample units; words
// n and n + 1 (the Nyquist pair) are left as they are. Returns the total shift.
int16_t AGC_IFFTPro(int32_t *buffer, int32_t n, int16_t shift) {
    if (n != 256 && n != 512) return shift;
    int32_t m = 0;
    for (int32_t w = 0; w < n; ++w) {
        const int32_t a = abs_sat(buffer[w]);
        m = a > m ? a : m;
    }
    const int l = log2_len(n);
    const int r = norm32(m) - l;
    int32_t in[2 * AGC_MAX_FFT_LEN];
    int32_t out[2 * AGC_MAX_FFT_LEN];
    // Words below the Nyquist pair are at most m, so their left shift cannot
    // overflow; the Nyquist pair may exceed m and its shift saturates.
    if (r > 0) {
        for (int32_t w = 0; w < n; ++w) in[w] = shl_w(buffer[w], r);
        in[n] = shl_sat(buffer[n], r);
        in[n + 1] = shl_sat(buffer[n + 1], r);
    } else {
        for (int32_t w = 0; w < n + 2; ++w) in[w] = asr(buffer[w], -r);
    }
    // Conjugate-symmetric completion of a real signal's spectrum.
    for (int32_t k = 1; k <= (n - 1) / 2; ++k) {
        in[2 * (n - k)] = in[2 * k];
        in[2 * (n - k) + 1] = neg_w(in[2 * k + 1]);
    }
    if (n == 512) {
        VRT_FFT_4OIQ30(in, out, n, 1);
    } else {
        VRT_FFT_4EIQ30(in, out, n, 1);
    }
    const int16_t t = wrap16(shift + r);
    if (t >= 0) {
        for (int32_t i = 0; i < n; ++i) buffer[i] = asr(out[2 * i], t);
    } else {
        for (int32_t i = 0; i < n; ++i) buffer[i] = shl_sat(out[2 * i], -t);
    }
    return t;
}

}  // extern "C"
