// Test streams at 32 and 48 kHz for the full-band mode: speech brought up
// from 16 kHz through the mode's own interpolator (so its band ends at
// 8 kHz, and every platform builds the same samples), sweeps, sums.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "bandsplit.h"
#include "support/signals.h"

namespace aurvox::test::fullband {

// A sine sweep (double precision: for measurements, not for digests).
inline Pcm sweep(uint32_t rate, double from_hz, double to_hz, size_t n, double amp) {
    Pcm x(n);
    double phase = 0;
    for (size_t i = 0; i < n; ++i) {
        phase += 2 * M_PI * (from_hz + (to_hz - from_hz) * double(i) / double(n)) / rate;
        x[i] = static_cast<int16_t>(std::lround(amp * std::sin(phase)));
    }
    return x;
}

inline Pcm add(const Pcm &a, const Pcm &b) {
    Pcm y(std::min(a.size(), b.size()));
    for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<int16_t>(std::clamp(a[i] + b[i], -32768, 32767));
    return y;
}

// A 16 kHz stream at the full rate through the interpolator (its band ends
// at 8 kHz), saturated to 16 bits.
inline Pcm upsampled(const Pcm &x16, uint32_t rate) {
    const auto &s = *frontend::band_split(rate);
    const size_t hist = 2 * s.k - 1;
    std::vector<int32_t> e(hist + x16.size(), 0), y(x16.size() * s.m);
    std::copy(x16.begin(), x16.end(), e.begin() + static_cast<long>(hist));
    frontend::merge_interpolate(s, e.data() + hist, y.data(), x16.size());
    Pcm out(y.size());
    for (size_t i = 0; i < y.size(); ++i) out[i] = static_cast<int16_t>(std::clamp(y[i], -32768, 32767));
    return out;
}

// Speech up to 8 kHz at the full rate, the first `seconds`, peak at peak_db.
inline Pcm speech_at(uint32_t rate, double seconds, int peak_db) {
    Pcm x = test::speech16k();
    x.resize(std::min(x.size(), static_cast<size_t>(seconds * 16000)));
    return upsampled(test::at_peak_db(x, peak_db), rate);
}

// |DFT| at hz of n samples, as the amplitude of a sine.
inline double amplitude(const int16_t *x, size_t n, double hz, uint32_t rate) {
    double re = 0, im = 0;
    for (size_t i = 0; i < n; ++i) {
        re += x[i] * std::cos(2 * M_PI * hz * double(i) / rate);
        im += x[i] * std::sin(2 * M_PI * hz * double(i) / rate);
    }
    return 2 * std::sqrt(re * re + im * im) / double(n);
}

}  // namespace aurvox::test::fullband
