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
#define AGC_LEVEL_HIST_LEN    10
#define AGC_XCORR_LEN         56
#define AGC_MAX_FRAME_LEN     160
#define AGC_MAX_ANA_LEN       320
#define AGC_MAX_FFT_LEN       512
#define AGC_MAX_SUBBANDS      108
#define AGC_STATE_TAG         0x41474349u /* "ICGA" in memory on little-endian */

/* One flat, pointer-free record per instance. Field order, types and array
 * lengths are part of the interface: do not reorder. */
struct AGC_State {
    /* identification and parameters */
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
    int32_t iFreqGainUpStep;
    int32_t iFreqGainDownStep;
    int32_t iFixedGainDb;
    int16_t sBandWeightOn;
    int16_t sExtCtrlThr;
    int16_t sLevelSmthWeight;
    int16_t sNoiseWeight;
    int16_t sQuietCntMax;

    /* derived sizes and switches */
    uint8_t cBackGrdTrack;
    int16_t sSilenceCntLimit;
    uint8_t cProcMode;
    int16_t sFreqGainMax;
    int16_t sFftLen;
    int16_t sFftShift;
    int16_t sSpecLen;
    int16_t sFrameLen;
    int16_t sHistLen;
    int16_t sAnaLen;
    int16_t sSubBandNum;

    /* signal conditioning and synthesis */
    int16_t asHpfXMem[2];
    int32_t aiHpfYMem[2];
    int16_t asAnaHist[AGC_MAX_FRAME_LEN];
    int32_t iMeanLevelPrev;
    int32_t iEnvelopePrev;
    int32_t iEnvelope;
    int32_t aiOlaTail[AGC_MAX_FRAME_LEN];

    /* frame level, voice decision and background */
    int32_t aiLevelHist[AGC_LEVEL_HIST_LEN];
    int32_t iFrameLevel;
    int32_t iEnvelopeDelta;
    int32_t iLevelSmth;
    int32_t iBackGrdLevel;
    int16_t sSilenceCnt;
    int16_t sFrameAlpha;

    /* sub-band noise analysis */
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

    /* gains */
    int8_t cFreqGainDown;
    uint8_t cCtrlMode;
    int32_t iGainStep;
    int32_t iFreqGainDb;
    int32_t iTimeGainDb;
    int32_t iBackGrdGainDb;
    int32_t iTimeGainLinPrev;

    /* spectral correlation and output */
    int16_t asXcorrDiffPrev[AGC_XCORR_LEN];
    int32_t iXcorrCoe;
    int32_t iXcorrEnergyPrev;
    int16_t sLimitSlope;
    int16_t sLimitOffset;
    int32_t iQuietCnt;
};

/* ---- constant tables -------------------------------------------------- */
AURVOX_AGC_EXPORT extern const int16_t Aurvox_AGC_Log2Tab[64];       /* 32 (slope, base) pairs */
AURVOX_AGC_EXPORT extern const int32_t Aurvox_AGC_tab_invQ30[128];
AURVOX_AGC_EXPORT extern const int32_t Aurvox_AGC_sqrt_table[256];   /* 128 (estimate, factor) pairs */
AURVOX_AGC_EXPORT extern const int16_t Aurvox_AGC_sHPFCoefA_8K[15];
AURVOX_AGC_EXPORT extern const int16_t Aurvox_AGC_sHPFCoefB_8K[15];
AURVOX_AGC_EXPORT extern const int16_t Aurvox_AGC_sHPFCoefA_16K[15];
AURVOX_AGC_EXPORT extern const int16_t Aurvox_AGC_sHPFCoefB_16K[15];
AURVOX_AGC_EXPORT extern const int16_t Aurvox_AGC_sWinCoefTab_8K[160];
AURVOX_AGC_EXPORT extern const int16_t Aurvox_AGC_sWinCoefTab_16K[320];
AURVOX_AGC_EXPORT extern const int16_t Aurvox_AGC_SubBandFreqPoint[5];
AURVOX_AGC_EXPORT extern const int16_t Aurvox_AGC_SubBandStep[5];
AURVOX_AGC_EXPORT extern const int16_t Aurvox_AGC_SubBandNumInZone[5];

/* ---- scalar kernels ----------------------------------------------------- */
AURVOX_AGC_EXPORT int16_t Aurvox_AGC_exp2_s(int16_t x);
AURVOX_AGC_EXPORT int32_t Aurvox_AGC_L_exp10_s(int16_t x);
AURVOX_AGC_EXPORT int32_t Aurvox_AGC_L_exp10_i(int32_t x);
AURVOX_AGC_EXPORT void Aurvox_AGC_Log2(int32_t x, int16_t *exponent, int16_t *fraction);
AURVOX_AGC_EXPORT int16_t Aurvox_AGC_Log10(int32_t x, int16_t q);
AURVOX_AGC_EXPORT int32_t Aurvox_AGC_L_divide_Q(int32_t num, int32_t den, int16_t q);
AURVOX_AGC_EXPORT int32_t Aurvox_AGC_L_mpy_32(int32_t a, int32_t b);
AURVOX_AGC_EXPORT int32_t Aurvox_AGC_L_sqrt32x32(int32_t x);
AURVOX_AGC_EXPORT int16_t Aurvox_AGC_norm_ll(int64_t x);

/* ---- vector routines ---------------------------------------------------- */
AURVOX_AGC_EXPORT int32_t AGC_GetSumInt8(const int8_t *p, int32_t n);
AURVOX_AGC_EXPORT int32_t AGC_GetSumINT16(const int16_t *p, int32_t n);
AURVOX_AGC_EXPORT int16_t AGC_GetMinINT16(const int16_t *p, int16_t n);
AURVOX_AGC_EXPORT int16_t AGC_GetMaxINT16(const int16_t *p, int32_t n);
AURVOX_AGC_EXPORT int32_t AGC_GetMaxINT32(const int32_t *p, int16_t n);
AURVOX_AGC_EXPORT int16_t AGC_GetMeanINT16(const int16_t *p, int32_t n);
AURVOX_AGC_EXPORT void AGC_SlideSmooth(const int16_t *in, int16_t *out, int32_t n, const int16_t *coef,
                                       int32_t win);

/* ---- signal conditioning ------------------------------------------------ */
AURVOX_AGC_EXPORT void AGC_HPF(const int16_t *in, int16_t *out, const int16_t *a, const int16_t *b,
                               int16_t *xMem, int32_t *yMem, int32_t n);
AURVOX_AGC_EXPORT void AGC_PreProc(AGC_State *st, const int16_t *in, int16_t *ana);
AURVOX_AGC_EXPORT void AGC_FramePreProc(AGC_State *st, const int16_t *frame, int16_t *ana);
AURVOX_AGC_EXPORT void AGC_EnvelopTrace(AGC_State *st, const int16_t *ana);
AURVOX_AGC_EXPORT void AGC_AddWindow(int16_t *data, const int16_t *window, int32_t n);
AURVOX_AGC_EXPORT void AGC_PostProc(const AGC_State *st, const int32_t *in, int16_t *out);

/* ---- spectral transform and synthesis ------------------------------------ */
AURVOX_AGC_EXPORT int16_t AGC_FFTPro(const int16_t *frame, int32_t *spectrum, int32_t n);
AURVOX_AGC_EXPORT int16_t AGC_IFFTPro(int32_t *buffer, int32_t n, int16_t shift);
AURVOX_AGC_EXPORT void AGC_FrameOverlap(int32_t *work, AGC_State *st, int32_t outSel);
AURVOX_AGC_EXPORT void AGC_AddWindow_in32(int32_t *data, const int16_t *window, int32_t n);

/* ---- voice activity and noise analysis ----------------------------------- */
AURVOX_AGC_EXPORT int32_t AGC_GetFFTAmplitude(const int32_t *spectrum, int16_t *amp, int32_t n,
                                              int16_t shift);
AURVOX_AGC_EXPORT void AGC_GetXcorrCoe(const int16_t *bands, AGC_State *st);
AURVOX_AGC_EXPORT int16_t AGC_GetAlpha_c(int32_t prev, int32_t cur, int16_t alphaPrev);
AURVOX_AGC_EXPORT int16_t AGC_GetAlpha(int16_t a, int16_t b, int32_t scale);
AURVOX_AGC_EXPORT void AGC_GetFreqVadAndNoise(AGC_State *st, const int32_t *spectrum, int8_t *flags);
AURVOX_AGC_EXPORT void AGC_VoiceParaCalc(AGC_State *st, const int32_t *spectrum, int32_t ctrl,
                                         int8_t *flags);
AURVOX_AGC_EXPORT void AGC_FrameLevelCalc(AGC_State *st);
AURVOX_AGC_EXPORT void AGC_UpdateFrameVAD(AGC_State *st, int32_t ctrl);
AURVOX_AGC_EXPORT void AGC_UpdateBackGrdPara(AGC_State *st);
AURVOX_AGC_EXPORT void AGC_UpdateNoiseLevel(AGC_State *st);

/* ---- gain computation and application ------------------------------------ */
AURVOX_AGC_EXPORT void AGC_GainCalc(AGC_State *st);
AURVOX_AGC_EXPORT void AGC_FreqGainCalc(AGC_State *st);
AURVOX_AGC_EXPORT void AGC_TimeGainCalc(AGC_State *st);
AURVOX_AGC_EXPORT void AGC_BackGrdGainCalc(AGC_State *st);
AURVOX_AGC_EXPORT void AGC_CtrlModeJudge(AGC_State *st, int32_t request);
AURVOX_AGC_EXPORT void AGC_TimeGainControl(AGC_State *st, int32_t *frame, int32_t n);
AURVOX_AGC_EXPORT void AGC_FreqGainControl(AGC_State *st, int32_t *spectrum);

/* ---- platform FFT ---------------------------------------------------------
 * Complex transforms of n interleaved (re, im) signed 32-bit values in natural
 * order, out of place (in and out distinct), both directions scaled by 1/n.
 * No overflow for inputs below 2^(31 - log2 n) in magnitude. The input is not
 * modified by this implementation; callers must not rely on that (a vendor
 * routine may use it as scratch). flag is reserved (callers pass 1). Return 0. */
AURVOX_AGC_EXPORT int32_t VRT_FFT_4EFQ30(int32_t *in, int32_t *out, int32_t n, int32_t flag); /* fwd 256 */
AURVOX_AGC_EXPORT int32_t VRT_FFT_4OFQ30(int32_t *in, int32_t *out, int32_t n, int32_t flag); /* fwd 512 */
AURVOX_AGC_EXPORT int32_t VRT_FFT_4EIQ30(int32_t *in, int32_t *out, int32_t n, int32_t flag); /* inv 256 */
AURVOX_AGC_EXPORT int32_t VRT_FFT_4OIQ30(int32_t *in, int32_t *out, int32_t n, int32_t flag); /* inv 512 */

#ifdef __cplusplus
}
#endif

#endif /* AURVOX_AGC_DSP_H */
