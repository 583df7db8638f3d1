/*
 * Aurvox AGC: fixed-point automatic gain control for speech.
 *
 * Engine interface. The caller owns all memory: ask Aurvox_AGC_GetSize for the
 * instance size, provide that many bytes (any alignment), format them with
 * Aurvox_AGC_Init, then call Aurvox_AGC_Apply once per 10 ms frame. There is no
 * de-initialisation: release the memory when done. Every call returns a status
 * code (0 = success) and changes nothing when it fails.
 *
 * C99 and C++ compatible.
 */
#ifndef AURVOX_AGC_H
#define AURVOX_AGC_H

#include <stdint.h>

#if defined(__GNUC__)
#define AURVOX_AGC_EXPORT __attribute__((visibility("default")))
#else
#define AURVOX_AGC_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The instance record; its layout is published in aurvox_agc_dsp.h for tools
 * and tests. Applications treat it as opaque. */
typedef struct AGC_State AGC_State;

/* Parameter record: eleven signed 8-bit fields, then eight signed 16-bit ones.
 * Ranges are what Aurvox_AGC_Check accepts; the defaults are in
 * g_stAurvox_AGC_Params. */
typedef struct Aurvox_AGC_Params {
    int8_t cSampleRate;         /* 0 = 8 kHz, 1 = 16 kHz                       default 1    */
    int8_t cLevelCeil;          /* target output level, dBFS, -40 .. -1         default -2   */
    int8_t cVadLevelThr;        /* lowest voiced level, dBFS, -65 .. -20        default -40  */
    int8_t cMaxGain;            /* upper gain bound, dB, 0 .. 30                default 25   */
    int8_t cMinGain;            /* lower gain bound, dB, -40 .. 0               default -25  */
    int8_t cGainSpeed;          /* 1/100 dB per frame, 0 .. 10 (0 = fixed gain) default 10   */
    int8_t cFreqGainSel;        /* frequency-path gain cap 0/3/6 dB, 0 .. 2     default 2    */
    int8_t cBackGrdAtten;       /* background attenuation, dB, 0 .. 10          default 0    */
    int8_t cBackGrdFloor;       /* background tracker floor, dBFS, -50 .. -15   default -40  */
    int8_t cHpfMode;            /* 0 = off, 1..5 = 80/120/150/300/500 Hz        default 3    */
    int8_t cAutoTimeCtrl;       /* automatic silencing gate, 0 or 1             default 0    */
    int16_t sFreqGainUpStep;    /* dB Q10 per frame, 0 .. 1024                  default 1024 */
    int16_t sFreqGainDownStep;  /* dB Q10 per frame, 0 .. 3072                  default 3072 */
    int16_t sFixedGainDb;       /* dB Q10, -3072 .. 3072                        default 512  */
    int16_t sBandWeightOn;      /* per-band noise weighting, 0 or 1             default 1    */
    int16_t sExtCtrlThr;        /* control-value threshold, 0 .. 32767          default 0    */
    int16_t sLevelSmthWeight;   /* Q10 weight of the old level, 0 .. 1024       default 0    */
    int16_t sNoiseWeight;       /* Q10 noise-weighting strength, not checked    default 921  */
    int16_t sQuietCntMax;       /* quiet-frame count limit, not checked         default 32767*/
} Aurvox_AGC_Params;

/* Static version record: three NUL-padded 64-character texts. */
typedef struct Aurvox_AGC_Version {
    char acBuildTool[64];
    char acVersion[64];
    char acBuildTime[64];
} Aurvox_AGC_Version;

/* Status codes. */
#define AURVOX_AGC_OK                    0
#define AURVOX_AGC_ERR_SIZE_NULL        (-1)
#define AURVOX_AGC_ERR_RESERVED_NULL    (-2)
#define AURVOX_AGC_ERR_HANDLE_NULL      (-3)
#define AURVOX_AGC_ERR_MEMORY_NULL      (-4)
#define AURVOX_AGC_ERR_PARAMS_NULL      (-5)
#define AURVOX_AGC_ERR_MEMORY_SMALL     (-6)
#define AURVOX_AGC_ERR_SAMPLE_RATE      (-7)
#define AURVOX_AGC_ERR_LEVEL_CEIL       (-8)
#define AURVOX_AGC_ERR_VAD_LEVEL_THR    (-9)
#define AURVOX_AGC_ERR_MAX_GAIN         (-10)
#define AURVOX_AGC_ERR_MIN_GAIN         (-11)
#define AURVOX_AGC_ERR_GAIN_SPEED       (-12)
#define AURVOX_AGC_ERR_FREQ_GAIN_SEL    (-13)
#define AURVOX_AGC_ERR_BACKGRD_ATTEN    (-14)
#define AURVOX_AGC_ERR_BACKGRD_FLOOR    (-15)
#define AURVOX_AGC_ERR_HPF_MODE         (-16)
#define AURVOX_AGC_ERR_AUTO_TIME_CTRL   (-17)
#define AURVOX_AGC_ERR_FREQ_GAIN_UP     (-18)
#define AURVOX_AGC_ERR_FREQ_GAIN_DOWN   (-19)
#define AURVOX_AGC_ERR_FIXED_GAIN       (-20)
#define AURVOX_AGC_ERR_BAND_WEIGHT_ON   (-21)
#define AURVOX_AGC_ERR_EXT_CTRL_THR     (-22)
#define AURVOX_AGC_ERR_LEVEL_SMTH       (-23)
#define AURVOX_AGC_ERR_INPUT_NULL       (-24)
#define AURVOX_AGC_ERR_OUTPUT_NULL      (-25)
#define AURVOX_AGC_ERR_INST_ALIGN       (-26)
#define AURVOX_AGC_ERR_BUFFER_ALIGN     (-27)
#define AURVOX_AGC_ERR_OUTPUT_SEL       (-28)
#define AURVOX_AGC_ERR_MODE             (-29)
#define AURVOX_AGC_ERR_NOT_INIT         (-30)
#define AURVOX_AGC_ERR_VERSION_NULL     (-31)

/* Bytes one instance needs, alignment slack included. */
#define AURVOX_AGC_INSTANCE_BYTES 10716u

/* Processing modes of Aurvox_AGC_Apply. */
#define AURVOX_AGC_MODE_DEFAULT   0u  /* same as FULL */
#define AURVOX_AGC_MODE_FULL      1u
#define AURVOX_AGC_MODE_BYPASS    2u
#define AURVOX_AGC_MODE_BYPASS_B  3u
#define AURVOX_AGC_MODE_NO_VOICE  4u  /* full processing, every raw voice decision 0 */

AURVOX_AGC_EXPORT extern const Aurvox_AGC_Params g_stAurvox_AGC_Params;
AURVOX_AGC_EXPORT extern const Aurvox_AGC_Version g_stAurvox_AGC_Version;

AURVOX_AGC_EXPORT int32_t Aurvox_AGC_GetSize(uint32_t *size, void *reserved);
AURVOX_AGC_EXPORT int32_t Aurvox_AGC_Check(const Aurvox_AGC_Params *params);
AURVOX_AGC_EXPORT int32_t Aurvox_AGC_Init(AGC_State **handle, void *memory, uint32_t memorySize,
                                          const Aurvox_AGC_Params *params);
AURVOX_AGC_EXPORT int32_t Aurvox_AGC_SetParams(AGC_State *instance, const Aurvox_AGC_Params *params);
AURVOX_AGC_EXPORT int32_t Aurvox_AGC_GetParams(const AGC_State *instance, Aurvox_AGC_Params *params);
AURVOX_AGC_EXPORT int32_t Aurvox_AGC_GetVersion(const Aurvox_AGC_Version **version);

/* One 10 ms frame. input: sFrameLen samples (80 / 160). mode: 0..4.
 * control: per-frame external control value (pass 32767 if none).
 * mute: 1 fades this frame to silence (pass 0 if none).
 * outSel 0: out16 receives sFrameLen samples; outSel 1: out32 receives the
 * sAnaLen (160 / 320) windowed synthesis samples. The three reserved arguments
 * are not read. */
AURVOX_AGC_EXPORT int32_t Aurvox_AGC_Apply(AGC_State *instance, const int16_t *input,
                                           const void *reserved1, const void *reserved2,
                                           int32_t reserved3, uint32_t mode, int32_t control,
                                           int32_t mute, int32_t outSel, int16_t *out16,
                                           int32_t *out32);

#ifdef __cplusplus
}
#endif

#endif /* AURVOX_AGC_H */
