// End-to-end tests of the aurvox-agc tool: the built binary on generated
// files, compared with the library frame by frame, and every error.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "aurvox_agc_dsp.h"
#include "support/fixture.h"
#include "support/signals.h"

#ifndef AURVOX_CLI_PATH
#error "AURVOX_CLI_PATH must name the aurvox-agc binary"
#endif

namespace fs = std::filesystem;
using namespace aurvox::test;

namespace {

class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name together keep tests that run at the same time in
        // different processes out of each other's files. The path goes unquoted into the shell
        // line that run() builds, so it must contain no spaces or shell characters.
        dir_ = fs::temp_directory_path() / ("aurvox_cli_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Only builds the name. Nothing is created, so it serves equally for files that are meant to
    // be missing.
    std::string path(const std::string &name) const { return (dir_ / name).string(); }

    void write_wav(const std::string &p, const Pcm &x, int rate, int channels = 1) const {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE *f = sf_open(p.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        sf_writef_short(f, x.data(), static_cast<sf_count_t>(x.size() / static_cast<size_t>(channels)));
        sf_close(f);
    }
    // One second of noise over and over, written from one buffer: the test
    // itself stays small, as a child forked from it starts with its pages.
    void write_long_wav(const std::string &p, int seconds, int rate, int channels) const {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE *f = sf_open(p.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        const Pcm second = noise(static_cast<size_t>(rate * channels), 3000, 7);
        for (int i = 0; i < seconds; ++i) sf_writef_short(f, second.data(), rate);
        sf_close(f);
    }
    // Mono samples stored as they are, in a float or double WAV file.
    void write_real_wav(const std::string &p, const std::vector<double> &x, int rate, int subformat) const {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | subformat;
        SNDFILE *f = sf_open(p.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        sf_writef_double(f, x.data(), static_cast<sf_count_t>(x.size()));
        sf_close(f);
    }
    Pcm read_wav(const std::string &p, int *rate = nullptr, int *format = nullptr) const {
        SF_INFO info{};
        SNDFILE *f = sf_open(p.c_str(), SFM_READ, &info);
        EXPECT_NE(f, nullptr) << p;
        if (!f) return {};
        // Read to the end: a stream's header may give no length.
        Pcm x, block(4096 * static_cast<size_t>(info.channels));
        sf_count_t k;
        while ((k = sf_readf_short(f, block.data(), 4096)) > 0) {
            x.insert(x.end(), block.begin(), block.begin() + k * info.channels);
        }
        sf_close(f);
        if (rate) *rate = info.samplerate;
        if (format) *format = info.format;
        return x;
    }
    static std::string contents(const std::string &p) {
        std::ifstream f(p, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    // Temporary files the tool left in the test's directory.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> left;
        for (const auto &e : fs::directory_iterator(dir_)) {
            if (e.path().string().find(".part-") != std::string::npos) left.push_back(e.path().string());
        }
        return left;
    }
    // Starts the tool without a shell; stdout and stderr go to files.
    pid_t spawn(const std::vector<std::string> &args, bool no_quarantine = false) const {
        std::vector<char *> argv;
        std::string tool = AURVOX_CLI_PATH;
        argv.push_back(tool.data());
        std::vector<std::string> copy = args;
        for (std::string &a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string out = path("stdout.txt"), err = path("stderr.txt");
        const pid_t pid = ::fork();
        if (pid == 0) {
            // As from an interactive shell: a test run in the background
            // would hand down SIGINT ignored, and the tool keeps it so.
            for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ}) ::signal(sig, SIG_DFL);
            // SIGQUIT and SIGXFSZ dump core by default: not in the test's directory.
            const struct rlimit no_core {0, 0};
            ::setrlimit(RLIMIT_CORE, &no_core);
            if (no_quarantine) {
                const char *o = std::getenv("ASAN_OPTIONS");
                const std::string opts = std::string(o ? o : "") + (o && *o ? ":" : "") + "quarantine_size_mb=0";
                ::setenv("ASAN_OPTIONS", opts.c_str(), 1);
            }
            if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) ::_exit(126);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        return pid;
    }
    // Runs the tool to its end; returns its peak resident set in KB. In a
    // sanitizer build, freed blocks would otherwise be held in quarantine
    // and counted as the tool's.
    long peak_rss_kb(const std::vector<std::string> &args, int *status) const {
        const pid_t pid = spawn(args, true);
        struct rusage ru {};
        ::wait4(pid, status, 0, &ru);
        return ru.ru_maxrss;
    }
    // Runs the tool; returns the exit status and fills the standard error text.
    int run(const std::string &args, std::string *err = nullptr, const std::string &prefix = "") const {
        const std::string errfile = path("stderr.txt");
        const std::string cmd =
            prefix + std::string(AURVOX_CLI_PATH) + " " + args + " >" + path("stdout.txt") + " 2>" + errfile;
        const int rc = std::system(cmd.c_str());
        if (err) {
            std::ifstream f(errfile);
            std::stringstream ss;
            ss << f.rdbuf();
            *err = ss.str();
        }
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    // The library frame by frame, as the tool runs it (delay compensated or
    // not); time_gain_db gets the time-domain gain after every call.
    static Pcm reference(const Pcm &x, int8_t rate, bool compensate, std::vector<double> *time_gain_db = nullptr) {
        Instance agc(rate);
        const size_t f = static_cast<size_t>(agc->sFrameLen);
        const size_t delay = compensate ? f : 0;
        const size_t frames = (x.size() + delay + f - 1) / f;
        Pcm in(frames * f, 0), out(frames * f);
        std::copy(x.begin(), x.end(), in.begin());
        for (size_t b = 0; b < frames; ++b) {
            agc.apply16(&in[b * f], &out[b * f]);
            if (time_gain_db) time_gain_db->push_back(agc->iTimeGainDb / 1024.0);
        }
        return Pcm(out.begin() + static_cast<long>(delay), out.begin() + static_cast<long>(delay + x.size()));
    }
    // The trace's rows, split at the commas, without the header.
    std::vector<std::vector<double>> read_trace(const std::string &p) const {
        std::ifstream t(p);
        std::string line;
        std::getline(t, line);
        std::vector<std::vector<double>> rows;
        while (std::getline(t, line)) {
            std::vector<double> row;
            std::stringstream ss(line);
            std::string cell;
            while (std::getline(ss, cell, ',')) row.push_back(std::stod(cell));
            rows.push_back(row);
        }
        return rows;
    }

    // Set by SetUp() for each test and removed with everything in it by TearDown().
    fs::path dir_;
};

TEST_F(Cli, OutputEqualsTheLibraryFrameByFrame) {
    // The last case feeds the same kind of signal without a header, so the rate has to come from
    // the option instead of the file.
    struct Case { int rate; bool compensate, raw; };
    for (const Case c : {Case{8000, true, false}, {16000, true, false}, {8000, false, false}, {16000, false, false},
                         {16000, true, true}}) {
        // A length that is not a whole number of frames: padded, then trimmed.
        const Pcm x = concat({scaled(c.rate == 8000 ? speech8k("hts1a") : speech16k(), 2048), noise(1234, 500, 9)});
        // Holds the path and, for raw input, the option that goes with it. This works because
        // run() lets the shell split the text.
        std::string in = path("in.wav");
        if (c.raw) {
            in = path("in.pcm");
            std::ofstream(in, std::ios::binary)
                .write(reinterpret_cast<const char *>(x.data()), static_cast<std::streamsize>(2 * x.size()));
            in += " --raw-rate " + std::to_string(c.rate);
        } else {
            write_wav(in, x, c.rate);
        }
        std::string err;
        ASSERT_EQ(run("process " + in + " -o " + path("out.wav") + " --trace " + path("t.csv") +
                          (c.compensate ? "" : " --no-delay-compensation"), &err), 0) << err;
        const Pcm y = read_wav(path("out.wav"));
        EXPECT_EQ(y.size(), x.size());
        std::vector<double> gains;
        // Also fills gains, which the row checks below use, so it has to come before them. The
        // library takes a rate code, 1 for 16000 Hz and 0 for 8000 Hz.
        EXPECT_EQ(y, reference(x, c.rate == 16000 ? 1 : 0, c.compensate, &gains)) << c.rate << " Hz";
        // One row per frame of the file (the last one partial), row b with
        // the gain the engine had after its call b, 10 ms apart.
        const size_t f = static_cast<size_t>(c.rate / 100);
        const auto rows = read_trace(path("t.csv"));
        // The row count follows the input length alone. With compensation gains has an entry for
        // the flushing call too, and may be longer than rows, which is why the loop runs over
        // rows.
        ASSERT_EQ(rows.size(), (x.size() + f - 1) / f) << c.rate << " Hz, compensated " << c.compensate;
        for (size_t b = 0; b < rows.size(); ++b) {
            ASSERT_EQ(rows[b].size(), 12u);
            EXPECT_NEAR(rows[b][0], 0.01 * double(b), 1e-9) << "row " << b;
            // Column 9 is the time-domain gain in dB. The tolerance admits a value rounded to two
            // decimals, which is at most 0.005 off, and a little for floating point.
            EXPECT_NEAR(rows[b][9], gains[b], 0.0051) << "row " << b;
        }
    }
}

TEST_F(Cli, AChosenChannelOrTheMixIsProcessed) {
    // The two channels carry different signals of equal length, so picking the wrong one, or
    // swapping them, changes the output.
    const Pcm a = scaled(speech8k("hts1a"), 4096), b = noise(a.size(), 2000, 5);
    Pcm stereo, mixed;
    for (size_t i = 0; i < a.size(); ++i) {
        stereo.insert(stereo.end(), {a[i], b[i]});
        // The sum is formed in int and cannot overflow. A sum of -3 gives -1, where an arithmetic
        // right shift would give -2, and the comparison below is exact.
        mixed.push_back(static_cast<int16_t>((a[i] + b[i]) / 2));  // truncated towards zero
    }
    write_wav(path("st.wav"), stereo, 8000, 2);
    struct Case { const char *flag; const Pcm *x; };
    for (const Case c : {Case{"--channel 1", &a}, {"--channel 2", &b}, {"--mix", &mixed}}) {
        std::string err;
        ASSERT_EQ(run("process " + path("st.wav") + " -o " + path("out.wav") + " " + c.flag, &err), 0) << err;
        EXPECT_EQ(read_wav(path("out.wav")), reference(*c.x, 0, true)) << c.flag;
    }
}

TEST_F(Cli, FloatSamplesAreScaledTo16Bits) {
    // Full scale 1.0 is 32768: a 16-bit file stored as float reads back
    // exactly; other values are rounded to the nearest (halves away from
    // zero) and clipped; NaN reads as 0.
    struct Edge { double stored; int16_t read; };
    // For example, 0.5 / 32768 scales to 0.5 and becomes 1, away from zero, and 1.25 becomes 1.
    // Full scale is not symmetric: -1.0 is just representable as -32768, while 1.0 would be 32768
    // and is clipped to 32767.
    const Edge edges[] = {
        {1.0, 32767},           {-1.0, -32768},         {1.5, 32767},         {-1.5, -32768},
        {0.5 / 32768, 1},       {-0.5 / 32768, -1},     {1.25 / 32768, 1},    {-1.75 / 32768, -2},
        {32766.5 / 32768, 32767}, {-32767.5 / 32768, -32768}, {std::nan(""), 0}, {1e30, 32767},
    };
    Pcm expected = scaled(speech16k(), 2048);
    std::vector<double> stored;
    // Exact in both formats: a 16-bit integer divided by a power of two fits the 24-bit
    // significand of a float, so these samples must come back unchanged.
    for (int16_t v : expected) stored.push_back(v / 32768.0);
    // The edge values replace samples from index 8000 on, in the stored signal and the expected
    // one alike. The speech must be longer than 8000 samples plus the table.
    for (size_t i = 0; i < std::size(edges); ++i) {
        stored[8000 + i] = edges[i].stored;
        expected[8000 + i] = edges[i].read;
    }
    // Computed once from the 16-bit values. Both sample formats must lead to this same output, bit
    // for bit.
    const Pcm want = reference(expected, 1, true);
    for (const int sub : {SF_FORMAT_FLOAT, SF_FORMAT_DOUBLE}) {
        write_real_wav(path("in.wav"), stored, 16000, sub);
        std::string err;
        ASSERT_EQ(run("process " + path("in.wav") + " -o " + path("out.wav"), &err), 0) << err;
        int format = 0;
        const Pcm y = read_wav(path("out.wav"), nullptr, &format);
        EXPECT_EQ(format, SF_FORMAT_WAV | SF_FORMAT_PCM_16) << "16-bit output unless asked";
        EXPECT_EQ(y, want) << (sub == SF_FORMAT_FLOAT ? "float" : "double");
    }
}

TEST_F(Cli, MemoryDoesNotGrowWithTheLength) {
    struct Case { int rate, channels; std::vector<std::string> flags; };
    // The second case adds the channel mix and the resampler, which have buffers of their own that
    // must not grow either.
    const Case cases[] = {{16000, 1, {}}, {48000, 2, {"--mix", "--resample"}}};
    for (const Case &c : cases) {
        long rss[2] = {};
        // The extra 180 s hold 180 * 16000 * 2 = 5.76 MB of 16-bit samples in the mono case and
        // 34.56 MB in the stereo one. The limit of 2048 KB lies below both, so keeping even the
        // plain samples in memory would fail.
        const int seconds[2] = {20, 200};
        for (int i = 0; i < 2; ++i) {
            write_long_wav(path("long.wav"), seconds[i], c.rate, c.channels);
            std::vector<std::string> args = {"process", path("long.wav"), "-o", path("out.wav"), "-q"};
            args.insert(args.end(), c.flags.begin(), c.flags.end());
            int status = 0;
            rss[i] = peak_rss_kb(args, &status);
            // Checked before the comparison, since a run that stopped early would show a small
            // peak and prove nothing.
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.rate << " Hz, " << seconds[i] << " s";
        }
        // Ten times the audio: 30 or 170 MB more when the file was held whole.
        EXPECT_LT(rss[1] - rss[0], 2048) << c.rate << " Hz: " << rss[0] << " KB for 20 s, " << rss[1] << " KB for 200 s";
    }
}

TEST_F(Cli, AnInterruptRemovesTheTemporaryFilesAndKeepsTheOldOnes) {
    // Ten minutes of audio: the tool is still writing when the signal comes.
    write_wav(path("long.wav"), noise(16000 * 600, 3000, 3), 16000);
    struct Case { int sig; int shell_status; };
    for (const Case c : {Case{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}, {SIGQUIT, 131}, {SIGPIPE, 141},
                         {SIGXFSZ, 153}}) {
        { std::ofstream(path("out.wav")) << "the previous output"; }
        { std::ofstream(path("t.csv")) << "the previous trace"; }
        const pid_t pid = spawn({"process", path("long.wav"), "-o", path("out.wav"), "--trace", path("t.csv"),
                                 "--plot", path("p.svg"), "-q"});
        // Wait until the output is being written.
        bool writing = false;
        for (int i = 0; i < 20000 && !writing; ++i) {
            for (const std::string &p : leftovers()) {
                std::error_code ec;
                if (p.find("out.wav.part-") != std::string::npos && fs::file_size(p, ec) > 65536) writing = true;
            }
            if (!writing) ::usleep(500);
        }
        ::kill(pid, c.sig);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(writing) << "signal " << c.sig;
        // Killed by the signal, as a shell reports with $? = 128 + signal.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig)
            << "signal " << c.sig << " (shell status " << c.shell_status << "): wait status " << status;
        EXPECT_EQ(leftovers(), std::vector<std::string>{}) << "signal " << c.sig;
        EXPECT_EQ(contents(path("out.wav")), "the previous output") << "signal " << c.sig;
        EXPECT_EQ(contents(path("t.csv")), "the previous trace") << "signal " << c.sig;
        EXPECT_FALSE(fs::exists(path("p.svg"))) << "signal " << c.sig;
    }
}

TEST_F(Cli, ResampleTraceAndPlot) {
    const Pcm x = scaled(speech16k(), 2048);
    Pcm x48;
    // Each sample is repeated three times, so the 48 kHz input is exactly three times as long as x
    // and the row count below can be taken from x.
    for (int16_t v : x) x48.insert(x48.end(), 3, v);  // crude 48 kHz, fine for a rate test
    write_wav(path("in48.wav"), x48, 48000);
    std::string err;
    ASSERT_EQ(run("process " + path("in48.wav") + " -o " + path("out48.wav") + " --resample --trace " +
                      path("t.csv") + " --plot " + path("p.svg"), &err), 0) << err;
    int rate = 0;
    const Pcm y = read_wav(path("out48.wav"), &rate);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(y.size(), x48.size());
    // The same file gives the same output bits on every run.
    ASSERT_EQ(run("process " + path("in48.wav") + " -o " + path("again48.wav") + " --resample", &err), 0) << err;
    EXPECT_EQ(read_wav(path("again48.wav")), y);
    EXPECT_GT(active_level_dbfs(y, 480), active_level_dbfs(x48, 480) + 10) << "quiet speech raised";
    // One trace row per 10 ms frame of the 16 kHz stream after the header:
    // none for the frame that only flushes the engine's delay.
    std::ifstream t(path("t.csv"));
    std::string line;
    size_t rows = 0;
    std::getline(t, line);
    // rfind with position 0 matches only at the start, so this tests a prefix. Columns after these
    // four can change without failing here.
    EXPECT_EQ(line.rfind("time_s,envelope_db,frame_level_db,vad", 0), 0u);
    while (std::getline(t, line)) ++rows;
    // A partial last frame counts as a row: 159 is added before dividing by the 160 samples of a
    // 10 ms frame at 16 kHz.
    EXPECT_EQ(rows, (x.size() + 159) / 160);
    std::ifstream p(path("p.svg"));
    std::stringstream ss;
    ss << p.rdbuf();
    const std::string svg = ss.str();
    EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    EXPECT_NE(svg.find("polyline"), std::string::npos);
}

TEST_F(Cli, ErrorsSayWhatIsWrongAndLeaveNoOutput) {
    write_wav(path("ok.wav"), scaled(speech8k("hts1a"), 4096), 8000);
    write_wav(path("r44.wav"), Pcm(4410, 100), 44100);
    write_wav(path("r80.wav"), Pcm(800, 100), 80);
    write_wav(path("st.wav"), Pcm(1600, 100), 8000, 2);
    { std::ofstream(path("text.wav")) << "not audio at all"; }
    { std::ofstream(path("raw.pcm")) << std::string(3200, '\x01'); }
    { std::ofstream(path("empty.wav")); }
    fs::copy_file(path("ok.wav"), path("locked.wav"));
    fs::permissions(path("locked.wav"), fs::perms::none);
    fs::create_directory(path("dir"));
    fs::create_symlink(path("ok.wav"), path("link.wav"));
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0644), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sock_path = path("sock");
    ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    // Root reads any file: the locked file is tried by root without the
    // capabilities that override file permissions (still root, so the tool
    // and its library stay reachable wherever the build tree lies).
    const std::string other = ::geteuid() == 0 ? "setpriv --bounding-set=-dac_override,-dac_read_search " : "";
    const std::string ok = "process " + path("ok.wav") + " -o " + path("o.wav");
    struct Case { const char *what; std::string args; std::string message; std::string prefix = ""; };
    const Case cases[] = {
        {"missing input", "process " + path("none.wav") + " -o " + path("o.wav"), "no such file"},
        {"not audio", "process " + path("text.wav") + " -o " + path("o.wav"), "not an audio file"},
        {"unreadable input", "process " + path("locked.wav") + " -o " + path("o.wav"),
         "locked.wav: cannot be read (Permission denied)", other},
        {"empty input", "process " + path("empty.wav") + " -o " + path("o.wav"), "empty.wav: the file is empty"},
        {"directory as input", "process " + path("dir") + " -o " + path("o.wav"), "is a directory"},
        {"unsupported rate", "process " + path("r44.wav") + " -o " + path("o.wav"), "--resample"},
        {"rate below the resampler's", "process " + path("r80.wav") + " -o " + path("o.wav") + " --resample",
         "80 Hz; the tool reads 1000 .. 768000 Hz"},
        {"raw rate below the resampler's", "process " + path("raw.pcm") + " -o " + path("o.wav") +
         " --raw-rate 80 --resample", "not a sample rate the tool reads (1000 .. 768000 Hz)"},
        {"raw rate 0", "process " + path("raw.pcm") + " -o " + path("o.wav") + " --raw-rate 0",
         "not a sample rate the tool reads (1000 .. 768000 Hz)"},
        {"raw rate on a file with a header", ok + " --raw-rate 8000",
         "not raw PCM: drop --raw-rate to read it by its header, or add --raw"},
        {"multichannel", "process " + path("st.wav") + " -o " + path("o.wav"), "--channel N"},
        {"channel 0", ok + " --channel 0", "channels are numbered from 1"},
        {"channel of a mono file", ok + " --channel 2", "--channel 2: " + path("ok.wav") + " has 1 channel"},
        {"mix and channel", "process " + path("st.wav") + " -o " + path("o.wav") + " --mix --channel 1",
         "--mix excludes --channel"},
        {"invalid parameter", ok + " --max-gain 31", "--max-gain 31: out of range; valid: [0 .. 30] in dB"},
        {"hexadecimal", ok + " --max-gain 0x10", "--max-gain 0x10: not a number; valid: [0 .. 30] in dB"},
        {"noise weight out of range", ok + " --noise-weight 40", "--noise-weight 40: out of range; valid: [-32 .. 31.999]"},
        {"cut-off not offered", ok + " --hpf 100",
         "--hpf 100: not one of the choices; valid: off, 80, 120, 150, 300 or 500 Hz"},
        {"switch not on or off", ok + " --auto-gate maybe", "--auto-gate maybe: not on or off; valid: on or off"},
        {"unknown output format", "process " + path("ok.wav") + " -o " + path("o.mp3"),
         "no audio format the tool writes has the extension \".mp3\"; use .wav"},
        {"unknown extension", "process " + path("ok.wav") + " -o " + path("o.xyz"), "the extension \".xyz\""},
        {"unwritable output", "process " + path("ok.wav") + " -o " + path("no/such/dir/o.wav"), "cannot be written"},
        {"output is the input", "process " + path("ok.wav") + " -o " + path("ok.wav"), "the output is the input"},
        {"output links to the input", "process " + path("ok.wav") + " -o " + path("link.wav"),
         "the output is the input file"},
        {"trace is the input", ok + " --trace " + path("ok.wav"), "the trace is the input file"},
        {"plot is the input", ok + " --plot " + path("dir") + "/../ok.wav", "the plot is the input file"},
        {"trace is the output", ok + " --trace " + path("o.wav"), "the trace is the output file"},
        {"plot is the trace", ok + " --trace " + path("t.csv") + " --plot " + path("dir") + "/../t.csv",
         "the plot is the trace file"},
        {"output is a directory", "process " + path("ok.wav") + " -o " + path("dir"), "is not a regular file"},
        {"empty output name", "process " + path("ok.wav") + " -o ''", "an empty name; give a file name"},
        {"empty input name", "process '' -o " + path("o.wav"), "an empty name; give a file name"},
        {"empty trace name", ok + " --trace ''", "an empty name; give a file name"},
        {"empty plot name", ok + " --plot ''", "an empty name; give a file name"},
        {"output is a socket", "process " + path("ok.wav") + " -o " + path("sock"),
         "exists and is not a regular file, a device or a pipe"},
    };
    const std::string input = contents(path("ok.wav"));
    const auto names = [&] {
        std::vector<std::string> v;
        for (const auto &e : fs::directory_iterator(dir_)) {
            const std::string n = e.path().filename().string();
            if (n != "stdout.txt" && n != "stderr.txt") v.push_back(n);
        }
        std::sort(v.begin(), v.end());
        return v;
    };
    const auto before = names();
    for (const Case &c : cases) {
        std::string err;
        EXPECT_NE(run(c.args, &err, c.prefix), 0) << c.what;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
        EXPECT_EQ(err.find("engine status"), std::string::npos) << c.what << ": the engine never saw it: " << err;
        EXPECT_EQ(err.find("e+"), std::string::npos) << c.what << ": " << err;
        EXPECT_EQ(err.find("No Error"), std::string::npos) << c.what << ": a reason that is none: " << err;
        EXPECT_EQ(names(), before) << c.what << ": no file made, none removed";
    }
    EXPECT_EQ(contents(path("ok.wav")), input) << "the input is never touched";
    EXPECT_TRUE(fs::is_symlink(path("link.wav")));
    EXPECT_TRUE(fs::is_fifo(path("fifo")));
    ::close(sock);
    // --channel picks one channel of a multichannel file.
    EXPECT_EQ(run("process " + path("st.wav") + " -o " + path("o.wav") + " --channel 2"), 0);
    // --raw reads a file with a header as samples, header and all.
    std::string err;
    ASSERT_EQ(run(ok + " --raw-rate 8000 --raw", &err), 0) << err;
    EXPECT_EQ(read_wav(path("o.wav")).size(), fs::file_size(path("ok.wav")) / 2);
}

// The summary names its levels (P.56 active speech level) and counts the
// samples at the rails: a 1 kHz sine at -20 dBFS peak has an active level of
// -20 - 3.01 dBFS and none clipped; a full-scale square wave is all rails.
TEST_F(Cli, SummaryGivesActiveSpeechLevelAndClippedSamples) {
    Pcm sine(32000), sq(16000);
    for (size_t i = 0; i < sine.size(); ++i) {
        // 3277 is a tenth of 32768 rounded to an integer, which puts the peak at -20 dBFS.
        sine[i] = static_cast<int16_t>(std::lround(3277 * std::sin(2 * 3.14159265358979 * 1000 * double(i) / 16000)));
    }
    // Eight samples low and eight high make a period of 16, or 1 kHz at 16 kHz. All 16000 samples
    // sit on one rail or the other, negative and positive, and all must be counted.
    for (size_t i = 0; i < sq.size(); ++i) sq[i] = (i / 8) % 2 ? 32767 : -32768;
    const struct {
        const Pcm *x;
        // The text runs on to the word after the number, so that 16000 cannot match the beginning
        // of a longer count.
        const char *want;
    } cases[] = {
        {&sine, "active speech level (P.56) -23.0 dBFS in"},
        {&sine, "clipped samples 0 in"},
        {&sq, "clipped samples 16000 in"},
    };
    for (const auto &c : cases) {
        write_wav(path("in.wav"), *c.x, 16000);
        std::string err;
        ASSERT_EQ(run("process " + path("in.wav") + " -o " + path("out.wav"), &err), 0) << err;
        // run() sends standard output to this file and overwrites it on each call, so it must be
        // read before the next run.
        std::ifstream f(path("stdout.txt"));
        std::stringstream ss;
        ss << f.rdbuf();
        EXPECT_NE(ss.str().find(c.want), std::string::npos) << ss.str();
    }
}

TEST_F(Cli, InfoListsTheDefaults) {
    std::string err;
    ASSERT_EQ(run("info", &err), 0) << err;
    std::ifstream f(path("stdout.txt"));
    std::stringstream ss;
    ss << f.rdbuf();
    // The version macro has to be a string literal, as it is joined with its neighbours at compile
    // time. The newline after it makes the whole version match, not just its beginning.
    EXPECT_EQ(ss.str().rfind("aurvox-agc " AURVOX_PROJECT_VERSION "\n", 0), 0u) << "the project's version first";
    EXPECT_NE(ss.str().find("Aurvox Audio V100R003C01 ARM9 AGC DEBUG"), std::string::npos);
    // The number of spaces is part of the match here and in the next check, so a change to the
    // column layout of the listing has to be made here too.
    EXPECT_NE(ss.str().find("--level-ceil           -2 dBFS"), std::string::npos);
    EXPECT_NE(ss.str().find("--hpf                  150 Hz"), std::string::npos);
}

// Where -o, --trace and --plot lead: through links to their target (which a
// dangling link makes), to devices and pipes as a stream, into a hard-linked
// file under all its names, keeping an existing file's permissions.
TEST_F(Cli, OutputsGoWhereTheirNamesLead) {
    const Pcm x = scaled(speech16k(), 2048);
    write_wav(path("in.wav"), x, 16000);
    const Pcm want = reference(x, 1, true);
    fs::create_directory(path("sub"));
    struct Case {
        const char *what;
        std::function<void()> make;  // sets up `name` in the test's directory
        std::string name;            // given to -o
        std::string lands;           // where the audio must end up
        std::function<void()> check;  // what must still hold of the names
    };
    const auto mode_of = [](const std::string &p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_mode & 07777;
    };
    const Case cases[] = {
        {"link to a file, mode kept",
         [&] {
             std::ofstream(path("real.wav")) << "old";
             ::chmod(path("real.wav").c_str(), 0600);
             fs::create_symlink("real.wav", path("link.wav"));
         },
         path("link.wav"), path("real.wav"),
         [&] {
             EXPECT_TRUE(fs::is_symlink(path("link.wav")));
             EXPECT_EQ(mode_of(path("real.wav")), 0600u);
         }},
        {"dangling link", [&] { fs::create_symlink("sub/new.wav", path("dangling.wav")); }, path("dangling.wav"),
         path("sub/new.wav"), [&] { EXPECT_TRUE(fs::is_symlink(path("dangling.wav"))); }},
        {"chain of relative links",
         [&] {
             std::ofstream(path("sub/end.wav")) << "old";
             fs::create_symlink("end.wav", path("sub/mid.wav"));
             fs::create_symlink("sub/mid.wav", path("first.wav"));
         },
         path("first.wav"), path("sub/end.wav"),
         [&] { EXPECT_TRUE(fs::is_symlink(path("first.wav")) && fs::is_symlink(path("sub/mid.wav"))); }},
        {"hard-linked file",
         [&] {
             std::ofstream(path("h1.wav")) << "old";
             fs::create_hard_link(path("h1.wav"), path("h2.wav"));
         },
         path("h1.wav"), path("h2.wav"),
         [&] {
             EXPECT_EQ(fs::hard_link_count(path("h1.wav")), 2u);
             EXPECT_TRUE(fs::equivalent(path("h1.wav"), path("h2.wav")));
         }},
        {"read-only file kept read-only",
         [&] {
             std::ofstream(path("ro.wav")) << "old";
             ::chmod(path("ro.wav").c_str(), 0444);
         },
         path("ro.wav"), path("ro.wav"), [&] { EXPECT_EQ(mode_of(path("ro.wav")), 0444u); }},
    };
    for (const Case &c : cases) {
        c.make();
        std::string err;
        ASSERT_EQ(run("process " + path("in.wav") + " -o " + c.name, &err), 0) << c.what << ": " << err;
        EXPECT_EQ(read_wav(c.lands), want) << c.what;
        c.check();
        EXPECT_EQ(leftovers(), std::vector<std::string>{}) << c.what;
    }
}

TEST_F(Cli, DevicesAndPipesAreWrittenAsAStream) {
    const Pcm x = scaled(speech16k(), 2048);
    write_wav(path("in.wav"), x, 16000);
    const Pcm want = reference(x, 1, true);
    // A null device of the test's own, and a FIFO with a reader.
    // (Not where devices cannot be made or opened: without root, on nodev.)
    bool have_device = ::mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    if (have_device) {
        const int fd = ::open(path("null").c_str(), O_WRONLY);
        have_device = fd >= 0;
        if (fd >= 0) ::close(fd);
    }
    std::string err;
    if (have_device) {
        ASSERT_EQ(run("process " + path("in.wav") + " -o " + path("null") + " --trace " + path("t.csv"), &err), 0)
            << err;
        struct stat st {};
        ASSERT_EQ(::stat(path("null").c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device is still a device";
    }
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0644), 0);
    fs::create_symlink("fifo", path("fifo.flac"));
    struct Case {
        std::string args, reader;
    };
    // The tool's standard output through a link of the test's own (as
    // /dev/stdout is one), read by a pipe; the summary goes to stderr then.
    fs::create_symlink("/proc/self/fd/1", path("stdout.wav"));
    const Case cases[] = {
        {"-o " + path("fifo.flac") + " &", "cat " + path("fifo") + " > " + path("got.flac")},
        {"-o " + path("stdout.wav") + " | cat > " + path("got.wav"), ""},
        {"-o " + path("stdout.wav") + " --trace " + path("t.csv") + " --plot " + path("p.svg") + " | cat > " +
             path("got2.wav"),
         ""},
    };
    for (const Case &c : cases) {
        const std::string cmd = std::string(AURVOX_CLI_PATH) + " process " + path("in.wav") + " " + c.args +
                                (c.reader.empty() ? "" : " " + c.reader + "; wait");
        ASSERT_EQ(std::system(("sh -c '" + cmd + "' 2>" + path("stderr.txt")).c_str()), 0) << cmd;
    }
    EXPECT_EQ(read_wav(path("got.flac")), want);
    // Standard output redirected to a file: the file gets the audio, the
    // summary goes to stderr rather than into the file being replaced.
    ASSERT_EQ(std::system((std::string(AURVOX_CLI_PATH) + " process " + path("in.wav") + " -o " + path("stdout.wav") +
                           " > " + path("got3.wav") + " 2>" + path("stderr3.txt"))
                              .c_str()),
              0);
    EXPECT_EQ(read_wav(path("got3.wav")), want);
    EXPECT_NE(contents(path("stderr3.txt")).find("stdout.wav: "), std::string::npos) << "the summary on stderr";
    for (const char *got : {"got.wav", "got2.wav", "got3.wav"}) {
        EXPECT_EQ(read_wav(path(got)), want) << got;
        // Header and samples only: the summary line did not go into the audio.
        EXPECT_EQ(fs::file_size(path(got)), 44 + 2 * x.size()) << got;
    }
    EXPECT_NE(contents(path("stderr.txt")).find("stdout.wav: "), std::string::npos) << "the summary on stderr";
    EXPECT_TRUE(fs::is_fifo(path("fifo")));
    EXPECT_TRUE(fs::is_symlink(path("stdout.wav")));
    EXPECT_EQ(read_trace(path("t.csv")).size(), (x.size() + 159) / 160);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// A pipe, or a file whose header has no length, ends where its data ends:
// every sample is processed, none lost to the header probe.
TEST_F(Cli, StreamedInputIsReadToItsEnd) {
    const Pcm x = concat({scaled(speech16k(), 2048), noise(777, 500, 4)});
    write_wav(path("in.wav"), x, 16000);
    std::ofstream(path("in.pcm"), std::ios::binary)
        .write(reinterpret_cast<const char *>(x.data()), static_cast<std::streamsize>(2 * x.size()));
    // A FLAC written to a pipe (by sox, as `sox ... -t flac - | cat` does): its
    // header cannot give the total, so it says 0.
    ASSERT_EQ(std::system(("sox -t raw -r 16000 -e signed -b 16 -c 1 " + path("in.pcm") + " -t flac - | cat > " +
                           path("stream.flac")).c_str()), 0);
    const Pcm want = reference(x, 1, true);
    struct Case {
        const char *what;
        std::string prefix, input;
    };
    const Case cases[] = {
        {"FLAC without a total", "", path("stream.flac")},
        {"WAV from a pipe", "cat " + path("in.wav") + " | ", "/dev/stdin"},
        {"raw PCM from a pipe", "cat " + path("in.pcm") + " | ", "/dev/stdin --raw-rate 16000"},
        {"raw PCM from a pipe, header probe", "cat " + path("in.pcm") + " | ", "/dev/stdin --raw-rate 16000 --raw"},
    };
    for (const Case &c : cases) {
        std::string err;
        ASSERT_EQ(run("process " + c.input + " -o " + path("out.wav") + " --trace " + path("t.csv") + " --plot " +
                          path("p.svg"), &err, c.prefix), 0)
            << c.what << ": " << err;
        EXPECT_EQ(read_wav(path("out.wav")), want) << c.what;
        EXPECT_EQ(read_trace(path("t.csv")).size(), (x.size() + 159) / 160) << c.what;
        EXPECT_EQ(err, "") << c.what;
        EXPECT_EQ(leftovers(), std::vector<std::string>{}) << c.what;
    }
}

// A file cut short (a FLAC whose header announces more than is there, which
// libsndfile reports as lost sync at the cut) is processed up to its end,
// with a warning.
TEST_F(Cli, AFileShorterThanItsHeaderIsReadToItsEndWithAWarning) {
    const Pcm x = scaled(speech16k(), 2048);
    {
        SF_INFO info{};
        info.samplerate = 16000;
        info.channels = 1;
        info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        SNDFILE *f = sf_open(path("full.flac").c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        sf_writef_short(f, x.data(), static_cast<sf_count_t>(x.size()));
        sf_close(f);
    }
    const std::string full = contents(path("full.flac"));
    std::ofstream(path("cut.flac"), std::ios::binary).write(full.data(), static_cast<std::streamsize>(full.size() / 2));
    std::string err;
    ASSERT_EQ(run("process " + path("cut.flac") + " -o " + path("out.wav"), &err), 0) << err;
    const Pcm y = read_wav(path("out.wav"));
    ASSERT_GT(y.size(), x.size() / 4);
    ASSERT_LT(y.size(), x.size());
    EXPECT_EQ(y, reference(Pcm(x.begin(), x.begin() + static_cast<long>(y.size())), 1, true));
    EXPECT_NE(err.find("aurvox-agc: warning: " + path("cut.flac") + ": the file ends after " + std::to_string(y.size()) +
                       " samples, its header announces " + std::to_string(x.size())),
              std::string::npos)
        << err;
}

// A commit that cannot be completed changes nothing: the output's rename
// would succeed, the trace's cannot, and the output is put back (or never
// moved): the old output stays.
TEST_F(Cli, AFailedCommitChangesNoFile) {
    write_wav(path("in.wav"), scaled(speech8k("hts1a"), 4096), 8000);
    fs::create_directory(path("box"));
    const std::string out = path("box/out.wav"), trace = path("box/t.csv");
    struct Case {
        const char *what;
        std::function<bool()> make;  // false: not possible here, skipped
        std::string prefix;          // how the tool is run
        std::string message;
        std::function<void()> undo;
    };
    const Case cases[] = {
        // An immutable trace: refused by the check before the first rename.
        {"immutable trace",
         [&] { return std::system(("chattr +i " + trace + " 2>/dev/null").c_str()) == 0; }, "",
         "t.csv: the file is immutable or append-only",
         [&] { std::system(("chattr -i " + trace).c_str()); }},
        // A sticky directory where the trace belongs to someone else: the
        // exchange of the trace fails after the output's, which is undone.
        {"sticky directory",
         [&] {
             ::chmod(path("box").c_str(), 01777);
             return ::geteuid() == 0 && ::chown(out.c_str(), 65534, 65534) == 0 &&
                    std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null") == 0;
         },
         "setpriv --reuid=65534 --regid=65534 --clear-groups ", "t.csv: cannot be replaced (Operation not permitted)",
         [&] { ::chmod(path("box").c_str(), 0755); }},
    };
    for (const Case &c : cases) {
        std::ofstream(out) << "the previous output";
        std::ofstream(trace) << "the previous trace";
        ::chmod(out.c_str(), 0644);
        if (!c.make()) {
            std::printf("%s: not possible here, skipped\n", c.what);
            continue;
        }
        std::string err;
        const int rc = run("process " + path("in.wav") + " -o " + out + " --trace " + trace, &err, c.prefix);
        c.undo();
        EXPECT_EQ(rc, 1) << c.what;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
        EXPECT_TRUE(contents(out) == "the previous output") << c.what << ": the output was replaced";
        EXPECT_TRUE(contents(trace) == "the previous trace") << c.what << ": the trace was replaced";
        std::vector<std::string> left;
        for (const auto &e : fs::directory_iterator(path("box"))) left.push_back(e.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"out.wav", "t.csv"})) << c.what;
    }
}

// Names up to the file system's limit work although the temporary name
// beside them would be longer.
TEST_F(Cli, LongOutputNames) {
    write_wav(path("in.wav"), scaled(speech8k("hts1a"), 4096), 8000);
    for (const size_t len : {240u, 244u, 250u, 255u}) {
        const std::string name = std::string(len - 4, 'n') + ".wav";
        const std::string trace = std::string(len - 4, 't') + ".csv";
        std::string err;
        ASSERT_EQ(run("process " + path("in.wav") + " -o " + path(name) + " --trace " + path(trace), &err), 0)
            << len << ": " << err;
        EXPECT_EQ(read_wav(path(name)).size(), speech8k("hts1a").size()) << len;
        EXPECT_EQ(leftovers(), std::vector<std::string>{}) << len;
        fs::remove(path(name));
        fs::remove(path(trace));
    }
}

// The plot's title is the input's name, which may hold any bytes but '/'
// and NUL: the picture stays well-formed XML whatever they are.
TEST_F(Cli, PlotIsWellFormedForAnyInputName) {
    const Pcm x = scaled(speech8k("hts1a"), 4096);
    const std::string names[] = {
        "a<b>&c\"d'e.wav", "\xff\xfe latin1 \xe9.wav", "ctl \x01\x02\x1b[31m\x7f.wav", "caf\xc3\xa9 \xe2\x82\xac.wav",
        "overlong \xc0\xaf \xed\xa0\x80 \xef\xbf\xbe.wav", "cut \xe2\x82.wav",
    };
    for (const std::string &n : names) {
        write_wav(path(n), x, 8000);
        const pid_t pid = spawn({"process", path(n), "-o", path("out.wav"), "--plot", path("p.svg")});
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << n << ": " << contents(path("stderr.txt"));
        std::string err;
        const std::string check = "python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' " +
                                  path("p.svg") + " 2>" + path("xml.txt");
        EXPECT_EQ(std::system(check.c_str()), 0) << n << ": " << contents(path("xml.txt"));
        fs::remove(path(n));
    }
    // What can be kept is kept: valid UTF-8 as it is, markup as entities.
    write_wav(path("caf\xc3\xa9 <1>.wav"), x, 8000);
    std::string err;
    ASSERT_EQ(run("process '" + path("caf\xc3\xa9 <1>.wav") + "' -o " + path("out.wav") + " --plot " + path("p.svg"),
                  &err), 0) << err;
    EXPECT_NE(contents(path("p.svg")).find(">caf\xc3\xa9 &lt;1&gt;.wav</text>"), std::string::npos);
}

}  // namespace
