// High-pass biquad coefficients, five triples per table, triple k-1 for
// cHpfMode k (80, 120, 150, 300, 500 Hz). Second-order Butterworth by the
// bilinear transform: K = tan(pi fc / fs), D = 1 + sqrt(2) K + K^2,
//   b0 = b2 = round(2048 / D), b1 = -2 b0          (Q12, stored at half value)
//   a1 = round(4096 * 2 (1 - K^2) / D)             (Q12, sign as added)
//   a2 = round(-4096 (1 - sqrt(2) K + K^2) / D)
// a0 = -4096 is never read. A test recomputes every entry from the rule.

#include "aurvox_agc_dsp.h"

extern "C" {

const int16_t Aurvox_AGC_sHPFCoefA_8K[15] = {
    -4096, 7828, -3748,  -4096, 7647, -3585,  -4096, 7511, -3467,
    -4096, 6837, -2935,  -4096, 5957, -2351,
};
const int16_t Aurvox_AGC_sHPFCoefB_8K[15] = {
    1959, -3918, 1959,  1916, -3832, 1916,  1884, -3768, 1884,
    1734, -3468, 1734,  1550, -3100, 1550,
};
const int16_t Aurvox_AGC_sHPFCoefA_16K[15] = {
    -4096, 8010, -3918,  -4096, 7919, -3832,  -4096, 7851, -3769,
    -4096, 7511, -3467,  -4096, 7061, -3103,
};
const int16_t Aurvox_AGC_sHPFCoefB_16K[15] = {
    2003, -4006, 2003,  1981, -3962, 1981,  1964, -3928, 1964,
    1884, -3768, 1884,  1782, -3564, 1782,
};

}  // extern "C"
