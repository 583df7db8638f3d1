// Host framework adapter: picks a parameter set from the host's
// configuration, owns the instance memory (heap), and cuts the host's
// buffers into 10 ms frames for the engine. The only part of the library
// that allocates or prints.

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "aurvox_agc_host.h"
#include "engine/param_fields.h"

#if UINTPTR_MAX == 0xffffffffu
// These offsets hold only where pointers take 4 bytes: pfnInit at 28 and pfnDeInit at 36 leave
// room for exactly one function pointer between them.
static_assert(offsetof(ZU_AGC_WorkHandle, pfnInit) == 28);
static_assert(offsetof(ZU_AGC_WorkHandle, pfnDeInit) == 36);
static_assert(offsetof(ZU_AGC_Config, pstUser) == 12);
static_assert(offsetof(ZU_AGC_Buffer, uCompanion) == 4);
static_assert(offsetof(ZU_AGC_Buffer, uLength) == 16);
#endif
// No 32-bit condition guards these four offsets, so they must hold on 64-bit targets too.
static_assert(offsetof(ZU_AGC_UserParams, cLevelCeil) == 4);
static_assert(offsetof(ZU_AGC_UserParams, cAutoTimeCtrl) == 10);
static_assert(offsetof(ZU_AGC_UserParams, sBandWeightOn) == 12);
static_assert(offsetof(ZU_AGC_Config, uProfile) == 8);

namespace {

// The adapter's own failures (as opposed to an engine status passed through).
constexpr int32_t kAdapterFailure = -1;

// The line number is a parameter because __LINE__ has to expand at the failing call; inside this
// function it would give the same number every time.
void report(const char *entry, int line, const char *message) {
    std::fprintf(stderr, "\n\n\033[40m\033[31m\033[1m**Err In %s-%d:  %s**\033[0m\n\n", entry, line, message);
}

void report_status(const char *entry, int line, const char *message, int32_t status) {
    report(entry, line, message);
    std::fprintf(stderr, "ERROR ID: %d\n", static_cast<int>(status));
}

// p arrives holding the defaults and the stream's rate, so whatever no branch writes keeps its
// default, cMinGain at -25 for example. An enabled user record takes precedence over uProfile.
// Ranges are not tested here.
void select_params(Aurvox_AGC_Params &p, const ZU_AGC_Config &cfg) {
    const ZU_AGC_UserParams *user = cfg.pstUser;
    if (user != nullptr && user->iEnable != 0) {
        p.cLevelCeil = user->cLevelCeil;
        p.cVadLevelThr = user->cVadLevelThr;
        p.cMaxGain = user->cMaxGain;
        p.cGainSpeed = user->cGainSpeed;
        p.cFreqGainSel = user->cFreqGainSel;
        p.cHpfMode = user->cHpfMode;
        p.cAutoTimeCtrl = user->cAutoTimeCtrl;
        p.sBandWeightOn = user->sBandWeightOn;
        // The user record carries no noise weight, so it follows the band weight switch with the
        // same pairs as the host profiles: 716 with weighting off, 921 with it on.
        p.sNoiseWeight = static_cast<int16_t>(user->sBandWeightOn == 0 ? 716 : 921);
    } else if (cfg.uProfile == 1) {
        p = aurvox::host_profile1(p);
    } else {
        // Every uProfile other than 1 lands here, 0 included.
        p = aurvox::host_profile2(p);
    }
}

}  // namespace

extern "C" {

const ZU_AGC_WorkHandle g_Audio_AGC_WorkHandle = {"AGC", ZU_AGC_Init, ZU_AGC_Process, ZU_AGC_DeInit};

// On success the caller owns the handle and gives it back through ZU_AGC_DeInit. On failure
// everything allocated so far is freed and *handle is not written. The result is -1 for the
// adapter's own failures, otherwise the engine's status.
int32_t ZU_AGC_Init(ZU_AGC_Handle **handle, uint32_t sampleRate, const ZU_AGC_Config *pstConfig) {
    if (pstConfig == nullptr) {
        report("ZU_AGC_Init", __LINE__, "pstConfig is NULL!");
        return kAdapterFailure;
    }
    if (handle == nullptr) {
        report("ZU_AGC_Init", __LINE__, "handle is NULL!");
        return kAdapterFailure;
    }
    auto *h = static_cast<ZU_AGC_Handle *>(std::malloc(sizeof(ZU_AGC_Handle)));
    if (h == nullptr) {
        report("ZU_AGC_Init", __LINE__, "Malloc Fail!");
        return kAdapterFailure;
    }
    // Zeroing leaves pMem null until a block is allocated, so the failure path after
    // Aurvox_AGC_Init can free it even when size was 0.
    std::memset(h, 0, sizeof *h);
    Aurvox_AGC_Params p = g_stAurvox_AGC_Params;
    if (sampleRate == 8000) {
        p.cSampleRate = 0;
        // 10 ms at 8000 Hz; it must equal the sFrameLen that apply_params derives from
        // cSampleRate, 80 for 0 and 160 for 1.
        h->uFrameLen = 80;
    } else if (sampleRate == 16000) {
        p.cSampleRate = 1;
        h->uFrameLen = 160;
    } else if (sampleRate == 48000) {
        report("ZU_AGC_Init", __LINE__, "AGC Unsupport 48k samplerate!\n");
        std::free(h);
        return kAdapterFailure;
    } else {
        // No frame length for this rate: processing would loop on zero.
        char message[64];
        std::snprintf(message, sizeof message, "AGC Unsupport %u samplerate!\n", static_cast<unsigned>(sampleRate));
        report("ZU_AGC_Init", __LINE__, message);
        std::free(h);
        return kAdapterFailure;
    }
    uint32_t size = 0;
    uint32_t scratch = 0;
    const int32_t size_status = Aurvox_AGC_GetSize(&size, &scratch);
    if (size_status != 0) {
        report_status("ZU_AGC_Init", __LINE__, "Aurvox_AGC_GetSize Fail!", size_status);
        std::free(h);
        return size_status;
    }
    if (size != 0) {
        h->pMem = std::malloc(size);
        if (h->pMem == nullptr) {
            report("ZU_AGC_Init", __LINE__, "Malloc Fail!");
            std::free(h);
            return kAdapterFailure;
        }
    }
    select_params(p, *pstConfig);
    // pstInst can differ from pMem, since Init rounds the block's address up to a multiple of 8.
    // Both are kept: pstInst for the engine calls, pMem for free.
    const int32_t status = Aurvox_AGC_Init(&h->pstInst, h->pMem, size, &p);
    if (status != 0) {
        report_status("ZU_AGC_Init", __LINE__, "Aurvox_AGC_Init Fail!", status);
        std::free(h->pMem);
        std::free(h);
        return status;
    }
    h->cOutSel = pstConfig->uOutWidth != 0 ? 1 : 0;
    *handle = h;
    h->cInWidth = pstConfig->uInWidth != 0 ? 1 : 0;
    return 0;
}

// Example with 16-bit input and output at 16 kHz: 1000 bytes are 500 samples, which make 3 frames
// of 160, so 480 samples are processed and the output length is 960 bytes. With cOutSel set it
// would be 3840.
int32_t ZU_AGC_Process(ZU_AGC_Handle *handle, const ZU_AGC_Buffer *input, ZU_AGC_Buffer *output) {
    if (handle == nullptr || input == nullptr || output == nullptr) {
        report("ZU_AGC_Process", __LINE__, "handle or buffer record is NULL!");
        return kAdapterFailure;
    }
    const uint32_t frame = handle->uFrameLen;
    const uint32_t count = input->uLength / (handle->cInWidth ? 4u : 2u);
    // Whole frames only: a remainder is left untouched, and the output length
    // says how many bytes were written.
    const uint32_t frames = frame ? count / frame : 0;
    const uint32_t samples = frames * frame;
    output->uLength = samples * (handle->cOutSel ? 8u : 2u);
    output->uCompanion = input->uCompanion;

    const auto *base = static_cast<const char *>(input->pData);
    const auto *in = static_cast<const int16_t *>(input->pData);
    auto *out16 = static_cast<int16_t *>(output->pData);
    auto *out32 = static_cast<int32_t *>(output->pData);
    for (uint32_t f = 0; f < frames; ++f) {
        // The first reserved argument carries the input pointer advanced by
        // 4 * frame bytes per frame, as the host framework passes it; the
        // engine does not read it.
        const int32_t status = Aurvox_AGC_Apply(handle->pstInst, in, base + 4u * frame * f, nullptr, handle->cInWidth, 1,
                                                32767, 0, handle->cOutSel, out16, out32);
        if (status != 0) {
            report_status("ZU_AGC_Process", __LINE__, "Aurvox_AGC_Apply Fail!", status);
            return status;
        }
        in += frame;
        out16 += frame;
        // out16 and out32 view the same output block. This one moves two 32-bit values per sample,
        // matching the 8 bytes per sample in the output length.
        out32 += 2 * frame;
    }
    return 0;
}

int32_t ZU_AGC_DeInit(ZU_AGC_Handle *handle) {
    if (handle == nullptr) return 0;
    // The engine instance lives inside this block, so pstInst needs no free of its own. pMem has
    // to be released first, because it is read from the handle.
    std::free(handle->pMem);
    std::free(handle);
    return 0;
}

}  // extern "C"
