// The portable spectral features (src/dsp/features.cpp without its x86
// forms) under their own names, as a reference for the tests; x86-64 only.
#if defined(__x86_64__)
#define AURVOX_PORTABLE 1
#include "support/portable_names.h"
#include "dsp/features.cpp"
#endif
