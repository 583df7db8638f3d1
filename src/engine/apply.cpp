// The frame driver: argument checks, then the stages of one 10 ms frame over
// three frame-local buffers. The stages talk only through the instance and
// these buffers.

#include <cstring>

#include "aurvox_agc_dsp.h"
#include "dsp/stages_internal.h"
#include "engine/engine_internal.h"

using namespace aurvox;

extern "C" int32_t Aurvox_AGC_Apply(AGC_State *instance, const int16_t *input, const void * /*reserved1*/,
                                    const void * /*reserved2*/, int32_t /*reserved3*/, uint32_t mode,
                                    int32_t control, int32_t mute, int32_t outSel, int16_t *out16,
                                    int32_t *out32) {
    if (instance == nullptr) return AURVOX_AGC_ERR_HANDLE_NULL;
    if (!is_aligned8(instance)) return AURVOX_AGC_ERR_INST_ALIGN;
    if (input == nullptr) return AURVOX_AGC_ERR_INPUT_NULL;
    if (outSel == 0) {
        if (out16 == nullptr) return AURVOX_AGC_ERR_OUTPUT_NULL;
        if (!is_aligned2(input) || !is_aligned2(out16)) return AURVOX_AGC_ERR_BUFFER_ALIGN;
    } else {
        if (outSel != 1) return AURVOX_AGC_ERR_OUTPUT_SEL;
        if (out32 == nullptr) return AURVOX_AGC_ERR_OUTPUT_NULL;
        if (!is_aligned2(input) || !is_aligned2(out32)) return AURVOX_AGC_ERR_BUFFER_ALIGN;
    }
    if (mode > AURVOX_AGC_MODE_NO_VOICE) return AURVOX_AGC_ERR_MODE;
    if (instance->uTag != AGC_STATE_TAG) return AURVOX_AGC_ERR_NOT_INIT;

    AGC_State *st = instance;
    int16_t ana[AGC_MAX_FFT_LEN];          // windowed, zero-padded analysis frame
    int32_t work[AGC_MAX_FFT_LEN + 2];     // spectrum, then the synthesis frame
    int8_t flags[AGC_MAX_SUBBANDS];        // per-band speech flags of the analysis

    st->cProcMode = static_cast<uint8_t>(mode == AURVOX_AGC_MODE_DEFAULT ? AURVOX_AGC_MODE_FULL : mode);
    const bool bypass = is_bypass(st->cProcMode);

    AGC_PreProc(st, input, ana);
    if (!bypass) {
        st->sFftShift = AGC_FFTPro(ana, work, st->sFftLen);
        AGC_VoiceParaCalc(st, work, control, flags);
        AGC_GainCalc(st);
        AGC_CtrlModeJudge(st, mute);
        AGC_FreqGainControl(st, work);
        st->sFftShift = AGC_IFFTPro(work, st->sFftLen, st->sFftShift);
    } else {
        for (int32_t i = 0; i < st->sAnaLen; ++i) work[i] = ana[i];
    }
    if (!bypass && outSel == 0) {
        synthesis16(st, work, out16);  // overlap-add, time gain, limiter
        return AURVOX_AGC_OK;
    }
    AGC_FrameOverlap(work, st, outSel);
    if (!bypass) AGC_TimeGainControl(st, work, st->sFrameLen);  // 32-bit output here
    if (outSel == 0) {
        AGC_PostProc(st, work, out16);
    } else {
        // The interface asks only 2-byte alignment of out32: copy bytes, as a
        // word store through a 2-mod-4 pointer is undefined and lands on the
        // rounded-down address on ARMv5.
        std::memcpy(out32, work, static_cast<size_t>(st->sAnaLen) * sizeof work[0]);
    }
    return AURVOX_AGC_OK;
}
