/* A C99 program against the public headers and the shared library. */
#include <stdio.h>
#include <string.h>

#include "aurvox_agc.h"
#include "aurvox_agc_dsp.h"

/* Runs the C calls in order and stops at the first mismatch; each check returns its own exit code,
   1 to 7, so the status tells which failed. */
int main(void) {
    uint32_t size = 0;
    int reserved = 0;
    static unsigned char mem[AURVOX_AGC_INSTANCE_BYTES];
    AGC_State *st = NULL;
    const Aurvox_AGC_Version *v = NULL;
    Aurvox_AGC_Params p = g_stAurvox_AGC_Params;

    if (Aurvox_AGC_GetSize(&size, &reserved) != AURVOX_AGC_OK || size != AURVOX_AGC_INSTANCE_BYTES) return 1;
    if (Aurvox_AGC_Check(&p) != AURVOX_AGC_OK) return 2;
    if (Aurvox_AGC_GetVersion(&v) != AURVOX_AGC_OK || strcmp(v->acBuildTool, "RVDS4.0") != 0) return 3;
    if (Aurvox_AGC_L_exp10_i(0) != 32888) return 4;
    /* Only this field differs from the defaults accepted above, so the error must name it. */
    p.cMaxGain = 31;
    if (Aurvox_AGC_Check(&p) != AURVOX_AGC_ERR_MAX_GAIN) return 5;
    p = g_stAurvox_AGC_Params;
    if (Aurvox_AGC_Init(&st, mem, sizeof mem, &p) != AURVOX_AGC_OK || st == NULL) return 6;
    /* The default parameters must give 16 kHz framing, 160 samples per 10 ms. */
    if (st->sFrameLen != 160 || st->uTag != AGC_STATE_TAG) return 7;
    printf("C API ok: %u bytes, %s\n", (unsigned)size, v->acVersion);
    return 0;
}
