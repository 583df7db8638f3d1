/* A program built against an installed Aurvox AGC: one 10 ms frame through
 * the engine's calls, each status checked. Built with pkg-config or with the
 * CMake package, outside the source tree. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef AURVOX_SHORT_INCLUDE
#include <aurvox_agc.h>
#else
#include <aurvox/aurvox_agc.h>
#endif

static int fail(const char *call, int32_t status) {
    fprintf(stderr, "consumer: %s returned %d\n", call, (int)status);
    return 1;
}

int main(void) {
    uint32_t size = 0;
    uint32_t reserved = 0;
    int32_t st = Aurvox_AGC_GetSize(&size, &reserved);
    if (st != 0) return fail("Aurvox_AGC_GetSize", st);
    if (size != 10716u) {
        fprintf(stderr, "consumer: instance size %u, expected 10716\n", (unsigned)size);
        return 1;
    }
    void *mem = malloc(size);
    if (mem == NULL) return 1;

    Aurvox_AGC_Params params = g_stAurvox_AGC_Params;
    params.cSampleRate = 1; /* 16 kHz: 160 samples per frame */
    AGC_State *agc = NULL;
    st = Aurvox_AGC_Init(&agc, mem, size, &params);
    if (st != 0) return fail("Aurvox_AGC_Init", st);

    int16_t in[160];
    int16_t out[160];
    for (int i = 0; i < 160; ++i) in[i] = (int16_t)((i % 32 - 16) * 512);
    for (int frame = 0; frame < 3; ++frame) {
        st = Aurvox_AGC_Apply(agc, in, NULL, NULL, 0, 1, 32767, 0, 0, out, NULL);
        if (st != 0) return fail("Aurvox_AGC_Apply", st);
    }
    /* A failing call reports its status: no input. */
    st = Aurvox_AGC_Apply(agc, NULL, NULL, NULL, 0, 1, 32767, 0, 0, out, NULL);
    if (st != -24) return fail("Aurvox_AGC_Apply without input", st);

    free(mem);
    printf("consumer: 3 frames processed\n");
    return 0;
}
