// Sub-band grouping of the one-sided spectrum: zone z covers the bins from
// SubBandFreqPoint[z-1] (0 for z = 0) up to SubBandFreqPoint[z], in bands of
// SubBandStep[z] bins, SubBandNumInZone[z] bands. Zone 4 is never analysed.

#include "aurvox_agc_dsp.h"
#include "dsp/subband.h"

extern "C" {

const int16_t Aurvox_AGC_SubBandFreqPoint[5] = {48, 80, 128, 256, 512};
const int16_t Aurvox_AGC_SubBandStep[5] = {1, 2, 4, 4, 4};
const int16_t Aurvox_AGC_SubBandNumInZone[5] = {48, 16, 12, 32, 64};

}  // extern "C"

namespace aurvox {

const int16_t kBandSmoothCoef[3] = {9830, 13107, 9830};  // 0.3, 0.4, 0.3 in Q15

}  // namespace aurvox
