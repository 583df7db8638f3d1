/*
 * Aurvox AGC: fixed-point automatic gain control for speech.
 *
 * Engine interface. The caller owns all memory: ask Aurvox_AGC_GetSize for the
 * instance size, provide that many bytes (any alignment), format them with
 * Aurvox_AGC_Init, then call Aurvox_AGC_Apply once per 10 ms frame. There is no
 * de-initialisation: release the memory when done. Every call returns a status
 * code (0 = success) and changes nothing when it fails.
 *
 * Threads: the engine creates no threads, takes no locks and writes no global
 * data; its tables, the default parameters and the version record are
 * read-only. Instances are independent and may run on separate threads at
 * once, but one instance must be used by one call at a time.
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
    int8_t cRiseHold;           /* rise hold margin, dB, 0 .. 30 (0 = off)      default 0    */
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

/* Status codes: 0 for success, one negative code per failure. -7 .. -23
 * come from Aurvox_AGC_Check, in record order, and through it from Init and
 * SetParams. */
#define AURVOX_AGC_OK                    0    /* success */
#define AURVOX_AGC_ERR_SIZE_NULL        (-1)  /* GetSize: size pointer null */
#define AURVOX_AGC_ERR_RESERVED_NULL    (-2)  /* GetSize: reserved pointer null */
#define AURVOX_AGC_ERR_HANDLE_NULL      (-3)  /* handle (Init) or instance pointer null */
#define AURVOX_AGC_ERR_MEMORY_NULL      (-4)  /* Init: memory pointer null */
#define AURVOX_AGC_ERR_PARAMS_NULL      (-5)  /* parameter record pointer null */
#define AURVOX_AGC_ERR_MEMORY_SMALL     (-6)  /* Init: block under AURVOX_AGC_INSTANCE_BYTES */
#define AURVOX_AGC_ERR_SAMPLE_RATE      (-7)  /* cSampleRate not 0 or 1 */
#define AURVOX_AGC_ERR_LEVEL_CEIL       (-8)  /* cLevelCeil out of range */
#define AURVOX_AGC_ERR_VAD_LEVEL_THR    (-9)  /* cVadLevelThr out of range */
#define AURVOX_AGC_ERR_MAX_GAIN         (-10) /* cMaxGain out of range */
#define AURVOX_AGC_ERR_MIN_GAIN         (-11) /* cMinGain out of range */
#define AURVOX_AGC_ERR_GAIN_SPEED       (-12) /* cGainSpeed out of range */
#define AURVOX_AGC_ERR_FREQ_GAIN_SEL    (-13) /* cFreqGainSel out of range */
#define AURVOX_AGC_ERR_BACKGRD_ATTEN    (-14) /* cBackGrdAtten out of range */
#define AURVOX_AGC_ERR_BACKGRD_FLOOR    (-15) /* cBackGrdFloor out of range */
#define AURVOX_AGC_ERR_HPF_MODE         (-16) /* cHpfMode out of range */
#define AURVOX_AGC_ERR_AUTO_TIME_CTRL   (-17) /* cAutoTimeCtrl not 0 or 1 */
#define AURVOX_AGC_ERR_FREQ_GAIN_UP     (-18) /* sFreqGainUpStep out of range */
#define AURVOX_AGC_ERR_FREQ_GAIN_DOWN   (-19) /* sFreqGainDownStep out of range */
#define AURVOX_AGC_ERR_FIXED_GAIN       (-20) /* sFixedGainDb out of range */
#define AURVOX_AGC_ERR_BAND_WEIGHT_ON   (-21) /* sBandWeightOn not 0 or 1 */
#define AURVOX_AGC_ERR_EXT_CTRL_THR     (-22) /* sExtCtrlThr negative */
#define AURVOX_AGC_ERR_LEVEL_SMTH       (-23) /* sLevelSmthWeight out of range */
#define AURVOX_AGC_ERR_INPUT_NULL       (-24) /* Apply: input pointer null */
#define AURVOX_AGC_ERR_OUTPUT_NULL      (-25) /* Apply: selected output pointer null */
#define AURVOX_AGC_ERR_INST_ALIGN       (-26) /* Apply, SetParams: instance not 8-byte aligned */
#define AURVOX_AGC_ERR_BUFFER_ALIGN     (-27) /* Apply: input or output at an odd address */
#define AURVOX_AGC_ERR_OUTPUT_SEL       (-28) /* Apply: outSel neither 0 nor 1 */
#define AURVOX_AGC_ERR_MODE             (-29) /* Apply: mode above 4 */
#define AURVOX_AGC_ERR_NOT_INIT         (-30) /* Apply, SetParams: tag missing, not initialised */
#define AURVOX_AGC_ERR_VERSION_NULL     (-31) /* GetVersion: version pointer null */
#define AURVOX_AGC_ERR_RISE_HOLD        (-32) /* cRiseHold out of range */

/* Bytes one instance needs, alignment slack included. */
#define AURVOX_AGC_INSTANCE_BYTES 10716u

/* Processing modes of Aurvox_AGC_Apply (see there). */
#define AURVOX_AGC_MODE_DEFAULT   0u  /* same as FULL */
#define AURVOX_AGC_MODE_FULL      1u  /* filter, analysis, gains, limiter */
#define AURVOX_AGC_MODE_BYPASS    2u  /* windows and overlap-add only */
#define AURVOX_AGC_MODE_BYPASS_B  3u  /* same as BYPASS */
#define AURVOX_AGC_MODE_NO_VOICE  4u  /* full processing, every raw voice decision 0 */

/* The default parameters (they pass Aurvox_AGC_Check), read-only. */
AURVOX_AGC_EXPORT extern const Aurvox_AGC_Params g_stAurvox_AGC_Params;
/* The static version record, shared by all callers, read-only. */
AURVOX_AGC_EXPORT extern const Aurvox_AGC_Version g_stAurvox_AGC_Version;

/* Writes the instance size, AURVOX_AGC_INSTANCE_BYTES (10716, the 8 bytes of
 * alignment slack included), to *size and returns 0. reserved must be
 * non-null, though it is not otherwise used: a null reserved gives
 * AURVOX_AGC_ERR_RESERVED_NULL (-2), a null size AURVOX_AGC_ERR_SIZE_NULL (-1),
 * checked first; on failure nothing is written. */
AURVOX_AGC_EXPORT int32_t Aurvox_AGC_GetSize(uint32_t *size, void *reserved);
/* Validates a record field by field in record order: 0, or the code of the
 * first field out of its range (-7 .. -23), then cRiseHold (-32, tried last:
 * it sits in what was the record's padding); -5 for a null pointer. Only
 * reads; sNoiseWeight and sQuietCntMax are not checked. */
AURVOX_AGC_EXPORT int32_t Aurvox_AGC_Check(const Aurvox_AGC_Params *params);
/* Formats memory as an instance from a valid record and writes its address,
 * the first multiple of 8 in the block, to *handle. memory: any alignment, at
 * least AURVOX_AGC_INSTANCE_BYTES bytes. Checks, in order: handle, memory,
 * params null (-3, -4, -5), the record (as Aurvox_AGC_Check), memorySize (-6);
 * on failure neither the block nor *handle changes. Calling it again on the
 * same block starts the instance afresh. */
AURVOX_AGC_EXPORT int32_t Aurvox_AGC_Init(AGC_State **handle, void *memory, uint32_t memorySize,
                                          const Aurvox_AGC_Params *params);
/* Replaces the parameters between frames. Checks, in order: instance null
 * (-3) or not 8-byte aligned (-26), params null (-5), tag (-30), the record;
 * on failure nothing changes. Then the gains restart (frequency path 0 dB,
 * time gain sFixedGainDb), as do the background and noise levels and the
 * noise floor tracker; the signal histories carry on.
 *
 * A record with another cSampleRate changes the frame length at once: from
 * the next Aurvox_AGC_Apply on, the engine reads sFrameLen = 80 (8 kHz) or
 * 160 (16 kHz) input samples and writes 80 / 160 (out16) or 160 / 320
 * (out32) samples per call. A caller that still passes buffers sized for the
 * old rate is over-read and overrun when the frame grows (8 to 16 kHz): size
 * the buffers for the new rate before the next call (or call Init again).
 * The histories of the old rate are kept as they are, so the first frames
 * at the new rate carry samples of the old one. */
AURVOX_AGC_EXPORT int32_t Aurvox_AGC_SetParams(AGC_State *instance, const Aurvox_AGC_Params *params);
/* Writes the parameters in force to *params; -3 or -5 for a null pointer.
 * Neither tag nor alignment is checked. The record read back passes
 * Aurvox_AGC_Check and, given to SetParams, sets the same parameters. */
AURVOX_AGC_EXPORT int32_t Aurvox_AGC_GetParams(const AGC_State *instance, Aurvox_AGC_Params *params);
/* Writes the address of g_stAurvox_AGC_Version to *version; -31 for null. */
AURVOX_AGC_EXPORT int32_t Aurvox_AGC_GetVersion(const Aurvox_AGC_Version **version);

/* Processes one 10 ms frame. Returns 0, or on failure a status code with
 * nothing changed: neither the instance nor any output is written.
 *
 * input: sFrameLen samples (80 at 8 kHz, 160 at 16 kHz), only read. The three
 * reserved arguments are not read.
 *
 * Output, one frame (10 ms) late. outSel 0: out16 receives sFrameLen samples;
 * sample i is sample i of the previous call's input (high-pass filtered when
 * cHpfMode is set, outside the bypass modes) weighted by
 * (w[i]^2 + w[i + sFrameLen]^2) / 2^28, with w the Q14 window
 * Aurvox_AGC_sWinCoefTab_8K or _16K: the analysis times the synthesis window
 * of the two frames that overlap there, 1.0003 .. 1.0097 at 8 kHz and
 * 0.99997 .. 1.0048 at 16 kHz, each window product rounded. The
 * frequency-domain and time-domain gains and the soft limiter then shape it.
 * The first call after Init returns the windowed zero history: silence in the
 * bypass modes, close to it otherwise. outSel 1: out32 receives sAnaLen
 * (160 / 320) samples, the previous call's input then this call's, sample j
 * weighted by w[j]^2 / 2^28 and the gains, not overlap-added and not limited;
 * the second half of one call's out32 plus the first half of the next gives
 * the samples that the 16-bit path limits (exactly so in the bypass modes).
 *
 * mode: 0 and 1 full processing. 2 and 3 bypass: no filter, analysis or
 * gains, mute not applied; the output is the delayed input shaped by the
 * windows alone. The analysis history and the overlap tail move on while the
 * levels and gains hold, so a switch back continues without a reset. 4: full
 * processing with every raw voice decision 0 and control not read, so the
 * gains are not raised once the two-frame voice hangover has run out.
 *
 * control: per-call control value, meant for 0 .. 32767. In modes 0 and 1 the
 * engine smooths it into c (sExtCtrlSmth), c = (1004 c + 20 control) >> 10
 * per call, kept in 16 bits (larger values wrap); floored, so c rising
 * towards a constant control stops 51 under it, half way after about 36
 * calls. A gain may rise only while c exceeds the sExtCtrlThr parameter. Pass
 * 32767 when there is none (c settles at 32716, so thresholds above 32715 are
 * never passed); 0 keeps every gain from rising. c starts at 0 and carries on
 * through SetParams.
 *
 * mute: 1 fades the frame this call returns to silence along a linear ramp
 * (no frequency-domain gain), and further calls with 1 return silence; the
 * first call without it ramps back up over its frame. Other values leave the
 * decision to the automatic gate (cAutoTimeCtrl). Pass 0 when there is none.
 * Not applied in modes 2 and 3.
 *
 * Memory: instance is the handle from Aurvox_AGC_Init (8-byte aligned, else
 * -26); input and the selected output, out32 included, need only 2-byte
 * alignment (else -27); the output not selected is not looked at and may be
 * null. Stack: one call needs at most 4,512 bytes on ARMv5TE (GCC 12, -O2;
 * measured on the shipped objects, see README, Figures);
 * nothing is allocated.
 *
 * Checks, in order: instance null (-3), not 8-byte aligned (-26), input null
 * (-24); for outSel 0 out16 null (-25), input or out16 odd (-27); otherwise
 * outSel not 1 (-28), out32 null (-25), input or out32 odd (-27); mode above 4,
 * negative values included as they are unsigned (-29); tag (-30). */
AURVOX_AGC_EXPORT int32_t Aurvox_AGC_Apply(AGC_State *instance, const int16_t *input,
                                           const void *reserved1, const void *reserved2,
                                           int32_t reserved3, uint32_t mode, int32_t control,
                                           int32_t mute, int32_t outSel, int16_t *out16,
                                           int32_t *out32);

#ifdef __cplusplus
}
#endif

#endif /* AURVOX_AGC_H */
