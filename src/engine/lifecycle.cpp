// Instance lifecycle: size query, formatting the caller's block, and the
// static version record.

#include <cstring>

#include "aurvox_agc_dsp.h"
#include "engine/engine_internal.h"

using namespace aurvox;

extern "C" {

const Aurvox_AGC_Version g_stAurvox_AGC_Version = {
    "RVDS4.0",
    "Aurvox Audio V100R003C01 ARM9 AGC DEBUG",
    "17:08:58  Jun  7 2015",
};

int32_t Aurvox_AGC_GetSize(uint32_t *size, void *reserved) {
    if (size == nullptr) return AURVOX_AGC_ERR_SIZE_NULL;
    if (reserved == nullptr) return AURVOX_AGC_ERR_RESERVED_NULL;
    *size = AURVOX_AGC_INSTANCE_BYTES;
    return AURVOX_AGC_OK;
}

int32_t Aurvox_AGC_Init(AGC_State **handle, void *memory, uint32_t memorySize,
                        const Aurvox_AGC_Params *params) {
    if (handle == nullptr) return AURVOX_AGC_ERR_HANDLE_NULL;
    if (memory == nullptr) return AURVOX_AGC_ERR_MEMORY_NULL;
    if (params == nullptr) return AURVOX_AGC_ERR_PARAMS_NULL;
    const int32_t status = Aurvox_AGC_Check(params);
    if (status != AURVOX_AGC_OK) return status;
    if (memorySize < AURVOX_AGC_INSTANCE_BYTES) return AURVOX_AGC_ERR_MEMORY_SMALL;

    // The record starts at the first multiple of 8 in the block; the published
    // size carries the slack for this step.
    const uintptr_t raw = reinterpret_cast<uintptr_t>(memory);
    const uintptr_t base = (raw + 7u) & ~uintptr_t{7u};
    auto *st = reinterpret_cast<AGC_State *>(static_cast<unsigned char *>(memory) + (base - raw));
    std::memset(st, 0, sizeof(AGC_State));
    apply_params(*st, *params);
    st->uTag = AGC_STATE_TAG;  // last: a half-formatted block is never taken for an instance
    *handle = st;
    return AURVOX_AGC_OK;
}

int32_t Aurvox_AGC_GetVersion(const Aurvox_AGC_Version **version) {
    if (version == nullptr) return AURVOX_AGC_ERR_VERSION_NULL;
    *version = &g_stAurvox_AGC_Version;
    return AURVOX_AGC_OK;
}

}  // extern "C"
