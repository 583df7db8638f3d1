// Input high-pass filter: one second-order section, direct form I.
//
// Coefficients are Q12 with the numerator stored at half value; the output
// memory keeps the internal value y = 2^15 * output before rounding, so the
// doubling at the output restores unit pass-band gain. The internal value is
// not saturated: it is the 64-bit sum truncated to 32 bits.
//
// The sample loop and its forms: hpf_portable.h.

#include "aurvox_agc_dsp.h"
#include "dsp/hpf_portable.h"
#include "math/fixed_point.h"

#if defined(__x86_64__) && defined(__SSE2__) && !defined(AURVOX_PORTABLE)
#include "dsp/hpf_x86.h"
#define AURVOX_X86_HPF 1
#else
#define AURVOX_X86_HPF 0
#endif

using namespace aurvox;

#if AURVOX_X86_HPF
// The portable filter with AGC_HPF's arguments, the reference of the x86 form.
void aurvox::hpf_portable(const int16_t *in, int16_t *out, const int16_t *a, const int16_t *b, int16_t *xMem,
                          int32_t *yMem, int32_t n) {
    int32_t x1 = xMem[0], x2 = xMem[1];
    int32_t y1 = yMem[0], y2 = yMem[1];
    const uint32_t count = n <= 0 ? 0u : (static_cast<uint32_t>(n) & 0xffffu);
    HpfMemories m{x1, x2, y1, y2};
    portable::hpf_run(in, out, count, b[0], b[1], b[2], a[1], a[2], &m);
    xMem[0] = static_cast<int16_t>(m.x1);
    xMem[1] = static_cast<int16_t>(m.x2);
    yMem[0] = m.y1;
    yMem[1] = m.y2;
}
#endif

extern "C" void AGC_HPF(const int16_t *in, int16_t *out, const int16_t *a, const int16_t *b, int16_t *xMem,
                        int32_t *yMem, int32_t n) {
    int32_t x1 = xMem[0], x2 = xMem[1];
    int32_t y1 = yMem[0], y2 = yMem[1];
    const int32_t b0 = b[0], b1 = b[1], b2 = b[2];
    const int32_t a1 = a[1], a2 = a[2];
    const uint32_t count = n <= 0 ? 0u : (static_cast<uint32_t>(n) & 0xffffu);
#if AURVOX_X86_HPF
    arch::HpfMem m{x1, x2, y1, y2};
    arch::hpf_run(in, out, count, b0, b1, b2, a1, a2, &m);
    x1 = m.x1;
    x2 = m.x2;
    y1 = static_cast<int32_t>(m.y1);
    y2 = static_cast<int32_t>(m.y2);
#else
    HpfMemories m{x1, x2, y1, y2};
    form::hpf_run(in, out, count, b0, b1, b2, a1, a2, &m);
    x1 = m.x1;
    x2 = m.x2;
    y1 = m.y1;
    y2 = m.y2;
#endif
    xMem[0] = static_cast<int16_t>(x1);
    xMem[1] = static_cast<int16_t>(x2);
    yMem[0] = y1;
    yMem[1] = y2;
}
