/*
 * Drives the engine directly to build the samples and states that the element's output is compared
 * with. expected_element_output works out how many frames the delayed output needs, has run_engine
 * feed them to a fresh instance, then shifts the raw result by f - 1 samples. Both functions take
 * f as 80 when cSampleRate is 0 and as 160 otherwise, and the two must agree.
 */
#include "reference.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace aurvox::gsttest {

EngineRun run_engine(const std::vector<int16_t> &x, const Aurvox_AGC_Params &p, size_t frames,
                     const std::vector<Change> &changes) {
    uint32_t size = 0;
    if (Aurvox_AGC_GetSize(&size, &size) != 0) throw std::runtime_error("GetSize");
    // Elements of uint64_t give 8-byte alignment, and the size is rounded up: 100 bytes take 13
    // elements.
    std::vector<uint64_t> mem((size + 7) / 8);
    AGC_State *st = nullptr;
    if (Aurvox_AGC_Init(&st, mem.data(), size, &p) != 0) throw std::runtime_error("Init");
    const size_t f = p.cSampleRate == 0 ? 80 : 160;
    std::vector<int16_t> in(frames * f, 0);
    std::copy(x.begin(), x.begin() + static_cast<long>(std::min(x.size(), in.size())), in.begin());
    EngineRun run;
    run.raw.resize(frames * f);
    uint32_t mode = AURVOX_AGC_MODE_FULL;
    int32_t mute = 0;
    for (size_t k = 0; k < frames; ++k) {
        // Changes for frame k are applied before its Apply call. Mode and mute are held in locals,
        // so they stay in force until a later change.
        for (const Change &c : changes) {
            if (c.frame != k) continue;
            switch (c.kind) {
                case Change::kParams:
                    if (Aurvox_AGC_SetParams(st, &c.params) != 0) throw std::runtime_error("SetParams");
                    break;
                case Change::kMode: mode = c.mode; break;
                case Change::kMute: mute = c.mute ? 1 : 0; break;
            }
        }
        if (Aurvox_AGC_Apply(st, &in[k * f], nullptr, nullptr, 0, mode, 32767, mute, 0, &run.raw[k * f], nullptr) != 0)
            throw std::runtime_error("Apply");
        run.states.push_back({st->iTimeGainDb, st->iFreqGainDb, st->iBackGrdGainDb, st->iFrameSnr, st->iNoiseLevel,
                              st->iBackGrdLevel, st->iFrameLevel, st->iEnvelope, st->cFrameVad, st->cCtrlMode,
                              st->iSpecVad});
    }
    return run;
}

std::vector<int16_t> expected_element_output(const std::vector<int16_t> &x, const Aurvox_AGC_Params &p,
                                             const std::vector<Change> &changes, EngineRun *run_out) {
    const size_t f = p.cSampleRate == 0 ? 80 : 160;
    const size_t latency = 2 * f - 1;
    const size_t n = x.size() + latency;
    // For 500 samples at f = 160, n is 819, so 660 raw samples are needed and 5 frames are run.
    const size_t frames = (n - (f - 1) + f - 1) / f;  // covers raw samples up to n - (f - 1)
    EngineRun run = run_engine(x, p, frames, changes);
    std::vector<int16_t> e(n, 0);
    // The first f - 1 samples stay zero.
    for (size_t j = f - 1; j < n; ++j) e[j] = run.raw[j - (f - 1)];
    if (run_out) *run_out = std::move(run);
    return e;
}

std::vector<int16_t> speech(int rate) {
    std::string path = "/usr/share/codec2/raw/hts1a.raw";
    if (rate == 16000) {
        const char *dir = std::getenv("AURVOX_TESTDATA");
        path = std::string(dir ? dir : "testdata") + "/speech_orig_16k.raw";
    }
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error(path + ": cannot be read (codec2-examples installed?)");
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<int16_t> x(bytes.size() / 2);
    for (size_t i = 0; i < x.size(); ++i) {
        // Low byte first: 0x34 0x12 gives 0x1234. The uint8_t casts prevent sign extension.
        x[i] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * i])) |
                                    static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    }
    return x;
}

Aurvox_AGC_Params defaults_at(int rate) {
    Aurvox_AGC_Params p = g_stAurvox_AGC_Params;
    p.cSampleRate = rate == 8000 ? 0 : 1;
    return p;
}

}  // namespace aurvox::gsttest
