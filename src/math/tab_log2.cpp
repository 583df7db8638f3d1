// log2(1 + i/32) interpolation table in Q15: 32 (slope, base) pairs with
// base = T[i] and slope = -(T[i+1] - T[i]), T the published ITU-T/ETSI table
// (T[32] = 32767). The values are that table's, not exact roundings, so they
// are written out rather than generated.

#include "aurvox_agc_dsp.h"

extern "C" const int16_t Aurvox_AGC_Log2Tab[64] = {
    -1455, 0,     -1411, 1455,  -1370, 2866,  -1332, 4236,
    -1295, 5568,  -1261, 6863,  -1228, 8124,  -1197, 9352,
    -1167, 10549, -1139, 11716, -1112, 12855, -1087, 13967,
    -1063, 15054, -1039, 16117, -1016, 17156, -995,  18172,
    -975,  19167, -955,  20142, -936,  21097, -918,  22033,
    -901,  22951, -883,  23852, -868,  24735, -852,  25603,
    -836,  26455, -822,  27291, -809,  28113, -794,  28922,
    -781,  29716, -769,  30497, -757,  31266, -744,  32023,
};
