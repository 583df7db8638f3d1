// Golden digests of the full-band mode: 32 and 48 kHz streams of speech and
// noise through the split, the 16 kHz engine and the merge, bit for bit. The
// same digests hold on every platform.
//
// To regenerate them deliberately (never in CI):
//   AURVOX_REGENERATE_GOLDEN=1 ctest -R test_fullband
// rewrites tests/golden/fullband.txt in the source tree.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "fullband.h"
#include "support/fullband_signals.h"
#include "support/sha256.h"

#ifndef AURVOX_FULLBAND_GOLDEN
#error "AURVOX_FULLBAND_GOLDEN must name tests/golden/fullband.txt"
#endif

using namespace aurvox;
using namespace aurvox::test::fullband;
using frontend::FullBandStream;
using test::Pcm;

namespace {

// Feeds deterministic speech and noise at 32 and 48 kHz through a FullBandStream one 10 ms frame
// at a time and compares SHA-256 digests of the output with stored ones. golden_cases describes
// the streams, golden_run turns one into a digest plus short checkpoints, and load_golden reads
// the expected values back. The single test either rewrites the stored file or compares against
// it, depending on an environment variable. The output digest decides pass or fail; the
// checkpoints just narrow down where a mismatch begins.
constexpr uint32_t kRates[] = {32000, 48000};

// 100 frames of 10 ms is one second, so an 8 s stream yields eight checkpoints.
constexpr size_t kCheckpointFrames = 100;

struct GoldenCase {
    std::string name;
    std::function<Pcm(uint32_t)> input;
    Aurvox_AGC_Params params;
    uint32_t mode = AURVOX_AGC_MODE_FULL;
    // Optional events, in 10 ms frames: new parameters, a mute request.
    size_t switch_frame = 0;
    // An empty function means no switch; switch_frame cannot say so, since 0 is a valid frame.
    std::function<Aurvox_AGC_Params()> switch_params;
    // Half-open range of frames; equal bounds mean the mute request is never touched.
    size_t mute_from = 0, mute_to = 0;
};

GoldenCase make_case(std::string name, std::function<Pcm(uint32_t)> input, const Aurvox_AGC_Params &params,
                     uint32_t mode = AURVOX_AGC_MODE_FULL) {
    GoldenCase c;
    c.name = std::move(name);
    c.input = std::move(input);
    c.params = params;
    c.mode = mode;
    return c;
}

// Edits a copy, so the shared defaults stay as they are for the other cases.
Aurvox_AGC_Params with(std::function<void(Aurvox_AGC_Params &)> f) {
    Aurvox_AGC_Params p = g_stAurvox_AGC_Params;
    f(p);
    return p;
}

std::vector<GoldenCase> golden_cases() {
    // The noise seeds are fixed: another seed, length or level changes the samples and so
    // invalidates the stored digests.
    const auto hiss = [](uint32_t rate) { return add(speech_at(rate, 8, -12), test::noise(rate * 8, 600, 21)); };
    const auto loud = [](uint32_t rate) { return add(speech_at(rate, 8, 0), test::noise(rate * 8, 3000, 22)); };
    const auto quiet = [](uint32_t rate) { return add(speech_at(rate, 8, -40), test::noise(rate * 8, 60, 23)); };
    std::vector<GoldenCase> cases;
    cases.push_back(make_case("speech_hiss/defaults/mode1", hiss, g_stAurvox_AGC_Params));
    cases.push_back(make_case("speech_hiss/defaults/mode2", hiss, g_stAurvox_AGC_Params, AURVOX_AGC_MODE_BYPASS));
    cases.push_back(make_case("speech_hiss/defaults/mode4", hiss, g_stAurvox_AGC_Params, AURVOX_AGC_MODE_NO_VOICE));
    // A fixed +3 dB on speech peaking at full scale: the limiter works.
    cases.push_back(make_case("speech_loud/fixed3db/mode1", loud, with([](auto &p) {
                         p.cGainSpeed = 0;
                         // Gains are in 1/1024 dB: 3 * 1024 = 3072.
                         p.sFixedGainDb = 3072;
                     })));
    // The quiet gate silences the pauses; background attenuation on.
    cases.push_back(make_case("speech_quiet/gate/mode1", quiet, with([](auto &p) {
                         p.cAutoTimeCtrl = 1;
                         p.cBackGrdAtten = 6;
                     })));
    // New parameters at 3 s (the gains restart), a mute from 5 to 5.5 s.
    GoldenCase events = make_case("speech_hiss/switch_mute/mode1", hiss, g_stAurvox_AGC_Params);
    events.switch_frame = 300;
    events.switch_params = [] { return with([](auto &p) { p.cMaxGain = 10; p.cFreqGainSel = 1; }); };
    events.mute_from = 500;
    events.mute_to = 550;
    cases.push_back(events);
    return cases;
}

struct GoldenDigest {
    std::string output, checkpoints;
};

void hash_le(test::Sha256 &h, const int16_t *x, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // Going through uint16_t fixes the bytes whatever the host's order: -2 becomes 0xfffe and
        // is hashed as fe, ff.
        const uint16_t u = static_cast<uint16_t>(x[i]);
        const uint8_t b[2] = {static_cast<uint8_t>(u & 0xff), static_cast<uint8_t>(u >> 8)};
        h.update(b, 2);
    }
}

GoldenDigest golden_run(const GoldenCase &c, uint32_t rate) {
    const Pcm x = c.input(rate);
    FullBandStream s;
    EXPECT_EQ(s.open(rate, c.params), AURVOX_AGC_OK);
    s.set_mode(c.mode);
    const size_t f = s.frame_len();
    test::Sha256 h;
    GoldenDigest d;
    Pcm y(f);
    // Whole frames are processed; a remainder shorter than one frame is dropped.
    for (size_t t = 0; (t + 1) * f <= x.size(); ++t) {
        // Runs before process, so frame 300 is the first one submitted after the change.
        if (c.switch_params && t == c.switch_frame) {
            EXPECT_EQ(s.set_params(c.switch_params()), AURVOX_AGC_OK);
        }
        // Repeated on each frame so that the request is also withdrawn, at frame mute_to.
        if (c.mute_to > c.mute_from) s.set_mute(t >= c.mute_from && t < c.mute_to);
        s.process(x.data() + t * f, y.data(), f);
        hash_le(h, y.data(), f);
        if ((t + 1) % kCheckpointFrames == 0) {
            // Taking the digest from a copy lets the running hash continue over the whole stream.
            test::Sha256 copy = h;
            // Joined by commas without spaces, because load_golden reads the list as one
            // whitespace-delimited word.
            d.checkpoints += (d.checkpoints.empty() ? "" : ",") + copy.hex().substr(0, 8);
        }
    }
    // The delayed end of the stream counts towards the output digest but follows the last
    // checkpoint. A difference confined to it leaves all checkpoints equal.
    Pcm tail(s.latency());
    tail.resize(s.drain(tail.data()));
    hash_le(h, tail.data(), tail.size());
    d.output = h.hex();
    return d;
}

std::map<std::string, GoldenDigest> load_golden() {
    std::map<std::string, GoldenDigest> m;
    // A file that cannot be opened gives an empty map, which the size check in the test then
    // reports.
    std::ifstream f(AURVOX_FULLBAND_GOLDEN);
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        std::string name;
        GoldenDigest d;
        ls >> name >> d.output >> d.checkpoints;
        m[name] = d;
    }
    return m;
}

TEST(FullBandGolden, DigestsHoldOnEveryPlatform) {
    std::map<std::string, GoldenDigest> got;
    for (uint32_t rate : kRates) {
        // The rate prefix keeps the two runs of a case apart, as in 32k/ and 48k/; names must be
        // unique, or a later result replaces an earlier one.
        for (const GoldenCase &c : golden_cases()) got[std::to_string(rate / 1000) + "k/" + c.name] = golden_run(c, rate);
    }
    // Being set is enough, whatever the value: even 0 regenerates.
    if (std::getenv("AURVOX_REGENERATE_GOLDEN")) {
        std::ofstream f(AURVOX_FULLBAND_GOLDEN);
        f << "# case output-sha256 checkpoints(first 8 hex of the output digest every " << kCheckpointFrames
          << " frames of 10 ms)\n";
        for (const auto &[name, d] : got) f << name << ' ' << d.output << ' ' << d.checkpoints << '\n';
        // Skipping returns from the test here, so freshly written digests are not compared with
        // themselves.
        GTEST_SKIP() << "regenerated " << AURVOX_FULLBAND_GOLDEN;
    }
    const auto want = load_golden();
    // Equal sizes, together with finding each name below, prove that both sets of names are the
    // same.
    ASSERT_EQ(want.size(), got.size()) << "cases in " << AURVOX_FULLBAND_GOLDEN;
    for (const auto &[name, d] : got) {
        const auto it = want.find(name);
        ASSERT_NE(it, want.end()) << name << " has no digest";
        if (d.output == it->second.output) continue;
        // The first checkpoint that differs locates the frame.
        std::istringstream a(d.checkpoints), b(it->second.checkpoints);
        std::string ca, cb;
        // Counts the leading checkpoints that agree: k = 2 puts the first difference in frames 200
        // .. 299.
        size_t k = 0;
        while (std::getline(a, ca, ',') && std::getline(b, cb, ',') && ca == cb) ++k;
        // Non-fatal, so the remaining cases are still compared and reported.
        ADD_FAILURE() << name << ": output differs, first within frames " << k * kCheckpointFrames << " .. "
                      << (k + 1) * kCheckpointFrames - 1;
    }
}

}  // namespace
