/*
 * Supplies the sample streams the tests run on and measures the level of the results. Speech is
 * read from raw files in directories taken from the environment; the other streams are computed
 * sample by sample, so the same arguments give the same stream. Scaling to a peak goes through the
 * Q15 multiply, and the active level builds on the plain RMS. Both level functions return -200
 * dBFS when there are no samples to measure.
 */
#include "support/signals.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace aurvox::test {

std::string speech_dir() {
    const char *d = std::getenv("AURVOX_SPEECH_DIR");
    return d ? d : "/usr/share/codec2/raw";
}

Pcm load_raw(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + path + " (install codec2-examples: scripts/install-deps.sh)");
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // An odd last byte is dropped by the division.
    Pcm out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        // Plain char may be signed; without the uint8_t step a low byte such as 0xF0 would
        // sign-extend and overwrite the high byte. Bytes F0 FF give 0xFFF0, which is -16.
        const auto lo = static_cast<uint8_t>(bytes[2 * i]);
        const auto hi = static_cast<uint8_t>(bytes[2 * i + 1]);
        out[i] = static_cast<int16_t>(static_cast<uint16_t>(lo | hi << 8));
    }
    return out;
}

Pcm speech8k(const std::string &clip) { return load_raw(speech_dir() + "/" + clip + ".raw"); }

Pcm speech16k() {
    const char *d = std::getenv("AURVOX_TESTDATA");
    // No fallback directory here, unlike speech_dir(): unset and empty both throw.
    if (!d || !*d) throw std::runtime_error("AURVOX_TESTDATA is not set (run the tests through ctest)");
    return load_raw(std::string(d) + "/speech_orig_16k.raw");
}

Pcm scaled(const Pcm &in, int32_t gain_q15) {
    Pcm out(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        // The product needs 64 bits. With gain 16384 (0.5), 3 becomes 65536 >> 15 = 2 and -3
        // becomes -32768 >> 15 = -1, so halves go up for both signs.
        const int64_t v = (int64_t{in[i]} * gain_q15 + 16384) >> 15;
        out[i] = static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
    }
    return out;
}

Pcm at_peak_db(const Pcm &in, int peak_dbfs) {
    // Starting at 1 keeps an all-zero stream from dividing by zero below.
    int32_t peak = 1;
    for (int16_t s : in) peak = std::max(peak, std::abs(int32_t{s}));
    // Integer table of 10^(dB/20) in Q15 would do; the gain is computed once
    // here and rounded, so every platform derives the same integer.
    const double target = 32768.0 * std::pow(10.0, peak_dbfs / 20.0);
    // The gain is rounded to a multiple of 16, which absorbs tiny differences in the
    // floating-point result. Peak 8000 to -6 dBFS: 16422.9 / 8000 * 2048 = 4204.26, so 4204 * 16 =
    // 67264, about 2.05 in Q15.
    const auto gain = static_cast<int32_t>(std::lround(target / peak * 32768.0 / 16.0)) * 16;
    return scaled(in, gain);
}

Pcm silence(size_t n) { return Pcm(n, 0); }
Pcm dc(size_t n, int16_t value) { return Pcm(n, value); }

Pcm square(size_t n, size_t half_period, int16_t amp) {
    Pcm out(n);
    // The low half is -amp - 1, so amp 32767 spans the full 16-bit range. half_period must not be
    // 0.
    for (size_t i = 0; i < n; ++i) out[i] = (i / half_period) % 2 ? static_cast<int16_t>(-amp - 1) : amp;
    return out;
}

Pcm noise(size_t n, int16_t amp, uint32_t seed) {
    Pcm out(n);
    uint32_t s = seed;
    for (size_t i = 0; i < n; ++i) {
        s = s * 1664525u + 1013904223u;
        // The upper half of the state is used because the low bits of a generator modulo 2^32
        // repeat after short periods.
        const int32_t u = static_cast<int32_t>(s >> 16) - 32768;  // -32768..32767
        out[i] = static_cast<int16_t>((int64_t{u} * amp) >> 15);
    }
    return out;
}

namespace {

// A sawtooth and a triangle wave of period p samples and peak amp at sample i.
int32_t sawtooth(size_t i, size_t p, int32_t amp) {
    // With p = 100 and amp = 8000 it starts at -8000, crosses 0 at sample 50 and ends at 7840
    // before dropping back.
    return static_cast<int32_t>(-amp + 2 * int64_t{amp} * static_cast<int64_t>(i % p) / static_cast<int64_t>(p));
}
int32_t triangle(size_t i, size_t p, int32_t amp) {
    const int64_t phase = static_cast<int64_t>(i % p);
    const int64_t half = static_cast<int64_t>(p / 2);
    // With p = 100 and amp = 1500 it rises from -1500 to 1500 at phase 50, then falls to -1440 at
    // phase 99. p must be at least 2, or half is 0.
    const int64_t v = phase < half ? -amp + 2 * amp * phase / half : 3 * amp - 2 * amp * phase / half;
    return static_cast<int32_t>(v);
}

}  // namespace

Pcm notes(size_t n, uint32_t rate) {
    constexpr uint32_t kChordHz[] = {220, 277, 330};
    constexpr uint32_t kMelodyHz[] = {440, 494, 554, 659, 740, 880, 659, 554};
    const size_t note_len = rate / 4;
    Pcm out(n);
    int32_t amp = 0;
    for (size_t i = 0; i < n; ++i) {
        if (i % note_len == 0) amp = 8000;  // a new note
        amp = (amp * 32758 + 16384) >> 15;
        // The integer division makes each period a whole number of samples, so pitches are
        // approximate: 440 Hz at 16 kHz gets 36 samples, about 444 Hz. The sum stays within 8000 +
        // 3 * 1500 = 12500, so the cast below cannot overflow.
        int32_t v = sawtooth(i, rate / kMelodyHz[(i / note_len) % 8], amp);
        for (uint32_t f : kChordHz) v += triangle(i, rate / f, 1500);
        out[i] = static_cast<int16_t>(v);
    }
    return out;
}

Pcm concat(std::initializer_list<Pcm> parts) {
    Pcm out;
    for (const Pcm &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

double rms_dbfs(const Pcm &x, size_t begin, size_t end) {
    end = std::min(end, x.size());
    if (end <= begin) return -200.0;
    double acc = 0;
    for (size_t i = begin; i < end; ++i) acc += double(x[i]) * x[i];
    acc /= double(end - begin);
    // The reference is a constant 32768, so a full-scale sine reads about -3 dBFS.
    return acc > 0 ? 10.0 * std::log10(acc / (32768.0 * 32768.0)) : -200.0;
}

double active_level_dbfs(const Pcm &x, size_t frame) {
    std::vector<double> levels;
    // A partial frame at the end is left out. frame must not be 0, or the loop never advances.
    for (size_t b = 0; b + frame <= x.size(); b += frame) levels.push_back(rms_dbfs(x, b, b + frame));
    if (levels.empty()) return -200.0;
    const double top = *std::max_element(levels.begin(), levels.end());
    double acc = 0;
    size_t n = 0;
    for (size_t i = 0; i < levels.size(); ++i) {
        if (levels[i] > top - 25.0) {
            // Squares are summed over the kept frames and divided once, so the result averages
            // power, not the dB values of the frames.
            for (size_t k = i * frame; k < (i + 1) * frame; ++k) acc += double(x[k]) * x[k];
            n += frame;
        }
    }
    return n ? 10.0 * std::log10(acc / n / (32768.0 * 32768.0)) : -200.0;
}

}  // namespace aurvox::test
