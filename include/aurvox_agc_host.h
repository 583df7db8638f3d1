/*
 * Aurvox AGC: host audio framework adapter.
 *
 * A host framework finds the registration record g_Audio_AGC_WorkHandle by
 * name (dlsym) and drives the component through its three entry points. The
 * records below are laid out as the host lays them out on the 32-bit target;
 * on a 64-bit build the pointers are wider and the field order is kept.
 * C99 and C++ compatible.
 */
#ifndef AURVOX_AGC_HOST_H
#define AURVOX_AGC_HOST_H

#include <stdint.h>

#include "aurvox_agc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Adapter handle, allocated by ZU_AGC_Init; opaque to the host. */
typedef struct ZU_AGC_Handle {
    AGC_State *pstInst;  /* engine instance inside pMem */
    int8_t cInWidth;     /* 1: the host's byte count holds 4 bytes per sample */
    int8_t cOutSel;      /* engine output selector: 0 = 16-bit, 1 = 32-bit */
    uint32_t uFrameLen;  /* samples per engine call: 80 or 160 */
    void *pMem;          /* instance memory from the heap */
} ZU_AGC_Handle;

/* User settings, host-owned (byte offsets 0, 4..10, 12). */
typedef struct ZU_AGC_UserParams {
    int32_t iEnable;        /* non-zero: use the values below */
    int8_t cLevelCeil;
    int8_t cVadLevelThr;
    int8_t cMaxGain;
    int8_t cGainSpeed;
    int8_t cFreqGainSel;
    int8_t cHpfMode;
    int8_t cAutoTimeCtrl;
    int8_t cReserved;
    int16_t sBandWeightOn;
} ZU_AGC_UserParams;

/* Host configuration: the adapter reads its first four words. */
typedef struct ZU_AGC_Config {
    uint32_t uInWidth;              /* non-zero: 4 bytes per input sample in the byte count */
    uint32_t uOutWidth;             /* non-zero: 32-bit output */
    uint32_t uProfile;              /* without user settings: 1 = profile 1, else profile 2 */
    const ZU_AGC_UserParams *pstUser; /* user settings (null: not enabled) */
} ZU_AGC_Config;

/* Host buffer record: data pointer, companion word, two words not touched,
 * length in bytes. The record has no capacity field: the adapter cannot know
 * how large the output buffer is, and relies on the host to make it large
 * enough (see ZU_AGC_Process). */
typedef struct ZU_AGC_Buffer {
    void *pData;
    uintptr_t uCompanion;
    uint32_t auReserved[2];
    uint32_t uLength;
} ZU_AGC_Buffer;

typedef int32_t (*ZU_AGC_InitFn)(ZU_AGC_Handle **handle, uint32_t sampleRate, const ZU_AGC_Config *pstConfig);
typedef int32_t (*ZU_AGC_ProcessFn)(ZU_AGC_Handle *handle, const ZU_AGC_Buffer *input, ZU_AGC_Buffer *output);
typedef int32_t (*ZU_AGC_DeInitFn)(ZU_AGC_Handle *handle);

/* Registration record: 28-byte name, then the three entry points. */
typedef struct ZU_AGC_WorkHandle {
    char acName[28];
    ZU_AGC_InitFn pfnInit;
    ZU_AGC_ProcessFn pfnProcess;
    ZU_AGC_DeInitFn pfnDeInit;
} ZU_AGC_WorkHandle;

AURVOX_AGC_EXPORT extern const ZU_AGC_WorkHandle g_Audio_AGC_WorkHandle;

/* Allocates the handle and the instance memory and initialises the engine
 * for sampleRate 8000 or 16000 Hz (any other rate: -1); the parameters come
 * from pstConfig's user settings when enabled, else from its profile. 0, -1
 * for the adapter's own failures, or the engine's status; a failure frees
 * what was allocated and leaves *handle unwritten. */
AURVOX_AGC_EXPORT int32_t ZU_AGC_Init(ZU_AGC_Handle **handle, uint32_t sampleRate, const ZU_AGC_Config *pstConfig);
/* Runs the engine on every whole 10 ms frame of the input record.
 *
 * Samples: count = input->uLength / 2, or / 4 when the configuration's
 * input-width word was non-zero; frames = count / uFrameLen (80 at 8 kHz,
 * 160 at 16 kHz), rounded down. The engine reads frames * uFrameLen 16-bit
 * samples from input->pData, whatever the width. A remainder of less than a
 * frame is neither read nor written.
 *
 * Output buffer: must hold frames * uFrameLen * 2 bytes with 16-bit output,
 * frames * uFrameLen * 8 bytes with 32-bit output (two 32-bit words per
 * input sample: the unoverlapped synthesis frame of 2 * uFrameLen words per
 * frame). That is input->uLength bytes (16-bit input, 16-bit output), 4 *
 * input->uLength (16-bit input, 32-bit output), input->uLength / 2 (4-byte
 * input, 16-bit output) or 2 * input->uLength (4-byte input, 32-bit output),
 * rounded down to whole frames. The adapter writes that many bytes at
 * output->pData without knowing the buffer's size: a smaller buffer is
 * overrun.
 *
 * output->uLength is set to that byte count and output->uCompanion to the
 * input's, both before the first frame runs, as the host framework defines.
 * On a failure (an engine status, returned at once) the frames before the
 * failing one are written and the rest is not, while uLength still gives
 * the full count: after a non-zero result uLength is not the number of
 * bytes written, and the output is not to be used. A null handle or record
 * gives -1 and writes nothing. */
AURVOX_AGC_EXPORT int32_t ZU_AGC_Process(ZU_AGC_Handle *handle, const ZU_AGC_Buffer *input, ZU_AGC_Buffer *output);
/* Frees the instance memory and the handle; a null handle is fine. Always 0. */
AURVOX_AGC_EXPORT int32_t ZU_AGC_DeInit(ZU_AGC_Handle *handle);

#ifdef __cplusplus
}
#endif

#endif /* AURVOX_AGC_HOST_H */
