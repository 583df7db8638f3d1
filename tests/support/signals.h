// Test streams: real speech from the codec2-examples package and synthetic
// signals made with integer arithmetic only, so that every platform builds
// exactly the same samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace aurvox::test {

using Pcm = std::vector<int16_t>;

// Directory of the 8 kHz raw speech clips (/usr/share/codec2/raw).
std::string speech_dir();
// 16-bit little-endian raw file; throws if it cannot be read.
Pcm load_raw(const std::string &path);
Pcm speech8k(const std::string &clip);  // e.g. "hts1a"
Pcm speech16k();                        // speech_orig_16k, converted to raw at configure time

// Multiply by gain (Q15, may exceed 1.0), rounded half up and saturated.
Pcm scaled(const Pcm &in, int32_t gain_q15);
// Scale so that the peak lands at the given dBFS (integer dB), as a Q15 gain.
Pcm at_peak_db(const Pcm &in, int peak_dbfs);

Pcm silence(size_t n);
Pcm dc(size_t n, int16_t value);
Pcm square(size_t n, size_t half_period, int16_t amp);
Pcm noise(size_t n, int16_t amp, uint32_t seed);  // uniform, from an LCG
// Music-like sound at the given rate: a melody of plucked notes (sawtooth
// waves, a quarter second each, decaying by 0.0027 dB a sample) over a held
// three-note chord (triangle waves); peaks about -8 dBFS.
Pcm notes(size_t n, uint32_t rate);
Pcm concat(std::initializer_list<Pcm> parts);

// RMS level in dBFS of the samples [begin, end) (double, test side only).
double rms_dbfs(const Pcm &x, size_t begin = 0, size_t end = SIZE_MAX);
// Active speech level: RMS over the 10 ms frames within 25 dB of the loudest frame.
double active_level_dbfs(const Pcm &x, size_t frame);

}  // namespace aurvox::test
