// The portable sub-band analysis (src/dsp/vad_noise.cpp without the x86
// forms), compiled into the tests under its own name as the reference that
// the x86 forms of the stage are held to, bit for bit.
#define AURVOX_NO_AVX2 1
#define AGC_GetFreqVadAndNoise portable_GetFreqVadAndNoise
#include "dsp/vad_noise.cpp"
