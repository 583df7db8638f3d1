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

using namespace aurvox;

extern "C" void AGC_HPF(const int16_t *in, int16_t *out, const int16_t *a, const int16_t *b, int16_t *xMem,
                        int32_t *yMem, int32_t n) {
    const uint32_t count = n <= 0 ? 0u : (static_cast<uint32_t>(n) & 0xffffu);
    HpfMemories m{xMem[0], xMem[1], yMem[0], yMem[1]};
    form::hpf_run(in, out, count, b[0], b[1], b[2], a[1], a[2], &m);
    xMem[0] = static_cast<int16_t>(m.x1);
    xMem[1] = static_cast<int16_t>(m.x2);
    yMem[0] = m.y1;
    yMem[1] = m.y2;
}
