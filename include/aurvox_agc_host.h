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
 * length in bytes. */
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

AURVOX_AGC_EXPORT int32_t ZU_AGC_Init(ZU_AGC_Handle **handle, uint32_t sampleRate, const ZU_AGC_Config *pstConfig);
AURVOX_AGC_EXPORT int32_t ZU_AGC_Process(ZU_AGC_Handle *handle, const ZU_AGC_Buffer *input, ZU_AGC_Buffer *output);
AURVOX_AGC_EXPORT int32_t ZU_AGC_DeInit(ZU_AGC_Handle *handle);

#ifdef __cplusplus
}
#endif

#endif /* AURVOX_AGC_HOST_H */
