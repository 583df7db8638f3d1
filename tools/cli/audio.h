// Audio in and out in blocks, through libsndfile and libsoxr: whatever the
// length of the file, the tool holds a few blocks of samples at a time.
#pragma once

#include <sndfile.h>
#include <soxr.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace aurvox::cli {

// Rates the tool reads: the engine's own two directly, any other in this
// range through the resampler. Below it a 10 ms frame has too few samples
// to measure; above it no audio file is recorded.
inline constexpr int kMinRate = 1000;
inline constexpr int kMaxRate = 768000;
std::string rate_range_text();  // "1000 .. 768000 Hz"

struct InputSpec {
    std::string path;
    int raw_rate = 0;      // > 0: headerless 16-bit little-endian PCM
    int raw_channels = 1;
    bool force_raw = false;  // read as raw even if the file has a header
};

// An audio file read as one 16-bit channel: a chosen channel or the average
// of all. Integer PCM comes as libsndfile converts it to 16 bits; float and
// double data (-1.0 .. 1.0 full scale) are multiplied by 32768, rounded to
// the nearest integer (halves away from zero) and clipped to -32768 .. 32767,
// NaN read as 0, so that 16-bit audio stored as float comes back exactly.
class Input {
public:
    explicit Input(const InputSpec &spec);  // throws Failure saying what is wrong
    ~Input();
    Input(const Input &) = delete;
    Input &operator=(const Input &) = delete;

    int rate() const { return info_.samplerate; }
    int channels() const { return info_.channels; }
    int format() const { return info_.format; }
    // The samples per channel the header announces, or nullopt when the
    // input is a stream (a pipe, a device, a FLAC file whose header gives no
    // total): then it ends where the data ends.
    std::optional<uint64_t> length() const { return length_; }

    // channel: 1-based channel to read, or 0 to average all channels.
    void select(int channel) { channel_ = channel; }

    // Up to n samples into out; 0 at the end. Throws Failure on a read error.
    // A file that ends before the length its header announces is read to its
    // end, with a warning on the standard error stream.
    size_t read(int16_t *out, size_t n);

private:
    std::string path_;
    SNDFILE *file_ = nullptr;
    SF_INFO info_{};
    bool float_data_ = false;
    int channel_ = 1;
    std::optional<uint64_t> length_;
    int fd_ = -1;            // the descriptor libsndfile reads (owned by it)
    uint64_t file_size_ = 0;  // a regular file's size, else 0
    bool warned_ = false, ended_ = false;
    uint64_t done_ = 0;
    std::vector<int16_t> pcm_;
    std::vector<double> real_;
};

// The libsndfile major format an output name asks for, or 0 for a name with
// no extension (then the input's), or -1 for an extension it cannot write.
int major_format_for(const std::string &path);
std::string known_extensions();  // ".wav, .flac, ..."

// A 16-bit mono file written through a descriptor (an OutputFile's). A
// seekable file is written by libsndfile as usual. On a pipe or device
// (direct), FLAC, AU and raw PCM stream as they are; WAV and AIFF, whose
// header holds the length, get the header libsndfile writes for `length`
// samples (made beforehand on a scratch file that keeps only the header),
// then the samples in the format's byte order. Without a known length the
// header announces the most its 32-bit sizes hold, as sox does on a pipe;
// readers stop at the end of the data.
class Output {
public:
    Output(const std::string &name, int fd, int major_format, int rate, bool direct,
           std::optional<uint64_t> length);  // throws Failure
    ~Output();
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    void write(const int16_t *x, size_t n);  // throws Failure
    void close();                            // throws Failure

private:
    std::string name_;
    SNDFILE *file_ = nullptr;
    int fd_ = -1;             // header mode: the pipe or device, written by the tool
    bool big_endian_ = false;
    std::string trailer_;     // header mode: bytes after the samples
    std::vector<unsigned char> bytes_;
};

// Streaming sample-rate conversion of one 16-bit channel (libsoxr, high
// quality, rounded without dither so that the same input always gives the
// same output). Exactly `count` samples come out in all (a count given at
// the end, when the input's length is known): the converter's own output,
// cut there or completed with zeros at the end.
class Resampler {
public:
    Resampler(double from, double to);  // throws Failure
    ~Resampler();
    Resampler(const Resampler &) = delete;
    Resampler &operator=(const Resampler &) = delete;

    // Appends the samples ready so far to out.
    void push(const int16_t *in, size_t n, std::vector<int16_t> &out);
    // End of input: appends the rest, up to `count` in all.
    void finish(uint64_t count, std::vector<int16_t> &out);

private:
    void take(const int16_t *in, size_t n, std::vector<int16_t> &out);
    soxr_t soxr_ = nullptr;
    uint64_t left_ = UINT64_MAX, given_ = 0;
    std::vector<int16_t> buf_;
};

}  // namespace aurvox::cli
