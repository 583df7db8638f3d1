// aurvox-agc: run the AGC on an audio file.
//
//   aurvox-agc process IN -o OUT [--mode full|bypass|no-voice] [--level-ceil DB] [--max-gain DB]
//
// Reads any file libsndfile reads (mono, 8000 or 16000 Hz), processes it in
// 10 ms frames and writes 16-bit PCM of the same kind. The output is shifted
// back by the engine's one-frame delay so it lines up with the input. The
// output is written to a temporary file beside the target and renamed into
// place only on success.

#include <sndfile.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "aurvox_agc.h"

namespace {

// Returns exit status 1, so main can report a problem and stop with a single return statement.
int fail(const std::string &msg) {
    std::fprintf(stderr, "aurvox-agc: %s\n", msg.c_str());
    return 1;
}

// Mean level in dBFS of the frames loud enough to count as speech, so pauses do not pull the
// figure down. The threshold follows the signal's own loudest frame, and a last partial frame is
// left out. A constant sample of about 3277 gives a mean square near 0.01 of full scale, so -20
// dBFS.
double active_level(const std::vector<int16_t> &x, size_t frame) {
    std::vector<double> e;
    for (size_t b = 0; b + frame <= x.size(); b += frame) {
        double s = 0;
        for (size_t i = b; i < b + frame; ++i) s += double(x[i]) * x[i];
        e.push_back(s / double(frame));
    }
    if (e.empty()) return -100;
    const double top = *std::max_element(e.begin(), e.end());
    double s = 0;
    size_t n = 0;
    for (double v : e) {
        if (v > top * 0.00316) {  // within 25 dB of the loudest frame
            s += v;
            ++n;
        }
    }
    // For all-zero audio top is 0 and no frame lies strictly above it, so n stays 0 and the floor
    // of -100 is returned instead of dividing by zero.
    return n && s > 0 ? 10 * std::log10(s / double(n) / (32768.0 * 32768.0)) : -100;
}

}  // namespace

int main(int argc, char **argv) {
    CLI::App app{"Aurvox AGC: fixed-point automatic gain control for speech"};
    app.require_subcommand(1);
    CLI::App *process = app.add_subcommand("process", "process an audio file (mono, 8000 or 16000 Hz)");
    std::string in_path, out_path, mode = "full";
    // Held as int, wider than the engine's fields, so that a value out of range is still visible
    // when it is checked further down.
    int level_ceil = g_stAurvox_AGC_Params.cLevelCeil, max_gain = g_stAurvox_AGC_Params.cMaxGain;
    process->add_option("IN", in_path, "input audio file")->required()->check(CLI::ExistingFile);
    process->add_option("-o,--output", out_path, "output file (same format as the input)")->required();
    process->add_option("--mode", mode, "full, bypass or no-voice")
        ->check(CLI::IsMember({"full", "bypass", "no-voice"}))
        ->capture_default_str();
    process->add_option("--level-ceil", level_ceil, "target output level, dBFS (-40 .. -1)")->capture_default_str();
    process->add_option("--max-gain", max_gain, "largest gain, dB (0 .. 30)")->capture_default_str();
    CLI11_PARSE(app, argc, argv);

    SF_INFO info{};
    SNDFILE *in = sf_open(in_path.c_str(), SFM_READ, &info);
    // No handle exists after a failed open, so the reason is fetched with a null handle.
    if (!in) return fail(in_path + ": not a readable audio file (" + sf_strerror(nullptr) + ")");
    if (info.channels != 1 || (info.samplerate != 8000 && info.samplerate != 16000)) {
        sf_close(in);
        return fail(in_path + ": " + std::to_string(info.channels) + " channel(s) at " +
                    std::to_string(info.samplerate) + " Hz; mono 8000 or 16000 Hz is supported (convert first, e.g. with sox)");
    }
    std::vector<int16_t> x(static_cast<size_t>(info.frames));
    sf_readf_short(in, x.data(), info.frames);
    sf_close(in);
    // The existence test comes first because equivalent throws for a missing path. Comparing the
    // files themselves also catches links and other spellings of the same path.
    if (std::filesystem::exists(out_path) && std::filesystem::equivalent(in_path, out_path)) {
        return fail("the output would overwrite the input; choose another name");
    }

    Aurvox_AGC_Params p = g_stAurvox_AGC_Params;
    p.cSampleRate = info.samplerate == 16000 ? 1 : 0;
    p.cLevelCeil = static_cast<int8_t>(level_ceil);
    p.cMaxGain = static_cast<int8_t>(max_gain);
    // The original ints are tested because the casts above can wrap into the valid range: 260
    // becomes 4, which would pass as a maximum gain.
    if (level_ceil < -128 || level_ceil > 127 || max_gain < -128 || max_gain > 127 || Aurvox_AGC_Check(&p) != 0) {
        return fail("invalid parameter (status " + std::to_string(Aurvox_AGC_Check(&p)) +
                    "): --level-ceil takes -40 .. -1 dBFS, --max-gain 0 .. 30 dB");
    }
    uint32_t size = 0;
    int reserved = 0;
    // The engine says how much memory it needs and works in the block it is given, so mem must
    // stay alive and keep its size until the last frame is processed.
    Aurvox_AGC_GetSize(&size, &reserved);
    std::vector<unsigned char> mem(size);
    AGC_State *agc = nullptr;
    Aurvox_AGC_Init(&agc, mem.data(), size, &p);
    // The option check admits three names only, so the last branch can only mean no-voice.
    const uint32_t m = mode == "full" ? AURVOX_AGC_MODE_FULL : mode == "bypass" ? AURVOX_AGC_MODE_BYPASS : AURVOX_AGC_MODE_NO_VOICE;

    const size_t f = info.samplerate / 100;
    // Rounds up to whole frames. At 16000 Hz f is 160, so 1000 samples need 7 frames, plus the
    // flushing one makes 8, or 1280 samples.
    const size_t frames = (x.size() + f - 1) / f + 1;  // one more to flush the delay
    // The zeros fill up the last partial frame and form the whole flushing frame.
    std::vector<int16_t> padded(frames * f, 0), y(frames * f);
    std::copy(x.begin(), x.end(), padded.begin());
    for (size_t b = 0; b < frames; ++b) {
        Aurvox_AGC_Apply(agc, &padded[b * f], nullptr, nullptr, 0, m, 32767, 0, 0, &y[b * f], nullptr);
    }
    // Drops the first frame of output, which is the delay, and keeps exactly the input's length:
    // samples 160 to 1159 in the example of 1000 samples.
    std::vector<int16_t> out(y.begin() + static_cast<long>(f), y.begin() + static_cast<long>(f + x.size()));

    const std::string tmp = out_path + ".tmp-aurvox";
    SF_INFO oinfo{};
    oinfo.samplerate = info.samplerate;
    oinfo.channels = 1;
    // Keeps the container of the input but replaces its sample encoding, so a float WAV comes out
    // as a 16-bit WAV.
    oinfo.format = (info.format & SF_FORMAT_TYPEMASK) | SF_FORMAT_PCM_16;
    SNDFILE *o = sf_open(tmp.c_str(), SFM_WRITE, &oinfo);
    if (!o) return fail(out_path + ": cannot be written (" + sf_strerror(nullptr) + ")");
    const bool ok = sf_writef_short(o, out.data(), static_cast<sf_count_t>(out.size())) == static_cast<sf_count_t>(out.size());
    sf_close(o);
    std::error_code ec;
    // The rename runs only after a complete write, and the comma expression then tests its error
    // code. On either failure the temporary file is removed and an existing target keeps its old
    // content.
    if (!ok || (std::filesystem::rename(tmp, out_path, ec), ec)) {
        std::filesystem::remove(tmp, ec);
        return fail(out_path + ": writing failed");
    }
    std::printf("%s: %.2f s at %d Hz, active speech level %.1f dBFS in, %.1f dBFS out (mode %s)\n", out_path.c_str(),
                double(x.size()) / info.samplerate, info.samplerate, active_level(x, f), active_level(out, f), mode.c_str());
    return 0;
}
