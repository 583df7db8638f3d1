// Input pre-processing: high-pass filter, framing with the previous frame's
// tail, envelope tracking on the unwindowed buffer, analysis window.

#include <cstring>

#include "aurvox_agc_dsp.h"
#include "dsp/stages_internal.h"
#include "math/fixed_point.h"
#include "math/kernels_internal.h"
#include "dsp/preproc_portable.h"

using namespace aurvox;

namespace {

constexpr int32_t kSilenceDb = -102400;  // -100 dB, Q10

// 20 log10(v / 2^q) in dB Q10: 10 * log10 in Q11.
int32_t level_db(int32_t v, int16_t q) { return v <= 0 ? kSilenceDb : 10 * log10_q11(v, q); }

// The envelope update from the statistics of the n analysis samples.
void envelope_from(AGC_State *st, const portable::SampleStats &s, int32_t n) {
    const int32_t pos_sum = s.sum - s.neg_sum, neg_sum = s.neg_sum;
    const int16_t neg_cnt = static_cast<int16_t>(s.neg_count);
    const int16_t pos_cnt = static_cast<int16_t>(n > 0 ? n - s.neg_count : 0);
    const int32_t pos_max = s.hi, neg_min = s.lo;
    // Mean magnitudes in Q15 sample units (sample value * 2^15).
    const int32_t mp = pos_cnt > 0 ? divide_q(pos_sum, pos_cnt, 15) : 0;
    const int32_t mn = neg_cnt > 0 ? divide_q(-neg_sum, neg_cnt, 15) : 0;
    const int32_t neg_peak = neg_min == -32768 ? 32767 : -neg_min;
    const int32_t pk = max32(pos_max, neg_peak);
    const int32_t mean = max32(mp, mn);

    const int32_t m = level_db(mean, 30);  // 20 log10(mean / 32768)
    const int32_t p = level_db(pk, 15);    // 20 log10(peak / 32768)
    const int32_t dm = sub_sat(m, st->iMeanLevelPrev);
    const int32_t dp = sub_sat(p, st->iEnvelopePrev);

    int32_t e;
    if (dm > 0) {
        e = 15 * int64_t{dm} < dp ? sat32(int64_t{st->iEnvelope} + 15 * int64_t{dm}) : p;
    } else {
        e = add_sat(st->iEnvelope, 1024) < p ? add_sat(st->iEnvelope, dp >> 1) : p;
    }
    st->iEnvelope = e;
    st->iEnvelopePrev = e;
    st->iMeanLevelPrev = m;
}

}  // namespace

extern "C" {

void AGC_PreProc(AGC_State *st, const int16_t *in, int16_t *ana) {
    const bool bypass = is_bypass(st->cProcMode);
    int16_t frame[AGC_MAX_FRAME_LEN];
    if (st->cHpfMode == 0 || bypass) {
        std::memcpy(frame, in, sizeof(int16_t) * static_cast<size_t>(st->sFrameLen));
    } else {
        const int set = 3 * (st->cHpfMode - 1);
        const int16_t *a = (st->cSampleRate == 0 ? Aurvox_AGC_sHPFCoefA_8K : Aurvox_AGC_sHPFCoefA_16K) + set;
        const int16_t *b = (st->cSampleRate == 0 ? Aurvox_AGC_sHPFCoefB_8K : Aurvox_AGC_sHPFCoefB_16K) + set;
        AGC_HPF(in, frame, a, b, st->asHpfXMem, st->aiHpfYMem, st->sFrameLen);
    }
    AGC_FramePreProc(st, frame, ana);
    const int16_t *w = window_for(*st);
    const int32_t n = st->sAnaLen;
    if (bypass) {
        for (int32_t i = 0; i < n; ++i) ana[i] = portable::windowed(ana[i], w[i]);
        return;
    }
    // The envelope's statistics of the unwindowed samples, taken in the
    // window's pass.
    portable::SampleStats stats;
    int32_t i = form::window_stats(ana, w, n, &stats.sum, &stats.neg_sum, &stats.neg_count, &stats.hi, &stats.lo);
    for (; i < n; ++i) {  // the samples not taken in lanes
        const int32_t x = ana[i];
        stats.add(x);
        ana[i] = portable::windowed(x, w[i]);
    }
    envelope_from(st, stats, n);
}

void AGC_FramePreProc(AGC_State *st, const int16_t *frame, int16_t *ana) {
    const int32_t h = st->sHistLen, f = st->sFrameLen;
    std::memcpy(ana, st->asAnaHist, sizeof(int16_t) * static_cast<size_t>(h));
    std::memcpy(ana + h, frame, sizeof(int16_t) * static_cast<size_t>(f));
    if (st->sAnaLen < st->sFftLen) {
        std::memset(ana + st->sAnaLen, 0, sizeof(int16_t) * static_cast<size_t>(st->sFftLen - st->sAnaLen));
    }
    std::memcpy(st->asAnaHist, frame + (f - h), sizeof(int16_t) * static_cast<size_t>(h));
}

// Envelope in dBFS Q10: follows the frame's peak level, falls to it at once,
// rises at most fifteen times as fast as the mean level, or, with a mean level
// that did not rise, by half the gap per frame once the gap exceeds 1 dB.
void AGC_EnvelopTrace(AGC_State *st, const int16_t *ana) {
    portable::SampleStats stats;
    for (int32_t i = 0; i < st->sAnaLen; ++i) stats.add(ana[i]);
    envelope_from(st, stats, st->sAnaLen);
}

// Q14 window product rounded half up and saturated. The product of two 16-bit
// values fits 32 bits; (2 d w) >> 14 is taken as (d w) >> 13 so that
// -32768 * -32768 cannot overflow. Rounding the one extra bit away,
// ((p >> 13) + 1) >> 1, is (p + 2^13) >> 14, and p + 2^13 fits 32 bits
// (|p| <= 2^30).
void AGC_AddWindow(int16_t *data, const int16_t *window, int32_t n) {
    for (int32_t i = 0; i < n; ++i) data[i] = sat16((int32_t{data[i]} * window[i] + 8192) >> 14);
}

}  // extern "C"
