// Soak: hours of audio per rate through one instance — real speech
// interleaved with silence, DC, full-scale square waves and noise bursts,
// with parameter changes and mode switches at intervals — checking the
// documented state ranges after every frame. At the end the instance must
// still behave as a fresh one: a quiet speech probe reaches the same output
// level (within 0.5 dB) as on a fresh instance.
//
//   aurvox_soak [hours per rate, default 24]

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "aurvox_agc_dsp.h"
#include "support/fixture.h"
#include "support/invariants.h"
#include "support/signals.h"

using namespace aurvox::test;

namespace {

// Deterministic choices for the whole run.
struct Lcg {
    uint32_t s;
    uint32_t next() { return s = s * 1664525u + 1013904223u; }
};

double probe_level(Instance &agc, const Pcm &probe) {
    const size_t f = static_cast<size_t>(agc->sFrameLen);
    Pcm out(probe.size() / f * f);
    for (size_t b = 0; b + f <= probe.size(); b += f) agc.apply16(&probe[b], &out[b], 1);
    // Level of the second half: the gains have settled by then.
    return active_level_dbfs(Pcm(out.begin() + static_cast<long>(out.size() / 2), out.end()), f);
}

bool soak(int8_t rate, double hours) {
    const Aurvox_AGC_Params defaults = params_with_rate(rate);
    Instance agc(defaults);
    const Pcm speech = rate ? speech16k() : concat({speech8k("hts1a"), speech8k("kristoff"), speech8k("cq_ref")});
    const size_t f = static_cast<size_t>(agc->sFrameLen);
    const size_t total_frames = static_cast<size_t>(hours * 3600.0 * 100.0);
    Lcg rng{static_cast<uint32_t>(7 + rate)};
    std::vector<int16_t> frame(f), out16(f);
    std::vector<int32_t> out32(2 * f);
    size_t speech_pos = 0, segment_left = 0;
    int kind = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (size_t n = 0; n < total_frames; ++n) {
        if (segment_left == 0) {
            kind = static_cast<int>(rng.next() >> 28) % 6;  // speech twice as often
            segment_left = 50 + (rng.next() >> 20) % 1500;   // 0.5 .. 15.5 s
        }
        --segment_left;
        const int16_t gain_shift = static_cast<int16_t>((rng.next() >> 29));  // level variety
        for (size_t i = 0; i < f; ++i) {
            int16_t v = 0;
            switch (kind) {
                case 0: case 1: v = static_cast<int16_t>(speech[speech_pos] >> (gain_shift & 3)); speech_pos = (speech_pos + 1) % speech.size(); break;
                case 2: v = 0; break;
                case 3: v = static_cast<int16_t>(9000 - 3000 * (gain_shift & 3)); break;
                case 4: v = (i / 8) % 2 ? -32768 : 32767; break;
                default: v = static_cast<int16_t>(static_cast<int32_t>(rng.next() >> 16) - 32768); break;
            }
            frame[i] = v;
        }
        // Every 30 s a parameter change (same rate), every 7 s a mode switch.
        if (n % 3000 == 2999) {
            Aurvox_AGC_Params p = defaults;
            p.cBackGrdAtten = static_cast<int8_t>(rng.next() % 11);
            p.cAutoTimeCtrl = static_cast<int8_t>(rng.next() % 2);
            p.cGainSpeed = static_cast<int8_t>(rng.next() % 11);
            p.cMaxGain = static_cast<int8_t>(10 + rng.next() % 21);
            p.cHpfMode = static_cast<int8_t>(rng.next() % 6);
            p.sLevelSmthWeight = static_cast<int16_t>(rng.next() % 1025);
            if (Aurvox_AGC_SetParams(agc.get(), &p) != 0) {
                std::fprintf(stderr, "SetParams failed at frame %zu\n", n);
                return false;
            }
        }
        const uint32_t mode = (n / 700) % 5 == 4 ? 2u + (n / 3500) % 3 : 1u;  // 1, sometimes 2/3/4
        const int32_t sel = (n / 900) % 7 == 6 ? 1 : 0;
        const int32_t mute = (n / 1100) % 13 == 12 ? 1 : 0;
        if (Aurvox_AGC_Apply(agc.get(), frame.data(), nullptr, nullptr, 0, mode, 32767, mute, sel, out16.data(),
                             out32.data()) != 0) {
            std::fprintf(stderr, "Apply failed at frame %zu\n", n);
            return false;
        }
        if (const char *broken = state_violation(*agc)) {
            std::fprintf(stderr, "frame %zu (%s kHz): %s\n", n, rate ? "16" : "8", broken);
            return false;
        }
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    if (Aurvox_AGC_SetParams(agc.get(), &defaults) != 0) return false;
    const Pcm probe = scaled(speech, 1036);  // about -30 dB
    Instance fresh(defaults);
    const double soaked_level = probe_level(agc, probe);
    const double fresh_level = probe_level(fresh, probe);
    std::printf("%s kHz: %.2f h of audio in %.1f s (%.0fx real time); probe %.2f dBFS soaked, %.2f dBFS fresh\n",
                rate ? "16" : "8", hours, secs, hours * 3600.0 / secs, soaked_level, fresh_level);
    if (std::fabs(soaked_level - fresh_level) > 0.5) {
        std::fprintf(stderr, "the soaked instance no longer behaves as a fresh one\n");
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    // Run by hand (build/host/tests/aurvox_soak HOURS) the environment does not
    // name the speech clips: they are where this build put them.
#ifdef AURVOX_SOAK_TESTDATA
    if (const char *d = std::getenv("AURVOX_TESTDATA"); !d || !*d) ::setenv("AURVOX_TESTDATA", AURVOX_SOAK_TESTDATA, 1);
#endif
    const double hours = argc > 1 ? std::atof(argv[1]) : 24.0;
    if (!(hours > 0)) {
        std::fprintf(stderr, "usage: aurvox_soak [hours of audio per rate, > 0]\n");
        return 2;
    }
    bool ok = true;
    for (int8_t rate : {int8_t{0}, int8_t{1}}) ok = soak(rate, hours) && ok;
    std::printf("%s\n", ok ? "soak passed" : "soak FAILED");
    return ok ? 0 : 1;
}
