// Negative control for the floating-point checks: a stray double, as a
// careless edit to a gain stage would introduce it. The checks must flag it.
#include <cstdint>

extern "C" int32_t aurvox_canary_gain(int32_t x) {
    const double scaled = x * 0.891;  // -1 dB, the wrong way to do it
    return static_cast<int32_t>(scaled);
}
