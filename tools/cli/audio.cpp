/*
 * Reads audio as one 16-bit channel, writes 16-bit mono audio and converts sample rates, a block
 * at a time. Input settles the format when it is built, and each read then decodes a block and
 * reduces it to one channel. Output picks one of two paths in its constructor: libsndfile writes
 * everything, or, for WAV and AIFF on a pipe or device, a header made beforehand goes out first,
 * write orders the bytes itself and close adds the trailer. Resampler takes any number of push
 * calls and then one finish, which settles the total. Errors leave as Failure, but destructors
 * report none, so Output needs its close call.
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
#include "cli/write_all.h"

namespace aurvox::cli {

namespace {

// Input::read returns at most this many samples per call, and the resampler's buffer is sized from
// it.
constexpr size_t kBlock = 4096;  // frames per read from the file

// For example 0.5 gives 16384, while 1.0 gives 32768 and is clipped to 32767. Clipping comes
// before lround, so infinities and huge values are never converted to an integer.
int16_t from_real(double v) {
    // NaN compares false with both limits below and would otherwise reach lround.
    if (std::isnan(v)) return 0;
    const double s = v * 32768.0;
    if (s >= 32767.0) return 32767;
    if (s <= -32768.0) return -32768;
    return static_cast<int16_t>(std::lround(s));
}

std::string format_name(int format) {
    SF_FORMAT_INFO fi{};
    // Only the container is looked up, so the sample type bits have to be masked off.
    fi.format = format & SF_FORMAT_TYPEMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &fi, sizeof fi) != 0 || !fi.name) return "an audio file";
    return std::string("a ") + fi.name + " file";
}

std::string plural(int n, const char *what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }

// libsndfile's reason in parentheses, or the system's when libsndfile has
// none ("No Error." says nothing), or nothing.
std::string library_reason(SNDFILE *f) {
    // errno keeps its value until something sets it, so callers clear it before the library call
    // whose failure they report here.
    if (f && sf_error(f) != SF_ERR_NO_ERROR) return std::string(" (") + sf_strerror(f) + ")";
    if (errno != 0) return std::string(" (") + std::strerror(errno) + ")";
    return {};
}

// Whether the input has a header libsndfile knows, without taking anything
// from it: a file is read through a second descriptor and put back at its
// start; a pipe is looked at through tee(2), which copies what is waiting in
// it into a private pipe and leaves it there. A device cannot be looked at
// without reading it and is taken as it is.
bool probe_header(int fd, const struct stat &st, SF_INFO *probe) {
    int look = -1;
    if (S_ISREG(st.st_mode)) {
        // The duplicate shares its file position with fd, so reading the header moves both. The
        // lseek at the end puts fd back.
        look = ::dup(fd);
    } else if (S_ISFIFO(st.st_mode)) {
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0) return false;
        ssize_t k;
        // With no flags tee waits until the pipe holds data or its writers are gone. The 0 it
        // returns in the second case counts as no header.
        do k = ::tee(fd, p[1], 65536, 0);
        while (k < 0 && errno == EINTR);
        ::close(p[1]);
        if (k <= 0) {
            ::close(p[0]);
            return false;
        }
        look = p[0];
    }
    if (look < 0) return false;
    // SF_TRUE hands the descriptor to libsndfile, so sf_close closes it too.
    SNDFILE *f = sf_open_fd(look, SFM_READ, probe, SF_TRUE);
    if (f) sf_close(f);
    if (S_ISREG(st.st_mode)) ::lseek(fd, 0, SEEK_SET);
    return f != nullptr;
}

}  // namespace

std::string rate_range_text() { return std::to_string(kMinRate) + " .. " + std::to_string(kMaxRate) + " Hz"; }

// A destructor does not run for an object whose constructor throws, so the checks before
// sf_open_fd close fd by hand.
Input::Input(const InputSpec &spec) : path_(spec.path) {
    const int fd = ::open(spec.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) fail(spec.path + ": no such file");
        fail(spec.path + ": cannot be read (" + std::strerror(errno) + ")");
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        fail(spec.path + ": is a directory, not an audio file");
    }
    // The size means something only for a regular file; a pipe with data on its way also reports
    // 0.
    if (S_ISREG(st.st_mode) && st.st_size == 0) {
        ::close(fd);
        fail(spec.path + ": the file is empty");
    }
    if (spec.raw_rate > 0 && !spec.force_raw) {
        // A file with a header read as raw would turn its header into noise.
        SF_INFO probe{};
        if (probe_header(fd, st, &probe) && (probe.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_RAW) {
            ::close(fd);
            fail(spec.path + ": " + format_name(probe.format) + " (" + std::to_string(probe.samplerate) + " Hz, " +
                 plural(probe.channels, "channel") +
                 "), not raw PCM: drop --raw-rate to read it by its header, or add --raw to read the whole file as "
                 "raw samples");
        }
    }
    if (spec.raw_rate > 0) {
        // Raw data describes nothing itself, so libsndfile needs these three fields before it
        // opens the file. Otherwise info_ stays zeroed and the header fills it in.
        info_.samplerate = spec.raw_rate;
        info_.channels = spec.raw_channels;
        info_.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16;
    }
    // Kept so that read can ask how far into the file the decoder has got.
    fd_ = fd;
    if (S_ISREG(st.st_mode)) file_size_ = static_cast<uint64_t>(st.st_size);
    file_ = sf_open_fd(fd, SFM_READ, &info_, SF_TRUE);
    if (!file_) {
        fail(spec.path + ": not an audio file libsndfile can read (" + sf_strerror(nullptr) +
             "); for raw 16-bit PCM give --raw-rate");
    }
    const int sub = info_.format & SF_FORMAT_SUBMASK;
    float_data_ = sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
    // libsndfile gives SF_COUNT_MAX where it does not know; a pipe's header
    // cannot know (its writer could not go back to fill it in).
    if (S_ISREG(st.st_mode) && info_.frames >= 0 && info_.frames != SF_COUNT_MAX) {
        // A known length is what lets read notice a file that ends early. Without one, the end of
        // the data is simply the end.
        length_ = static_cast<uint64_t>(info_.frames);
    }
}

Input::~Input() {
    if (file_) sf_close(file_);
}

// Fewer than n samples is not the end, only 0 is. n must be above 0, because an empty read before
// the announced length is taken for a file cut short.
size_t Input::read(int16_t *out, size_t n) {
    const size_t ch = static_cast<size_t>(info_.channels);
    n = std::min(n, kBlock);
    if (ended_) return 0;
    sf_count_t got = 0;
    errno = 0;
    if (float_data_) {
        real_.resize(n * ch);
        got = sf_readf_double(file_, real_.data(), static_cast<sf_count_t>(n));
        pcm_.resize(real_.size());
        for (size_t i = 0; i < static_cast<size_t>(got) * ch; ++i) pcm_[i] = from_real(real_[i]);
    } else {
        pcm_.resize(n * ch);
        got = sf_readf_short(file_, pcm_.data(), static_cast<sf_count_t>(n));
    }
    // A short block alone proves nothing yet. With 10000 samples announced and 9000 present,
    // blocks of 4096, 4096 and 808 come back, and the next read gets 0 with done_ at 9000.
    bool cut_short = got == 0 && length_ && done_ < *length_;
    if (got < 0 || sf_error(file_) != SF_ERR_NO_ERROR) {
        // A decoder that fails with the whole file read has met its end
        // early (a cut FLAC loses sync there): the file is shorter than its
        // header says, which is the end of the stream, not a read error.
        const off_t at = ::lseek(fd_, 0, SEEK_CUR);
        // A pipe has file_size_ 0, so a decoder error there is always a failure. In a regular file
        // it is one only while bytes remain unread.
        if (!(length_ && file_size_ > 0 && at >= 0 && static_cast<uint64_t>(at) >= file_size_)) {
            fail(path_ + ": read error after " + std::to_string(done_) + " samples" + library_reason(file_));
        }
        got = std::max<sf_count_t>(got, 0);
        cut_short = true;
    }
    // Both ways of setting cut_short have checked length_ first, so it can be dereferenced here.
    // ended_ keeps later calls from asking the decoder again.
    if (cut_short && !warned_) {
        const auto read_so_far = static_cast<unsigned long long>(done_ + static_cast<uint64_t>(got));
        std::fprintf(stderr, "aurvox-agc: warning: %s: the file ends after %llu samples, its header announces %llu; "
                     "processing the %llu there are\n", path_.c_str(), read_so_far,
                     static_cast<unsigned long long>(*length_), read_so_far);
        warned_ = true;
        ended_ = true;
    }
    const size_t k = static_cast<size_t>(got);
    if (ch == 1) {
        std::copy(pcm_.begin(), pcm_.begin() + static_cast<long>(k), out);
    } else if (channel_ == 0) {
        // The divisor is signed on purpose: dividing by the size_t ch would convert a negative sum
        // to unsigned. Samples -1 and -2 add up to -3 and give -1.
        const int32_t c = info_.channels;
        for (size_t i = 0; i < k; ++i) {
            int32_t s = 0;
            for (size_t j = 0; j < ch; ++j) s += pcm_[i * ch + j];
            out[i] = static_cast<int16_t>(s / c);  // truncated towards zero
        }
    } else {
        // select stores its argument unchecked, so the caller must keep it within 1 .. channels().
        const size_t j = static_cast<size_t>(channel_ - 1);
        for (size_t i = 0; i < k; ++i) out[i] = pcm_[i * ch + j];
    }
    done_ += k;
    return k;
}

int major_format_for(const std::string &path) {
    // Only the last extension counts, so "take.2.FLAC" gives FLAC. A name such as ".wav" has no
    // extension for std::filesystem and returns 0, while "name." has the extension "." and returns
    // -1.
    std::string ext = std::filesystem::path(path).extension().string();
    // tolower is undefined for negative values, which a plain char can hold in a non-ASCII name.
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

// Goes into the help and the error messages, so it has to change together with the tests in
// major_format_for.
std::string known_extensions() { return ".wav, .flac, .aif/.aiff, .au/.snd, .caf or .raw/.pcm"; }

namespace {

// A scratch file for libsndfile that keeps what is written outside the
// sample data (the header, and anything after the samples) and only counts
// the sample bytes, so that the header for any length costs no storage.
struct HeaderScratch {
    // While data_from is -1 every byte written goes to head. make_header sets both limits once the
    // file is open.
    sf_count_t data_from = -1, data_to = -1;  // the samples' byte range, once known
    sf_count_t pos = 0, size = 0;
    std::string head, tail;

    static HeaderScratch &of(void *u) { return *static_cast<HeaderScratch *>(u); }
    static sf_count_t length(void *u) { return of(u).size; }
    // Moves only the position; size grows in write alone. libsndfile uses this to go back and
    // rewrite the header.
    static sf_count_t seek(sf_count_t off, int whence, void *u) {
        HeaderScratch &h = of(u);
        const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? h.pos : h.size;
        if (base + off < 0) return -1;
        return h.pos = base + off;
    }
    static sf_count_t read(void *, sf_count_t, void *) { return 0; }
    // Sorts bytes by their absolute position, not by the order of the calls, so a header written
    // again replaces the earlier one in head.
    static sf_count_t write(const void *p, sf_count_t n, void *u) {
        HeaderScratch &h = of(u);
        const char *c = static_cast<const char *>(p);
        for (sf_count_t i = 0; i < n; ++i) {
            const sf_count_t at = h.pos + i;
            std::string *to = nullptr;
            sf_count_t k = at;
            if (h.data_from < 0 || at < h.data_from) {
                to = &h.head;
            } else if (at >= h.data_to) {
                to = &h.tail;
                k = at - h.data_to;
            } else {
                // Sample bytes: skip to the end of this write's share of them.
                i += std::min(n - i, h.data_to - at) - 1;
                continue;
            }
            // Growing fills a gap left by a seek with zero bytes, and bytes already stored stay as
            // they are.
            if (static_cast<sf_count_t>(to->size()) <= k) to->resize(static_cast<size_t>(k + 1));
            (*to)[static_cast<size_t>(k)] = c[i];
        }
        h.pos += n;
        // Counts the dropped sample bytes as well, so length reports the full size the real file
        // would have.
        h.size = std::max(h.size, h.pos);
        return n;
    }
    static sf_count_t tell(void *u) { return of(u).pos; }
};

// The bytes libsndfile writes before and after `length` 16-bit mono samples.
void make_header(int format, int rate, uint64_t length, std::string *head, std::string *tail) {
    SF_VIRTUAL_IO io{&HeaderScratch::length, &HeaderScratch::seek, &HeaderScratch::read, &HeaderScratch::write,
                     &HeaderScratch::tell};
    HeaderScratch h;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = format;
    SNDFILE *f = sf_open_virtual(&io, SFM_WRITE, &info, &h);
    if (!f) fail(std::string("cannot make the header (") + sf_strerror(nullptr) + ")");
    // The header has been written by the time the file is open, so the current position is taken
    // as that of the first sample.
    h.data_from = h.pos;
    h.data_to = h.data_from + static_cast<sf_count_t>(2 * length);
    std::vector<int16_t> zeros(65536);
    // Silence is written only so that libsndfile counts the samples; the scratch drops it. A
    // length of 100000 takes one block of 65536 and one of 34464.
    for (uint64_t left = length; left > 0;) {
        const auto k = static_cast<sf_count_t>(std::min<uint64_t>(left, zeros.size()));
        if (sf_write_short(f, zeros.data(), k) != k) {
            sf_close(f);
            fail(std::string("cannot make the header (") + sf_strerror(f) + ")");
        }
        left -= static_cast<uint64_t>(k);
    }
    // Closing puts the final sizes in the header and writes what follows the samples, so head and
    // tail are complete only after it.
    sf_close(f);
    *head = h.head;
    *tail = h.tail;
}

// Samples a header's 32-bit sizes can announce when the length is not
// known: 2 GB of data, as sox writes on a pipe.
constexpr uint64_t kUnknownLength = 0x7ffff000u / 2;

}  // namespace

Output::Output(const std::string &name, int fd, int major_format, int rate, bool direct,
               std::optional<uint64_t> length)
    : name_(name) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = major_format | SF_FORMAT_PCM_16;
    // Also refuses a major_format of 0 or -1, as neither names a container.
    if (!sf_format_check(&info)) {
        ::close(fd);
        fail(name + ": cannot write 16-bit PCM in this format; use " + known_extensions());
    }
    if (direct && (major_format == SF_FORMAT_WAV || major_format == SF_FORMAT_AIFF)) {
        big_endian_ = major_format == SF_FORMAT_AIFF;
        std::string head;
        try {
            // The byte order is named outright so that the header describes the order write uses.
            make_header(info.format | (big_endian_ ? SF_ENDIAN_BIG : SF_ENDIAN_LITTLE), rate,
                        length.value_or(kUnknownLength), &head, &trailer_);
        } catch (const Failure &e) {
            ::close(fd);
            // make_header does not know the output's name, so its message gets it here.
            fail(name + ": " + e.message);
        }
        // From here on fd_ >= 0 marks header mode for write, close and the destructor, and file_
        // stays null.
        fd_ = fd;
        if (!write_all(fd_, head.data(), head.size())) fail(name + ": write error (" + std::strerror(errno) + ")");
        return;
    }
    // Of the formats in known_extensions, this leaves CAF to be refused on a pipe or device.
    if (direct && major_format != SF_FORMAT_FLAC && major_format != SF_FORMAT_AU && major_format != SF_FORMAT_RAW) {
        ::close(fd);
        fail(name + ": a pipe or device, and this format cannot be written as a stream; use .wav, .flac, .aiff, "
             ".au or .raw there");
    }
    file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!file_) fail(name + ": cannot be written (" + sf_strerror(nullptr) + ")");
}

// Does nothing after close, which empties both members. Without close, as when an exception passes
// through, the trailer is not written and errors go unreported.
Output::~Output() {
    if (file_) sf_close(file_);
    if (fd_ >= 0) ::close(fd_);
}

void Output::write(const int16_t *x, size_t n) {
    if (n == 0) return;
    if (fd_ >= 0) {
        bytes_.resize(2 * n);
        for (size_t i = 0; i < n; ++i) {
            const auto u = static_cast<uint16_t>(x[i]);
            // The value 258 is 0x0102: it goes out as 02 01 for WAV and as 01 02 for AIFF.
            bytes_[2 * i + (big_endian_ ? 1 : 0)] = static_cast<unsigned char>(u & 0xff);
            bytes_[2 * i + (big_endian_ ? 0 : 1)] = static_cast<unsigned char>(u >> 8);
        }
        if (!write_all(fd_, bytes_.data(), bytes_.size())) fail(name_ + ": write error (" + std::strerror(errno) + ")");
        return;
    }
    errno = 0;
    if (sf_write_short(file_, x, static_cast<sf_count_t>(n)) != static_cast<sf_count_t>(n)) {
        fail(name_ + ": write error" + library_reason(file_) + "; disk full?");
    }
}

// To be called once, after the last write. An error that shows only when buffered data or the
// final header is written surfaces here.
void Output::close() {
    if (fd_ >= 0) {
        const int fd = fd_;
        // Cleared before anything can throw, so that the destructor does not close the same
        // descriptor again.
        fd_ = -1;
        const bool ok = write_all(fd, trailer_.data(), trailer_.size());
        // Closing may change errno, so the reason for a failed trailer write is saved first.
        const int saved = errno;
        if (::close(fd) != 0 || !ok) fail(name_ + ": write error (" + std::strerror(ok ? errno : saved) + ")");
        return;
    }
    SNDFILE *f = file_;
    file_ = nullptr;
    if (sf_close(f) != 0) fail(name_ + ": write error (disk full?)");
}

Resampler::Resampler(double from, double to) {
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;  // libsoxr seeds its dither from the clock
    const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t err = nullptr;
    soxr_ = soxr_create(from, to, 1, &err, &io, &q, nullptr);
    if (err || !soxr_) fail(std::string("resampling failed: ") + (err ? soxr_strerror(err) : "no memory"));
    // From 16000 to 48000 Hz this is 4096 * 3 + 256 = 12544 samples, and when the rate falls 4096
    // + 256 = 4352. A larger input still works, since push loops until all of it is taken.
    buf_.resize(static_cast<size_t>(std::ceil(double(kBlock) * std::max(1.0, to / from))) + 256);
}

Resampler::~Resampler() {
    if (soxr_) soxr_delete(soxr_);
}

// left_ starts at UINT64_MAX, so before finish everything passes. Afterwards it is the number of
// samples still owed, and the surplus is dropped.
void Resampler::take(const int16_t *in, size_t n, std::vector<int16_t> &out) {
    const size_t k = static_cast<size_t>(std::min<uint64_t>(n, left_));
    out.insert(out.end(), in, in + k);
    left_ -= k;
    given_ += k;
}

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

void Resampler::finish(uint64_t count, std::vector<int16_t> &out) {
    // count includes what push has already delivered. With given_ at 47900 and count at 48000, 100
    // are owed: if the converter yields 130, 30 are dropped, and if it yields 60, 40 zeros follow.
    // Samples beyond count that push already delivered are not taken back.
    left_ = count > given_ ? count - given_ : 0;
    for (;;) {
        size_t odone = 0;
        // A null input tells libsoxr that the stream has ended, so no push may follow. Calls
        // repeat until nothing more comes out.
        const soxr_error_t err = soxr_process(soxr_, nullptr, 0, nullptr, buf_.data(), buf_.size(), &odone);
        if (err) fail(std::string("resampling failed: ") + soxr_strerror(err));
        if (odone == 0) break;
        take(buf_.data(), odone, out);
    }
    out.insert(out.end(), static_cast<size_t>(left_), int16_t{0});
    left_ = 0;
}

}  // namespace aurvox::cli
