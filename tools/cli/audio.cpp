/*
 * Carries audio in blocks between files and 16-bit mono samples, with rate conversion in between.
 * An input is checked and opened once, then each read reduces interleaved frames to one channel.
 * The resampler takes any number of pushes and then one finish, which brings the total to the
 * promised count. An output writes through a descriptor it is handed and needs an explicit close
 * for late write errors to be reported. Problems are raised through fail, which does not return to
 * the code that called it.
 */
#include "cli/audio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "cli/failure.h"

namespace aurvox::cli {

namespace {

// Caps one Input::read and sets the scale of the resampler's output buffer.
constexpr size_t kBlock = 4096;  // frames per read from the file

// NaN is handled first because it would fail both range comparisons and reach lround. Clipping
// before rounding keeps the cast in range: 0.5 gives 16384, while 1.0 scales to 32768 and is held
// at 32767.
int16_t from_real(double v) {
    if (std::isnan(v)) return 0;
    const double s = v * 32768.0;
    if (s >= 32767.0) return 32767;
    if (s <= -32768.0) return -32768;
    return static_cast<int16_t>(std::lround(s));
}

// Returns a phrase with its article, ready to stand inside an error message. Only the container
// bits are looked up, and an unknown container gets a general wording.
std::string format_name(int format) {
    SF_FORMAT_INFO fi{};
    fi.format = format & SF_FORMAT_TYPEMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &fi, sizeof fi) != 0 || !fi.name) return "an audio file";
    return std::string("a ") + fi.name + " file";
}

std::string plural(int n, const char *what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }

}  // namespace

std::string rate_range_text() { return std::to_string(kMinRate) + " .. " + std::to_string(kMaxRate) + " Hz"; }

// Opens the descriptor itself before libsndfile sees the file, so that the system's own reason,
// such as a missing file or denied permission, can be reported.
Input::Input(const InputSpec &spec) : path_(spec.path) {
    const int fd = ::open(spec.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) fail(spec.path + ": no such file");
        fail(spec.path + ": cannot be read (" + std::strerror(errno) + ")");
    }
    // The destructor does not run when a constructor throws, so the descriptor has to be closed by
    // hand before these early failures.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        fail(spec.path + ": is a directory, not an audio file");
    }
    // Limited to regular files because a pipe or device can report size 0 and still deliver data.
    if (S_ISREG(st.st_mode) && st.st_size == 0) {
        ::close(fd);
        fail(spec.path + ": the file is empty");
    }
    if (spec.raw_rate > 0 && !spec.force_raw) {
        // A file with a header read as raw would turn its header into noise.
        SF_INFO probe{};
        // The probe opens the path separately, so the read position of fd stays at the start. A
        // file that libsndfile cannot open, or opens as raw, passes as headerless.
        SNDFILE *f = sf_open(spec.path.c_str(), SFM_READ, &probe);
        if (f) {
            sf_close(f);
            if ((probe.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_RAW) {
                ::close(fd);
                fail(spec.path + ": " + format_name(probe.format) + " (" + std::to_string(probe.samplerate) + " Hz, " +
                     plural(probe.channels, "channel") +
                     "), not raw PCM: drop --raw-rate to read it by its header, or add --raw to read the whole file as "
                     "raw samples");
            }
        }
    }
    // Raw data has no header, so libsndfile needs the rate, channels and format filled in before
    // opening. Otherwise info_ stays zeroed and is filled from the header.
    if (spec.raw_rate > 0) {
        info_.samplerate = spec.raw_rate;
        info_.channels = spec.raw_channels;
        info_.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16;
    }
    // SF_TRUE hands the descriptor over, so sf_close in the destructor closes it as well.
    file_ = sf_open_fd(fd, SFM_READ, &info_, SF_TRUE);
    if (!file_) {
        ::close(fd);
        fail(spec.path + ": not an audio file libsndfile can read (" + sf_strerror(nullptr) +
             "); for raw 16-bit PCM give --raw-rate");
    }
    const int sub = info_.format & SF_FORMAT_SUBMASK;
    float_data_ = sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
}

Input::~Input() {
    if (file_) sf_close(file_);
}

// Delivers at most kBlock samples whatever n is, so callers must loop until it returns 0. Ask for
// at least one sample while frames remain, since an empty read before the end counts as an error.
size_t Input::read(int16_t *out, size_t n) {
    const size_t ch = static_cast<size_t>(info_.channels);
    n = std::min(n, kBlock);
    sf_count_t got = 0;
    if (float_data_) {
        real_.resize(n * ch);
        got = sf_readf_double(file_, real_.data(), static_cast<sf_count_t>(n));
        pcm_.resize(real_.size());
        for (size_t i = 0; i < static_cast<size_t>(got) * ch; ++i) pcm_[i] = from_real(real_[i]);
    } else {
        pcm_.resize(n * ch);
        got = sf_readf_short(file_, pcm_.data(), static_cast<sf_count_t>(n));
    }
    // Getting nothing before the frame count in the header is reached means the file is cut short,
    // which is reported instead of passing for a normal end.
    if (got < 0 || sf_error(file_) != SF_ERR_NO_ERROR || (got == 0 && done_ < frames())) {
        fail(path_ + ": read error after " + std::to_string(done_) + " of " + std::to_string(frames()) +
             " samples (" + sf_strerror(file_) + ")");
    }
    const size_t k = static_cast<size_t>(got);
    if (ch == 1) {
        std::copy(pcm_.begin(), pcm_.begin() + static_cast<long>(k), out);
    } else if (channel_ == 0) {
        // The divisor is signed on purpose: dividing by the unsigned ch would turn a negative sum
        // into a huge positive number. Samples 3 and -6 sum to -3 and give -1.
        const int32_t c = info_.channels;
        for (size_t i = 0; i < k; ++i) {
            int32_t s = 0;
            for (size_t j = 0; j < ch; ++j) s += pcm_[i * ch + j];
            out[i] = static_cast<int16_t>(s / c);  // truncated towards zero
        }
    } else {
        // channel_ counts from 1 and must not exceed channels(), as j indexes straight into the
        // interleaved frame. For channel 2 of a stereo file j is 1, which picks samples 1, 3, 5
        // and so on.
        const size_t j = static_cast<size_t>(channel_ - 1);
        for (size_t i = 0; i < k; ++i) out[i] = pcm_[i * ch + j];
    }
    done_ += k;
    return k;
}

// Case is ignored, so Take.WAV counts as .wav. A name that is nothing but .wav has no extension by
// the rules of std::filesystem and returns 0.
int major_format_for(const std::string &path) {
    std::string ext = std::filesystem::path(path).extension().string();
    // The cast to unsigned char matters because tolower is undefined for negative values, which
    // bytes outside ASCII can have.
    for (auto &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext.empty()) return 0;
    if (ext == ".wav") return SF_FORMAT_WAV;
    if (ext == ".flac") return SF_FORMAT_FLAC;
    if (ext == ".aif" || ext == ".aiff") return SF_FORMAT_AIFF;
    if (ext == ".au" || ext == ".snd") return SF_FORMAT_AU;
    if (ext == ".caf") return SF_FORMAT_CAF;
    if (ext == ".raw" || ext == ".pcm") return SF_FORMAT_RAW;
    return -1;
}

std::string known_extensions() { return ".wav, .flac, .aif/.aiff, .au/.snd, .caf or .raw/.pcm"; }

// Takes ownership of fd. The format is checked before opening so that an unsupported container
// gets a message listing the usable extensions.
Output::Output(const std::string &name, int fd, int major_format, int rate) : name_(name) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = major_format | SF_FORMAT_PCM_16;
    if (!sf_format_check(&info)) {
        ::close(fd);
        fail(name + ": cannot write 16-bit PCM in this format; use " + known_extensions());
    }
    file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!file_) {
        ::close(fd);
        fail(name + ": cannot be written (" + sf_strerror(nullptr) + ")");
    }
}

// Only a fallback for when close() was not reached, for example while an exception unwinds. The
// result of sf_close is dropped here, so a normal end must go through close().
Output::~Output() {
    if (file_) sf_close(file_);
}

void Output::write(const int16_t *x, size_t n) {
    // The file is mono, so items and frames are the same number. A short count is treated as a
    // failure and not retried.
    if (n && sf_write_short(file_, x, static_cast<sf_count_t>(n)) != static_cast<sf_count_t>(n)) {
        fail(name_ + ": write error (" + sf_strerror(file_) + "; disk full?)");
    }
}

void Output::close() {
    SNDFILE *f = file_;
    // Cleared before closing so that the destructor does not close the same handle again if fail
    // throws.
    file_ = nullptr;
    if (sf_close(f) != 0) fail(name_ + ": write error (disk full?)");
}

// count is the exact number of samples owed to the caller, and left_ tracks how many are still to
// come.
Resampler::Resampler(double from, double to, uint64_t count) : left_(count) {
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;  // libsoxr seeds its dither from the clock
    const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t err = nullptr;
    soxr_ = soxr_create(from, to, 1, &err, &io, &q, nullptr);
    if (err || !soxr_) fail(std::string("resampling failed: ") + (err ? soxr_strerror(err) : "no memory"));
    // Room for one block at the output rate plus a margin: three times the rate gives 12288 + 256
    // samples, while a lower rate still gets 4096 + 256. Larger pushes also work, because push
    // loops.
    buf_.resize(static_cast<size_t>(std::ceil(double(kBlock) * std::max(1.0, to / from))) + 256);
}

Resampler::~Resampler() {
    if (soxr_) soxr_delete(soxr_);
}

// The one place where converter output is passed on, so the total cannot exceed count. With 100
// samples left and 256 offered, 100 are appended and 156 dropped.
void Resampler::take(const int16_t *in, size_t n, std::vector<int16_t> &out) {
    const size_t k = static_cast<size_t>(std::min<uint64_t>(n, left_));
    out.insert(out.end(), in, in + k);
    left_ -= k;
}

// The converter may take only part of the input when buf_ fills up, so the loop moves on by what
// was consumed. Output can lag behind, and a push may append nothing.
void Resampler::push(const int16_t *in, size_t n, std::vector<int16_t> &out) {
    while (n > 0) {
        size_t idone = 0, odone = 0;
        const soxr_error_t err = soxr_process(soxr_, in, n, &idone, buf_.data(), buf_.size(), &odone);
        if (err) fail(std::string("resampling failed: ") + soxr_strerror(err));
        // Without progress on either side the loop would never end.
        if (idone == 0 && odone == 0) fail("resampling failed: the converter took no input");
        take(buf_.data(), odone, out);
        in += idone;
        n -= idone;
    }
}

void Resampler::finish(std::vector<int16_t> &out) {
    for (;;) {
        size_t odone = 0;
        // A null input tells libsoxr that the input is over, so no push may follow. It is called
        // repeatedly until the samples it still holds are drained.
        const soxr_error_t err = soxr_process(soxr_, nullptr, 0, nullptr, buf_.data(), buf_.size(), &odone);
        if (err) fail(std::string("resampling failed: ") + soxr_strerror(err));
        if (odone == 0) break;
        take(buf_.data(), odone, out);
    }
    // Makes up any shortfall: if 3 samples are still owed after draining, 3 zeros are added.
    out.insert(out.end(), static_cast<size_t>(left_), int16_t{0});
    left_ = 0;
}

}  // namespace aurvox::cli
