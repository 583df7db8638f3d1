// The corpus: the speech files read, resampled, levelled and joined, and
// the seeded noise.
#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <stdexcept>

#include "evaluate.h"
#include "levels.h"

namespace aurvox::evaluate {

namespace {

// An amplitude ratio, hence 20 and not 10: 20 dB gives 10, -6 dB about 0.5.
double db_to_gain(double db) { return std::pow(10, db / 20); }

constexpr const char *kCodec2Dir = "/usr/share/codec2/raw/";
constexpr const char *kAlsaDir = "/usr/share/sounds/alsa/";

// The speech of codec2-examples (8 kHz raw, one 16 kHz wav) and the spoken
// channel names of alsa-utils (48 kHz wav; Noise.wav is not speech).
constexpr const char *kCodec2Clips[] = {"hts1a", "hts2a", "mmt1", "morig", "forig", "kristoff", "big_dog"};
constexpr const char *kAlsaClips[] = {"Front_Center", "Front_Left", "Front_Right", "Rear_Center",
                                      "Rear_Left",    "Rear_Right", "Side_Left",   "Side_Right"};

// Noise with the track's long-term spectrum: white noise through the
// all-pole filter of an order-16 linear prediction of the whole track.
std::vector<double> speech_shaped(const std::vector<double> &track, const std::vector<double> &white) {
    constexpr int kOrder = 16;
    double r[kOrder + 1] = {};
    // Autocorrelation at lags 0 to 16. It is left undivided by the length, since a common factor
    // cancels in the recursion's ratios.
    for (int k = 0; k <= kOrder; ++k) {
        for (size_t i = k; i < track.size(); ++i) r[k] += track[i] * track[i - k];
    }
    r[0] *= 1 + 1e-9;  // a touch of white noise keeps the recursion stable
    double a[kOrder + 1] = {1}, tmp[kOrder + 1];
    double err = r[0];
    // Levinson-Durbin recursion: each pass turns the predictor of order i - 1 into that of order
    // i. k is the reflection coefficient, the part of r[i] not yet predicted, relative to the
    // remaining error.
    for (int i = 1; i <= kOrder; ++i) {
        double acc = r[i];
        for (int j = 1; j < i; ++j) acc -= a[j] * r[i - j];
        const double k = acc / err;
        // The update of a[j] needs the old a[i - j], which the same loop also overwrites, so it
        // reads from a copy.
        std::copy(a, a + kOrder + 1, tmp);
        a[i] = k;
        for (int j = 1; j < i; ++j) a[j] = tmp[j] - k * tmp[i - j];
        err *= 1 - k * k;
    }
    std::vector<double> y(white.size());
    for (size_t n = 0; n < y.size(); ++n) {
        double v = white[n];
        // The coefficients predict a sample as the sum of a[j] times the sample j back, so they
        // are added here, not subtracted. The second condition keeps the first 16 samples from
        // reading before the start.
        for (int j = 1; j <= kOrder && j <= static_cast<int>(n); ++j) v += a[j] * y[n - j];
        y[n] = v;
    }
    to_unit_rms(y);
    return y;
}

// raw describes a file without a header, whose format cannot be found from its contents; null lets
// libsndfile read the header.
std::vector<double> read_file(const std::string &path, const SF_INFO *raw, uint32_t *rate, const char *package) {
    SF_INFO info{};
    if (raw) info = *raw;
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) {
        // With no handle to ask, a null argument fetches the error of the failed open.
        throw std::runtime_error(path + ": " + sf_strerror(nullptr) + " (install " + package +
                                 ": scripts/install-deps.sh)");
    }
    sf_command(f, SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);  // samples on the 16-bit scale
    std::vector<double> frames(static_cast<size_t>(info.frames) * info.channels);
    const sf_count_t got = sf_readf_double(f, frames.data(), info.frames);
    sf_close(f);
    // Sized by the frames really read, which may be fewer than the header promised.
    std::vector<double> mono(static_cast<size_t>(got));
    for (sf_count_t i = 0; i < got; ++i) {
        double s = 0;
        for (int c = 0; c < info.channels; ++c) s += frames[static_cast<size_t>(i * info.channels + c)];
        // The mean of the channels, not the sum, so mono stays on the same 16-bit scale.
        mono[static_cast<size_t>(i)] = s / info.channels;
    }
    *rate = static_cast<uint32_t>(info.samplerate);
    return mono;
}

}  // namespace

std::vector<double> read_sound(const std::string &path, uint32_t *rate, const char *package) {
    return read_file(path, nullptr, rate, package);
}

std::vector<double> resample(const std::vector<double> &x, uint32_t from, uint32_t to) {
    if (from == to) return x;
    // soxr's plain double-precision path: without the SIMD variants the same
    // samples come out on every x86-64 machine, with or without AVX.
    setenv("SOXR_USE_SIMD", "0", 1);
    setenv("SOXR_USE_SIMD64", "0", 1);
    setenv("SOXR_USE_SIMD32", "0", 1);
    // Rounded up so that the last partial sample has room: 100 samples from 48000 to 8000 Hz need
    // 16.7, so 17. The product is taken in 64 bits.
    const size_t n = static_cast<size_t>((static_cast<uint64_t>(x.size()) * to + from - 1) / from);
    std::vector<double> y(n);
    size_t done = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t q = soxr_quality_spec(SOXR_VHQ, 0);
    const soxr_runtime_spec_t rt = soxr_runtime_spec(1);
    const soxr_error_t err = soxr_oneshot(from, to, 1, x.data(), x.size(), nullptr, y.data(), n, &done, &io, &q, &rt);
    if (err) throw std::runtime_error(std::string("resampling: ") + err);
    // Cuts the buffer to what soxr produced, so no unwritten zeros follow the signal.
    y.resize(done);
    return y;
}

double active_dbfs(const std::vector<double> &x, uint32_t rate) {
    frontend::ActiveLevel m(rate);
    m.add(x.data(), x.size());
    return m.active_dbfs();
}

// Seeded white Gaussian noise: xorshift64* and Box-Muller.
std::vector<double> white_noise(size_t n, uint64_t seed) {
    // The seed must not be zero: the shifts and exclusive-ors turn a zero state into zero again,
    // for ever.
    uint64_t s = seed;
    const auto uniform = [&] {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        // The top 53 bits divided by 2 to the 53rd, which a double holds exactly.
        return ((s * 2685821657736338717ull) >> 11) * (1.0 / 9007199254740992.0);  // [0, 1)
    };
    std::vector<double> w(n);
    for (size_t i = 0; i < n; i += 2) {
        // 1 - uniform() lies in (0, 1], so the logarithm never sees zero. The order of the two
        // draws is part of the result: swapping them changes all the noise.
        const double u1 = 1 - uniform(), u2 = uniform();
        const double r = std::sqrt(-2 * std::log(u1));
        w[i] = r * std::cos(2 * std::numbers::pi * u2);
        // Each pair of draws gives two samples; for an odd n the last sine is dropped.
        if (i + 1 < n) w[i + 1] = r * std::sin(2 * std::numbers::pi * u2);
    }
    return w;
}

void to_unit_rms(std::vector<double> &x) {
    double e = 0;
    for (double v : x) e += v * v;
    // An all-zero or empty signal gets a factor of 0 and stays as it is, instead of dividing by
    // zero.
    const double k = e > 0 ? 1 / std::sqrt(e / x.size()) : 0;
    for (double &v : x) v *= k;
}

std::vector<Clip> load_sources(CorpusSize size) {
    std::vector<Clip> clips;
    SF_INFO raw{};
    raw.samplerate = 8000;
    raw.channels = 1;
    raw.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
    // Two clips here and the shortened one below make up the small corpus.
    const size_t codec2_n = size == CorpusSize::kSmall ? 2 : std::size(kCodec2Clips);
    for (size_t i = 0; i < codec2_n; ++i) {
        Clip c{kCodec2Clips[i], 0, {}};
        c.x = read_file(std::string(kCodec2Dir) + kCodec2Clips[i] + ".raw", &raw, &c.rate, "codec2-examples");
        clips.push_back(std::move(c));
    }
    {
        Clip c{"speech_orig_16k", 0, {}};
        c.x = read_file(std::string(kCodec2Dir) + "speech_orig_16k.wav", nullptr, &c.rate, "codec2-examples");
        // The min keeps a clip shorter than 4 s at its own length; resize alone would pad it with
        // zeros.
        if (size == CorpusSize::kSmall) c.x.resize(std::min<size_t>(c.x.size(), 4 * c.rate));
        clips.push_back(std::move(c));
    }
    if (size == CorpusSize::kFull) {
        for (const char *name : kAlsaClips) {
            Clip c{name, 0, {}};
            c.x = read_file(std::string(kAlsaDir) + name + ".wav", nullptr, &c.rate, "alsa-utils");
            clips.push_back(std::move(c));
        }
    }
    return clips;
}

Corpus build_corpus(const std::vector<Clip> &clips, uint32_t rate) {
    Corpus c;
    c.rate = rate;
    c.frame = rate / 100;
    for (const Clip &clip : clips) {
        std::vector<double> y = resample(clip.x, clip.rate, rate);
        // Measured after resampling, so the level holds at the rate actually used. A clip at -20
        // dBFS is changed by -6 dB, a factor of about 0.5.
        const double k = db_to_gain(kTrackDbfs - active_dbfs(y, rate));
        for (double v : y) c.track.push_back(v * k);
        // The last clip gets its pause too, so a track played in a loop also has a gap at the
        // seam.
        c.track.insert(c.track.end(), rate, 0.0);  // a second of pause
    }
    // Drops an incomplete last frame, so that frame counts and sample counts agree in the
    // measurements.
    c.track.resize(c.track.size() / c.frame * c.frame);
    // Adding the rate gives each rate its own noise, and the differing constants keep the white
    // noise apart from the source of the shaped noise. Both repeat exactly from run to run.
    c.white = white_noise(c.track.size(), 0x5eed0001u + rate);
    to_unit_rms(c.white);
    c.shaped = speech_shaped(c.track, white_noise(c.track.size(), 0x5eed0002u + rate));
    return c;
}

}  // namespace aurvox::evaluate
