/*
 * Aurvox AGC: the exported DSP interface.
 *
 * The instance record, the fixed-point kernels, the vector routines, the
 * constant tables, the processing stages and the platform FFT routines. Tools
 * and tests use these to drive single stages or to read what the engine
 * decided; applications need only aurvox_agc.h.
 *
 * Fixed-point notation: a value in Qn is the real value times 2^n. Levels and
 * gains are dB in Q10 (1024 = 1 dB, 0 = full scale), linear factors Q10,
 * smoothing factors Q15. C99 and C++ compatible.
 *
 * Words used in the contracts below: "floored" is an arithmetic right shift
 * (towards minus infinity); "rounded half up" adds 2^(k-1) before a right
 * shift by k; "saturated" clamps to the signed 16- or 32-bit range; "wraps"
 * keeps the low 16 or 32 bits (plain integer arithmetic); sat16, sat32,
 * shl_sat (saturating left shift) and norm32 (left shifts that bring a 32-bit
 * value into [2^30, 2^31) or [-2^31, -2^30); norm32(0) = 0) name those steps.
 *
 * Kernels and vector routines are pure. Stages take an instance formatted by
 * Aurvox_AGC_Init, read and write only the fields named in their contract,
 * check no arguments, allocate nothing and report nothing; array arguments
 * must hold the number of elements stated. Every result is bit-exact: the
 * truncations and roundings stated are part of the behaviour.
 */
#ifndef AURVOX_AGC_DSP_H
#define AURVOX_AGC_DSP_H

#include <stdint.h>

#include "aurvox_agc.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AGC_BAND_CAPACITY     257 /* bins of a 512-point one-sided spectrum */
#define AGC_BAND_TOTAL        172 /* sum of Aurvox_AGC_SubBandNumInZone */
#define AGC_MIN_HIST_SLOTS    12  /* sub-window minima kept per band */
#define AGC_LEVEL_HIST_LEN    10  /* envelopes in the frame-level peak hold */
#define AGC_XCORR_LEN         56  /* band differences in the correlation profile */
#define AGC_MAX_FRAME_LEN     160 /* samples per frame at 16 kHz */
#define AGC_MAX_ANA_LEN       320 /* analysis / synthesis length at 16 kHz */
#define AGC_MAX_FFT_LEN       512 /* transform length at 16 kHz */
#define AGC_MAX_SUBBANDS      108 /* analysis sub-bands at 16 kHz */
#define AGC_STATE_TAG         0x41474349u /* "ICGA" in memory on little-endian */

/* One flat, pointer-free record per instance. Field order, types and array
 * lengths are part of the interface: do not reorder. Arrays have the capacity
 * of 16 kHz; at 8 kHz a prefix is used (sHistLen, sSubBandNum entries). Init
 * clears the whole record before it applies the parameters, so a field with
 * no start value of its own starts at 0. */
struct AGC_State {
    /* identification and parameters: uTag is AGC_STATE_TAG once Init has
     * formatted the record (written last). The rest are copies of
     * Aurvox_AGC_Params, written only by Init and SetParams: cBackGrdFloor
     * sits before cBackGrdAtten, and the three dB Q10 step and gain fields
     * are widened to 32 bits. */
    uint32_t uTag;
    int8_t cSampleRate;
    int8_t cLevelCeil;
    int8_t cVadLevelThr;
    int8_t cMaxGain;
    int8_t cMinGain;
    int8_t cGainSpeed;
    int8_t cFreqGainSel;
    int8_t cBackGrdFloor;
    int8_t cBackGrdAtten;
    int8_t cHpfMode;
    uint8_t cAutoTimeCtrl;
    int8_t cRiseHold;
    int32_t iFreqGainUpStep;
    int32_t iFreqGainDownStep;
    int32_t iFixedGainDb;
    int16_t sBandWeightOn;
    int16_t sExtCtrlThr;
    int16_t sLevelSmthWeight;
    int16_t sNoiseWeight;
    int16_t sQuietCntMax;

    /* derived sizes and switches, written by Init and SetParams from the
     * parameters (8 kHz / 16 kHz: sFftLen 256 / 512, sSpecLen 128 / 256,
     * sFrameLen = sHistLen 80 / 160, sAnaLen 160 / 320, sSubBandNum 76 / 108;
     * sFreqGainMax 0, 3072 or 6144 dB Q10; cBackGrdTrack = cBackGrdAtten > 0;
     * sSilenceCntLimit 1000 frames), except cProcMode (mode of the current
     * Apply call, 1..4) and sFftShift (block shift of the current spectrum),
     * which Apply writes. */
    uint8_t cBackGrdTrack;
    uint8_t cRiseHoldCnt;
    int16_t sSilenceCntLimit;
    uint8_t cProcMode;
    uint8_t cWeakVoiceCnt;
    int16_t sFreqGainMax;
    int16_t sFftLen;
    int16_t sFftShift;
    int16_t sSpecLen;
    int16_t sFrameLen;
    int16_t sHistLen;
    int16_t sAnaLen;
    int16_t sSubBandNum;

    /* signal conditioning and synthesis, cleared only by Init: high-pass
     * memories (x[n-1], x[n-2] in samples; y[n-1], y[n-2] as 2^15 times the
     * output, unsaturated), the last sHistLen filtered input samples, the
     * mean, previous and current envelope levels (dBFS Q10) and the
     * overlap-add tail (sHistLen 32-bit windowed samples). */
    int16_t asHpfXMem[2];
    int32_t aiHpfYMem[2];
    int16_t asAnaHist[AGC_MAX_FRAME_LEN];
    int32_t iMeanLevelPrev;
    int32_t iEnvelopePrev;
    int32_t iEnvelope;
    int32_t aiOlaTail[AGC_MAX_FRAME_LEN];

    /* frame level, voice decision and background, dBFS Q10: the last ten
     * envelopes (oldest first, -102400 = -100 dB after Init and SetParams),
     * the peak-hold frame level including the time gain (0 = not yet set),
     * the envelope step, the smoothed level and the background level (-30 dB
     * after Init and SetParams); the silence counter (frames, 0..1110) and
     * the frame smoothing factor (Q15). */
    int32_t aiLevelHist[AGC_LEVEL_HIST_LEN];
    int32_t iFrameLevel;
    int32_t iEnvelopeDelta;
    int32_t iLevelSmth;
    int32_t iBackGrdLevel;
    int16_t sSilenceCnt;
    int16_t sFrameAlpha;

    /* sub-band noise analysis, per band (first sSubBandNum entries), in the
     * amplitude units of AGC_GetFFTAmplitude: time-smoothed and previous
     * frequency-smoothed amplitudes, minimum statistics (running sub-window
     * minimum, 12 stored minima per band, band-major, and their least, the
     * floor), the noise estimate, noise / amplitude (Q10, at most 1024) and
     * the band weights (Q10); the sub-window counter (0..9) and history slot
     * (0..11), noise scale (Q11), frame SNR (dB Q11, >= 0), noise level (dBFS
     * Q10), final and raw voice decisions (t-2, t-1, t), the spectral
     * decision and the smoothed per-call control value. */
    int16_t asBandAmpSmth[AGC_BAND_CAPACITY];
    int16_t asBandAmpPrev[AGC_BAND_CAPACITY];
    int16_t asBandMinSub[AGC_BAND_CAPACITY];
    int16_t asBandMinHist[AGC_BAND_CAPACITY * AGC_MIN_HIST_SLOTS];
    int16_t asBandNoiseFloor[AGC_BAND_CAPACITY];
    int16_t asBandNoise[AGC_BAND_CAPACITY];
    int16_t asBandNoiseRatio[AGC_BAND_TOTAL];
    int16_t asBandWeight[AGC_BAND_TOTAL];
    int16_t sMinSubCnt;
    int16_t sMinHistIdx;
    int16_t sNoiseScale;
    int32_t iFrameSnr;
    int32_t iNoiseLevel;
    uint8_t cFrameVad;
    int8_t acVadHist[3];
    int32_t iSpecVad;
    int16_t sExtCtrlSmth;

    /* gains, dB Q10: whether the frequency gain was lowered this frame, the
     * control mode (1 = this frame is silenced), the time-gain step per frame
     * ((41 cGainSpeed) >> 2), the frequency-path, time-domain and background
     * (0 or below) gains, and the linear Q10 time factor reached at the end
     * of the previous frame (1024 = unity). */
    int8_t cFreqGainDown;
    uint8_t cCtrlMode;
    int32_t iGainStep;
    int32_t iFreqGainDb;
    int32_t iTimeGainDb;
    int32_t iBackGrdGainDb;
    int32_t iTimeGainLinPrev;

    /* spectral correlation and output: the previous frame's mean-removed
     * band-difference profile and its energy, the smoothed correlation (Q15,
     * up to about 46341), the limiter line (slope Q14, half its offset in
     * samples) and the count of consecutive quiet frames. */
    int16_t asXcorrDiffPrev[AGC_XCORR_LEN];
    int32_t iXcorrCoe;
    int32_t iXcorrEnergyPrev;
    int16_t sLimitSlope;
    int16_t sLimitOffset;
    int32_t iQuietCnt;

    /* rise hold (cRiseHold > 0 only; all zero while it is off): the talker's
     * recent envelope peak (dBFS Q8, 0 = not yet set), the time gain held
     * from before a sharp transient (dB Q8), and, above, cRiseHoldCnt (the
     * frames the transient hold still runs) and cWeakVoiceCnt (voiced frames
     * in a row under the margin, at most 255). It keeps two more 16-bit words
     * in the last two entries of asBandMinHist, which no rate analyses (at
     * most AGC_MAX_SUBBANDS bands of minima are in use): the sustained-sound
     * count (frames, 0..400) and, before it, its decision (1 = the sound is
     * taken for music). Nothing writes them while the rise hold is off. */
    int16_t sTalkerLevel;
    int16_t sHeldGainDb;
};

/* ---- constant tables -------------------------------------------------- */

/* log2(1 + i/32) in Q15, 32 (slope, base) pairs: base = T[i], slope =
 * -(T[i+1] - T[i]), T the published ITU-T/ETSI table (T[32] = 32767). */
AURVOX_AGC_EXPORT extern const int16_t Aurvox_AGC_Log2Tab[64];       /* 32 (slope, base) pairs */
/* Seeds of the division: entry i = floor(2^39 / (257 + 2i)), the Q31
 * reciprocal of the midpoint of the i-th of 128 sub-intervals of [1, 2). */
AURVOX_AGC_EXPORT extern const int32_t Aurvox_AGC_tab_invQ30[128];
/* Seeds of the square root, 128 (estimate, factor) pairs, m = (i + 0.5)/128:
 * round(2^31 sqrt(m)) and 1/(2 sqrt(m)) in Q31, saturated to 2^31 - 1 (pairs
 * 0..31 are never selected). */
AURVOX_AGC_EXPORT extern const int32_t Aurvox_AGC_sqrt_table[256];   /* 128 (estimate, factor) pairs */
/* High-pass denominators, Q12, one triple (a0 = -4096, never read; a1; a2,
 * with the sign they are added with) per cHpfMode 1..5 = 80, 120, 150, 300,
 * 500 Hz second-order Butterworth, at 8 kHz. */
AURVOX_AGC_EXPORT extern const int16_t Aurvox_AGC_sHPFCoefA_8K[15];
/* High-pass numerators, Q12 at half their value (b0 = b2, b1 = -2 b0), same
 * triples, 8 kHz. */
AURVOX_AGC_EXPORT extern const int16_t Aurvox_AGC_sHPFCoefB_8K[15];
/* As Aurvox_AGC_sHPFCoefA_8K, at 16 kHz. */
AURVOX_AGC_EXPORT extern const int16_t Aurvox_AGC_sHPFCoefA_16K[15];
/* As Aurvox_AGC_sHPFCoefB_8K, at 16 kHz. */
AURVOX_AGC_EXPORT extern const int16_t Aurvox_AGC_sHPFCoefB_16K[15];
/* Analysis and synthesis window, Q14: entry i of N = 160 is
 * floor(16384 sin(pi (i + 1) / (N + 1))), a sine without its end zeros,
 * symmetric, peaking at 16383. */
AURVOX_AGC_EXPORT extern const int16_t Aurvox_AGC_sWinCoefTab_8K[160];
/* The same rule with N = 320, for 16 kHz. */
AURVOX_AGC_EXPORT extern const int16_t Aurvox_AGC_sWinCoefTab_16K[320];
/* Bin at which each sub-band zone ends: 48, 80, 128, 256, 512. */
AURVOX_AGC_EXPORT extern const int16_t Aurvox_AGC_SubBandFreqPoint[5];
/* Bins per band in each zone: 1, 2, 4, 4, 4. */
AURVOX_AGC_EXPORT extern const int16_t Aurvox_AGC_SubBandStep[5];
/* Bands per zone: 48, 16, 12, 32, 64; the first 3 (8 kHz) or 4 (16 kHz)
 * sum to sSubBandNum. */
AURVOX_AGC_EXPORT extern const int16_t Aurvox_AGC_SubBandNumInZone[5];

/* ---- scalar kernels ----------------------------------------------------- */

/* 2^(x/32768) in Q14 for a Q15 fraction x in [0, 32767]: a quadratic in Q14
 * whose sum is rounded half up, 16444 at 0 (0.37 % high) to 32701 at 32767;
 * never saturates. A negative x runs through the same quadratic (results
 * 11401..16444), outside its range of use. */
AURVOX_AGC_EXPORT int16_t Aurvox_AGC_exp2_s(int16_t x);
/* 10^(x/32768) in Q15 for a Q15 exponent x >= 0: 32888 at 0 (0.37 % high)
 * to 327200 at 32767. x log2(10) is formed with mult_r and shl_sat, its
 * fraction goes through the exp2_s quadratic and its integer part through an
 * exact power of two. Any negative x gives 0. */
AURVOX_AGC_EXPORT int32_t Aurvox_AGC_L_exp10_s(int16_t x);
/* 10^(x/32768) in Q15 for a 32-bit Q15 exponent x >= 0: 10^frac (as
 * L_exp10_s) times an exact 1, 10, 100 or 1000 below 131072 (32888 at 0,
 * 327200000 at 131071); from 131072 to 157826 times 10000, saturated (2^31 - 1
 * from 157811 on); above 157826 2147483647. Negative x gives 0 (callers
 * divide by 10^-x instead). */
AURVOX_AGC_EXPORT int32_t Aurvox_AGC_L_exp10_i(int32_t x);
/* log2(x) = exponent + fraction / 32768 for x > 0: exponent = 30 - norm32(x)
 * (0..30), fraction in Q15 (0..32766) by linear interpolation in
 * Aurvox_AGC_Log2Tab, floored (3 gives (1, 19167)). x <= 0 writes exponent 0
 * and fraction 0. Both pointers must be valid. */
AURVOX_AGC_EXPORT void Aurvox_AGC_Log2(int32_t x, int16_t *exponent, int16_t *fraction);
/* log10(x / 2^q) in Q11 (2048 = 1.0) for x in Qq, from the table logarithm,
 * floored and often one low: (10, 0) gives 2047, (2^31 - 1, 0) 19111. x <= 0
 * gives -20480 (-10.0) whatever q. The final product is plain 32-bit: keep
 * |log2(x / 2^q)| under about 53 (results within +-16.0), beyond it wraps. */
AURVOX_AGC_EXPORT int16_t Aurvox_AGC_Log10(int32_t x, int16_t q);
/* num / den in Qq (num 2^q / den): a table-seeded Q31 reciprocal, two Newton
 * steps and one product, all truncating, so exact quotients often come out
 * one low (12/4 = 2; 1/2 in Q15 = 16383). Below 2^30 in magnitude the result
 * is within -1..+1 of floor(num 2^q / den) for operands of one sign, 0..+2
 * for mixed signs; +-2 above. Overflow of Qq saturates to the 32-bit limits;
 * num 0 gives 0. den = 0 is not detected: about num 2^(q - 30) (0 for 16-bit
 * num at q <= 15). */
AURVOX_AGC_EXPORT int32_t Aurvox_AGC_L_divide_Q(int32_t num, int32_t den, int16_t q);
/* Q31 product rounded half up: (a b + 2^30) >> 31 from the exact 64-bit
 * product, floored, so (-1, 1) gives 0; only (-2^31, -2^31) saturates, to
 * 2147483647. */
AURVOX_AGC_EXPORT int32_t Aurvox_AGC_L_mpy_32(int32_t a, int32_t b);
/* sqrt(x 2^31) (Q31 in, Q31 out) for x > 0: table seed and two corrections
 * with one factor, after an even normalisation undone by a floored shift;
 * relative error below 2.1e-5. 1 gives 46340, 2^30 1518500295, 2^31 - 1
 * 2147483647. x <= 0 gives 0. */
AURVOX_AGC_EXPORT int32_t Aurvox_AGC_L_sqrt32x32(int32_t x);
/* Doublings that bring x to at least 2^62 in magnitude (a negative x is
 * complemented first): 0..62; 0 and -1 give 63. 1 and -2 give 62, 5 gives
 * 60, 2^62, 2^63 - 1 and -2^63 give 0. */
AURVOX_AGC_EXPORT int16_t Aurvox_AGC_norm_ll(int64_t x);

/* ---- vector routines ---------------------------------------------------- */

/* Sum of p[0..n-1] in plain 32-bit arithmetic (wraps); n <= 0 gives 0. */
AURVOX_AGC_EXPORT int32_t AGC_GetSumInt8(const int8_t *p, int32_t n);
/* Sum of p[0..n-1] in plain 32-bit arithmetic (wraps); n <= 0 gives 0. */
AURVOX_AGC_EXPORT int32_t AGC_GetSumINT16(const int16_t *p, int32_t n);
/* Smallest of p[0..n-1]; n must be at least 1 (there is no empty result). */
AURVOX_AGC_EXPORT int16_t AGC_GetMinINT16(const int16_t *p, int16_t n);
/* Largest of p[0..n-1]; n must be at least 1. */
AURVOX_AGC_EXPORT int16_t AGC_GetMaxINT16(const int16_t *p, int32_t n);
/* Largest of p[0..n-1]; n must be at least 1. */
AURVOX_AGC_EXPORT int32_t AGC_GetMaxINT32(const int32_t *p, int16_t n);
/* Mean of p[0..n-1] through Aurvox_AGC_L_divide_Q(sum, n, 0), saturated to
 * 16 bits; not an exact division: {5} gives 4, {4, 4, 4, 4} gives 3, ten
 * samples of 100 give 100, {-4, -4, -4, -4} gives -4. n <= 0 gives 0. */
AURVOX_AGC_EXPORT int16_t AGC_GetMeanINT16(const int16_t *p, int32_t n);
/* Sliding weighted sum with 2h + 1 Q15 taps coef[0..2h], h = floor(win/2)
 * (win <= 1 is one tap): out[i] = sum of sat32(2 coef[k] in[i-h+k]),
 * accumulated with saturation, rounded half up to 16 bits, for h <= i < n-h;
 * the h samples at each edge are copied. in and out are distinct arrays. */
AURVOX_AGC_EXPORT void AGC_SlideSmooth(const int16_t *in, int16_t *out, int32_t n, const int16_t *coef,
                                       int32_t win);

/* ---- signal conditioning ------------------------------------------------ */

/* Biquad high-pass, direct form I, over the low 16 bits of n as a count (none
 * for n <= 0); a: Q12 triple (a1, a2 used), b: Q12 triple at half value.
 * y = (b.x 2^16 + a.y + 2^11) >> 12 from an exact 64-bit sum, wrapped to 32
 * bits (y = 2^15 output, unsaturated); out = shl_sat(y, 1) rounded half up to
 * 16 bits, saturated. xMem, yMem: x[n-1], x[n-2] and y[n-1], y[n-2], read and
 * written back. out is a different array from in. */
AURVOX_AGC_EXPORT void AGC_HPF(const int16_t *in, int16_t *out, const int16_t *a, const int16_t *b,
                               int16_t *xMem, int32_t *yMem, int32_t n);
/* One input frame in[0..sFrameLen-1] (only read) to the analysis buffer
 * ana[0..sFftLen-1]: high-pass filter of cHpfMode (rw asHpfXMem, aiHpfYMem)
 * unless cHpfMode is 0 or cProcMode 2/3, AGC_FramePreProc, AGC_EnvelopTrace
 * (skipped in cProcMode 2/3, levels held), then the window of cSampleRate on
 * the first sAnaLen samples. Samples keep their 16-bit scale. */
AURVOX_AGC_EXPORT void AGC_PreProc(AGC_State *st, const int16_t *in, int16_t *ana);
/* ana = asAnaHist[0..sHistLen-1], then frame[0..sFrameLen-1], then zeros up
 * to sFftLen; then asAnaHist = the newest sHistLen samples of frame. Plain
 * copies; reads sHistLen, sFrameLen, sAnaLen, sFftLen. */
AURVOX_AGC_EXPORT void AGC_FramePreProc(AGC_State *st, const int16_t *frame, int16_t *ana);
/* Envelope of ana[0..sAnaLen-1] (unwindowed), dBFS Q10: the larger of the
 * positive and negative mean magnitudes (Q15) and the peak (-32768 counts as
 * 32767) to 20 log10 through Log10, floored, -102400 for silence. iEnvelope
 * falls to the peak level at once and rises at most 15 times the rise of the
 * mean level, or by half the gap (floored) once it exceeds 1 dB; steps
 * saturate. rw iEnvelope, iEnvelopePrev (left equal to it), iMeanLevelPrev. */
AURVOX_AGC_EXPORT void AGC_EnvelopTrace(AGC_State *st, const int16_t *ana);
/* data[i] = data[i] window[i] / 16384 (Q14 window) rounded half up and
 * saturated to 16 bits, in place, for i < n; n <= 0 does nothing. The window
 * tables (at most 16383) never saturate. */
AURVOX_AGC_EXPORT void AGC_AddWindow(int16_t *data, const int16_t *window, int32_t n);
/* Soft limiter, 32-bit frame in[0..sFrameLen-1] to 16-bit out (nothing for
 * sFrameLen <= 0): x > 0 gives min(x, (sLimitSlope x >> 14) - 2 sLimitOffset)
 * (64-bit product, floored), x < 0 the mirror with max and + 2 sLimitOffset,
 * then sat16. The line runs through (39322, 31130) and meets the identity at
 * the knee, 29491 for cLevelCeil -1..-3, lower for lower targets; samples
 * within the knee pass unchanged. Reads only; writes no field. */
AURVOX_AGC_EXPORT void AGC_PostProc(const AGC_State *st, const int32_t *in, int16_t *out);

/* ---- spectral transform and synthesis ------------------------------------ */

/* Forward transform of frame[0..n-1] (only read), n = 256 or 512, in block
 * floating point. Returns s = norm32(max |frame|) - log2 n (7..22 at 256,
 * 6..21 at 512, -log2 n for silence) and writes spectrum[0..n+1], bins 0..n/2
 * as (re, im): the unnormalised DFT of frame 2^s (the routine's 1/n undone by a
 * left shift); small components lose their lowest log2 n bits. Divide by 2^s
 * for sample units. Any other n writes nothing and returns 0. */
AURVOX_AGC_EXPORT int16_t AGC_FFTPro(const int16_t *frame, int32_t *spectrum, int32_t n);
/* Inverse of AGC_FFTPro: buffer[0..n+1] holds bins 0..n/2, shifted by r that
 * leaves the largest magnitude below the Nyquist pair log2 n bits of
 * headroom, completed conjugate-symmetrically and inverted. buffer[0..n-1] =
 * the real parts in sample units, floored by t = shift + r (16-bit) when
 * t >= 0, shl_sat by -t otherwise; words n, n+1 unchanged; returns t. Any
 * other n changes nothing and returns shift. */
AURVOX_AGC_EXPORT int16_t AGC_IFFTPro(int32_t *buffer, int32_t n, int16_t shift);
/* Synthesis window of cSampleRate on work[0..sAnaLen-1] (AGC_AddWindow_in32);
 * then, for outSel 0 only, work[0..sHistLen-1] += aiOlaTail (saturating) and
 * aiOlaTail = work[sFrameLen..sFrameLen+sHistLen-1], so that
 * work[0..sFrameLen-1] is the finished frame. outSel != 0 leaves aiOlaTail
 * untouched. Reads cSampleRate, sAnaLen, sHistLen, sFrameLen. */
AURVOX_AGC_EXPORT void AGC_FrameOverlap(int32_t *work, AGC_State *st, int32_t outSel);
/* data[i] = (data[i] window[i]) / 16384 (Q14 window) rounded half up, in
 * place, for i < n; n <= 0 does nothing. The product wraps in 32 bits (does not
 * saturate): with windows of at most 16383, |data| up to 131072 is safe. */
AURVOX_AGC_EXPORT void AGC_AddWindow_in32(int32_t *data, const int16_t *window, int32_t n);

/* ---- voice activity and noise analysis ----------------------------------- */

/* Bin amplitudes of n (re, im) bins W_i = X_i 2^shift (X_i in sample units):
 * amp[i] = sat16 of about |X_i| / 16, from the upper 16 bits of each word,
 * rounded half up (words under 2^15 in magnitude count as 0), L_sqrt32x32 and
 * 1/sqrt 2, floored (or shl_sat) by shift + 2. Returns 10 Log10 of the summed
 * Q31 bin powers with the scaling removed, about 10 log10(sum |X_i|^2 / 2^30)
 * in dB Q11; n <= 0 or a silent spectrum gives -204800. Pure. */
AURVOX_AGC_EXPORT int32_t AGC_GetFFTAmplitude(const int32_t *spectrum, int16_t *amp, int32_t n,
                                              int16_t shift);
/* Reads bands[7..63]: the profile (B[k+8] >> 2) - (B[k+7] >> 2), k < 56,
 * mean removed (16-bit wrap), replaces asXcorrDiffPrev and its energy
 * iXcorrEnergyPrev; iXcorrCoe = 0.8 old + 0.2 |cross / sqrt(energies)| (Q15,
 * floored; up to about 46341, as an even normalisation leaves a factor of
 * sqrt 2); the new term is 0 while either energy is 0. Sums wrap in 32 bits. */
AURVOX_AGC_EXPORT void AGC_GetXcorrCoe(const int16_t *bands, AGC_State *st);
/* Frame smoothing factor, Q15: 0.7 alphaPrev + 0.3 / (1 + (prev/cur - 1)^2),
 * rounded half up, the ratio taken in Q10; cur <= 0 counts as no change (new
 * term 32767). prev, cur: summed band amplitudes of the last (smoothed) and
 * this frame. Stays in [0, 32767] for alphaPrev there. Pure. */
AURVOX_AGC_EXPORT int16_t AGC_GetAlpha_c(int32_t prev, int32_t cur, int16_t alphaPrev);
/* Per-band factor scale b^2 / ((a - b)^2 + b^2) (Q15 for a Q15 scale),
 * rounded half up and saturated to 16 bits: scale or one less at a = b,
 * falling as a moves away from b; 0 when b is 0 (a = b = 0 included). a - b
 * wraps to 16 bits. Pure. */
AURVOX_AGC_EXPORT int16_t AGC_GetAlpha(int16_t a, int16_t b, int32_t scale);
/* Sub-band analysis of spectrum bins 0..sSpecLen-1 (shift sFftShift): band
 * amplitudes smoothed across bands and over time (rw sFrameAlpha,
 * asBandAmpSmth, asBandAmpPrev), a minimum-statistics floor over 12 sub-windows
 * of 10 frames (asBandMinSub, asBandMinHist, sMinSubCnt, sMinHistIdx,
 * asBandNoiseFloor), speech flags into flags[0..sSubBandNum-1] (scratch),
 * iSpecVad (more than 20 of bands 8..63 flagged), sNoiseScale, asBandNoise
 * (>= 1), asBandNoiseRatio, iFrameSnr, and through AGC_GetXcorrCoe iXcorrCoe. */
AURVOX_AGC_EXPORT void AGC_GetFreqVadAndNoise(AGC_State *st, const int32_t *spectrum, int8_t *flags);
/* The analysis of one frame: AGC_GetFreqVadAndNoise, AGC_FrameLevelCalc,
 * AGC_UpdateFrameVAD (with ctrl), AGC_UpdateBackGrdPara and
 * AGC_UpdateNoiseLevel, in that order (the silence counter may clear the
 * voice decision before the noise level sees it). flags: at least
 * sSubBandNum bytes of scratch. */
AURVOX_AGC_EXPORT void AGC_VoiceParaCalc(AGC_State *st, const int32_t *spectrum, int32_t ctrl,
                                         int8_t *flags);
/* Pushes iEnvelope into aiLevelHist; iFrameLevel = max(history) + iTimeGainDb
 * when not below the held level (0 = unset: the envelope), else 0.3 new +
 * 0.7 old (floored); set to cLevelCeil dB when above it while iEnvelope + both
 * gains are not. Writes iEnvelopeDelta and iLevelSmth (sLevelSmthWeight Q10 of
 * the old value plus the rest of iEnvelope + iTimeGainDb, floored; weight 0:
 * iFrameLevel). Reads iEnvelope, iTimeGainDb, iFreqGainDb, cLevelCeil. */
AURVOX_AGC_EXPORT void AGC_FrameLevelCalc(AGC_State *st);
/* Raw decision 1 when iFrameLevel and iEnvelope reach cVadLevelThr dB and
 * iSpecVad is set (always 1 in cProcMode 2/3, 0 in mode 4); cFrameVad = any of
 * the last three raw decisions (acVadHist: two frames of hangover). Outside
 * modes 2..4 first sExtCtrlSmth = (1004 sExtCtrlSmth + 20 ctrl) >> 10, floored,
 * low 16 bits kept. */
AURVOX_AGC_EXPORT void AGC_UpdateFrameVAD(AGC_State *st, int32_t ctrl);
/* Only when cBackGrdTrack is 1: sSilenceCnt grows by the gap, at most 10 (to
 * at most 1110), on frames whose level less iTimeGainDb is at or under the
 * midpoint of iBackGrdLevel and cBackGrdFloor dB, else shrinks by 50 (not
 * below 0); from sSilenceCntLimit on it clears cFrameVad. On voiced frames
 * above the floor, iBackGrdLevel moves 10/1024 of the way to iEnvelope
 * (floored). */
AURVOX_AGC_EXPORT void AGC_UpdateBackGrdPara(AGC_State *st);
/* On unvoiced frames (cFrameVad 0) with iFrameSnr under 2048 (1 dB Q11):
 * iNoiseLevel = (973 old + 51 (iEnvelope + iTimeGainDb)) / 1024, the sum
 * saturated, rounded half up (dBFS Q10); otherwise unchanged. */
AURVOX_AGC_EXPORT void AGC_UpdateNoiseLevel(AGC_State *st);

/* ---- gain computation and application ------------------------------------ */

/* AGC_FreqGainCalc, AGC_TimeGainCalc, AGC_BackGrdGainCalc, in that order (the
 * time gain reads this frame's frequency gain and cFreqGainDown). With the
 * rise hold on (cRiseHold > 0) it first updates sTalkerLevel (up at once to
 * the envelope of voiced frames while no transient hold runs, else down
 * 8/256 dB a frame, 128/256 once 150 voiced frames in a row lay more than
 * cRiseHold dB under it) and the transient hold (cRiseHoldCnt, sHeldGainDb:
 * 100 frames, ended early by a voiced frame at least 10 frames into it whose
 * envelope rises to within 10 dB of sTalkerLevel and at most 6 dB above it);
 * then both gains are not raised while the hold runs, on frames more than
 * cRiseHold dB under sTalkerLevel, or on frames more than 3 dB under it with
 * iFrameSnr under 20 dB; a time gain that may rise rises 30 steps more on
 * a frame more than 7 dB under the target (with the frequency gain, against
 * cLevelCeil - sFreqGainMax + iFreqGainDb); the frequency gain is not lowered
 * for a held transient, and while the hold runs the time gain goes back to
 * sHeldGainDb on every frame that it keeps 0.5 dB under the target. Off,
 * none of this runs. */
AURVOX_AGC_EXPORT void AGC_GainCalc(AGC_State *st);
/* iFreqGainDb (dB Q10) towards cLevelCeil - 0.5 dB - iFrameLevel, on voiced
 * frames only (else held): dead band +-0.25 dB; up by iFreqGainUpStep (half
 * within 2 dB of the target) only while sExtCtrlSmth > sExtCtrlThr,
 * iXcorrCoe > 16384 and no onset; down by iFreqGainDownStep (twice at an
 * onset); set exactly within a step. Limited to [max(cMinGain, -12) dB,
 * min(sFreqGainMax, cMaxGain dB)], 0 at cGainSpeed 0. Writes cFreqGainDown
 * (1 = lowered); cProcMode 2/3: gain 0. */
AURVOX_AGC_EXPORT void AGC_FreqGainCalc(AGC_State *st);
/* iTimeGainDb (dB Q10) in steps s = iGainStep. Audible frames more than
 * 0.5 dB under the target: +s (+6s when the level is over 3 dB under cLevelCeil
 * - sFreqGainMax + iFreqGainDb) only on clean voiced frames (iFrameSnr > 6 dB,
 * iXcorrCoe > 16384, no long silence) with sExtCtrlSmth > sExtCtrlThr, else
 * held or -s. Other frames: minus the excess over -1 dBFS, or 5s, 3s, or the
 * excess over the target; iQuietCnt > sQuietCntMax takes s off gains of 1056
 * and more. iFixedGainDb at cGainSpeed 0. The new value, limited to
 * cMinGain..cMaxGain dB, is taken at once when higher; a lower one is
 * approached 5/8 of the way per frame (floored). */
AURVOX_AGC_EXPORT void AGC_TimeGainCalc(AGC_State *st);
/* iBackGrdGainDb (dB Q10, 0 or below): 0 unless cBackGrdTrack is 1; while
 * sSilenceCnt < sSilenceCntLimit it decays by 819/1024 per frame (floored, so
 * it settles at -4..-1, not 0); beyond, on unvoiced frames, it falls by
 * 3 cBackGrdAtten Q10 per frame until at or just below -cBackGrdAtten dB. */
AURVOX_AGC_EXPORT void AGC_BackGrdGainCalc(AGC_State *st);
/* cCtrlMode = 1 (silence this frame) when request is 1, or when cAutoTimeCtrl
 * is 1 and iLevelSmth - iTimeGainDb lies under cVadLevelThr dB; else 0. Made
 * afresh every frame, no hold. */
AURVOX_AGC_EXPORT void AGC_CtrlModeJudge(AGC_State *st, int32_t request);
/* Time gain on frame[0..sAnaLen-1] in place: target factor (Q10) 10^(g/20) for
 * g = iTimeGainDb + iBackGrdGainDb (1028 at 0 dB, about 1020 just below), or 0
 * when cCtrlMode is 1. frame[0..n-1] ramp from iTimeGainLinPrev by
 * (target - prev) / sFrameLen in Q5, the rest keep the last factor; sample =
 * (factor x) >> 10, floored, low 32 bits. iTimeGainLinPrev = last factor, or 0
 * when it lies within +-sFrameLen of 0. */
AURVOX_AGC_EXPORT void AGC_TimeGainControl(AGC_State *st, int32_t *frame, int32_t n);
/* Unless cCtrlMode is set (nothing changes): per band, gain 10^(iFreqGainDb/20)
 * (Q10) on the speech part 1 - asBandNoiseRatio, unity on the noise part,
 * times asBandWeight when sBandWeightOn; the weights move 0.3 per frame towards
 * 1 - sNoiseWeight ratio (Q10) either way. Both words of bins 0..sSpecLen-1
 * become (x factor) >> 10, floored and saturated to 32 bits; Nyquist kept. */
AURVOX_AGC_EXPORT void AGC_FreqGainControl(AGC_State *st, int32_t *spectrum);

/* ---- platform FFT ---------------------------------------------------------
 * Complex transforms of n interleaved (re, im) signed 32-bit values in natural
 * order, out of place (in and out distinct), both directions scaled by 1/n.
 * No overflow for inputs below 2^(31 - log2 n) in magnitude. The input is not
 * modified by this implementation; callers must not rely on that (a vendor
 * routine may use it as scratch). flag is reserved (callers pass 1). Return 0.
 * Each routine has a fixed length: n must be that length. Integer arithmetic
 * with rounding half up at every stage: within about 1.2 LSB of the exact
 * DFT / n, the same on every platform. */

/* out[k] = (1/256) sum in[m] e^(-j 2 pi k m / 256), k = 0..255. */
AURVOX_AGC_EXPORT int32_t VRT_FFT_4EFQ30(int32_t *in, int32_t *out, int32_t n, int32_t flag); /* fwd 256 */
/* out[k] = (1/512) sum in[m] e^(-j 2 pi k m / 512), k = 0..511. */
AURVOX_AGC_EXPORT int32_t VRT_FFT_4OFQ30(int32_t *in, int32_t *out, int32_t n, int32_t flag); /* fwd 512 */
/* out[m] = (1/256) sum in[k] e^(+j 2 pi k m / 256), m = 0..255. */
AURVOX_AGC_EXPORT int32_t VRT_FFT_4EIQ30(int32_t *in, int32_t *out, int32_t n, int32_t flag); /* inv 256 */
/* out[m] = (1/512) sum in[k] e^(+j 2 pi k m / 512), m = 0..511. */
AURVOX_AGC_EXPORT int32_t VRT_FFT_4OIQ30(int32_t *in, int32_t *out, int32_t n, int32_t flag); /* inv 512 */

#ifdef __cplusplus
}
#endif

#endif /* AURVOX_AGC_DSP_H */
