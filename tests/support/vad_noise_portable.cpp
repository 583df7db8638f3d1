// The portable sub-band analysis (src/dsp/vad_noise.cpp without the x86
// forms), compiled into the tests under its own name as the reference that
// the x86 forms of the stage are held to, bit for bit. Its calls of the
// feature and vector kernels go to their portable forms too
// (features_portable.cpp, vector_portable.cpp), so the whole chain is the
// portable one. Only on x86-64: elsewhere the library's stage is itself the
// portable form or its ARM one.
#if defined(__x86_64__)
#define AURVOX_NO_AVX2 1
#include "support/portable_names.h"
#include "dsp/vad_noise.cpp"
#endif
