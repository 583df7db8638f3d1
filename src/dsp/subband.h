// Sub-band constants shared by the analysis and the frequency-domain gain.
#pragma once

#include <cstdint>

namespace aurvox {

// Q15 weights of the three-tap smoothing across bands (not exported).
extern const int16_t kBandSmoothCoef[3];

}  // namespace aurvox
