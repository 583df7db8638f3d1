// Golden digests: the engine's output and final state, bit for bit, on real
// speech and synthetic streams with several parameter records, modes and
// output selectors. The same digests hold on every platform.
//
// To regenerate deliberately (never in CI):
//   AURVOX_REGENERATE_GOLDEN=1 ctest -R test_golden
// rewrites tests/golden/digests.txt in the source tree.

#include <algorithm>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "aurvox_agc_dsp.h"
#include "engine/param_fields.h"
#include "support/fixture.h"
#include "support/sha256.h"
#include "support/state_fields.h"
#include "support/signals.h"

#ifndef AURVOX_GOLDEN_FILE
#error "AURVOX_GOLDEN_FILE must name tests/golden/digests.txt"
#endif

using namespace aurvox::test;

namespace {

// The interval is built into the stored checkpoint and stage strings and into the frame ranges
// that locate() prints. After a change to it the golden file must be regenerated, although the
// output and final-state digests stay the same.
constexpr size_t kCheckpoint = 25;  // frames between the checkpoints that locate a difference

Aurvox_AGC_Params base(int8_t rate) { return params_with_rate(rate); }

// The two host profiles of the adapter, on top of the defaults.
Aurvox_AGC_Params profile1(int8_t rate) { return aurvox::host_profile1(base(rate)); }
Aurvox_AGC_Params profile2(int8_t rate) { return aurvox::host_profile2(base(rate)); }

// One golden run. The input is a function, so a stream is built only when its case runs. The
// defaults describe an uneventful run: mode 1, 16-bit output, no switch and no mute.
struct Case {
    std::string name;
    std::function<Pcm()> input;
    Aurvox_AGC_Params params;
    uint32_t mode = 1;
    int32_t sel = 0;
    // Optional events: at a frame index, new parameters or a mute request.
    size_t switch_frame = 0;
    // An empty function means no switch. switch_frame cannot say so itself, because its default 0
    // is also a valid frame index.
    std::function<Aurvox_AGC_Params()> switch_params;
    // Half-open range: mute_from is muted, mute_to is not, and equal values mute nothing.
    size_t mute_from = 0, mute_to = 0;
};

// output and state decide whether a case passes; checkpoints and stages serve only to locate a
// difference once one of those two has failed.
struct Digest {
    std::string output, state, checkpoints;
    // At every checkpoint, 4 hex digits of the digest of each stage's fields
    // (in state_groups() order), the checkpoints separated by ','.
    std::string stages;
};

// The groups are joined without a separator, so group g occupies characters 4 * g to 4 * g + 3,
// which locate() relies on. Adding or reordering groups therefore changes every stored stage
// string.
std::string stage_digests(const AGC_State &st) {
    std::string s;
    for (const char *g : state_groups()) {
        const auto bytes = group_bytes_le(st, g);
        Sha256 h;
        h.update(bytes.data(), bytes.size());
        s += h.hex().substr(0, 4);
    }
    return s;
}

// Feeds the input through a fresh instance frame by frame and hashes the selected output as it
// appears. Samples at the end that do not fill a frame are dropped.
Digest run(const Case &c) {
    Instance agc(c.params);
    const Pcm in = c.input();
    Sha256 out_hash;
    std::string checkpoints, stages;
    size_t pos = 0, frame = 0;
    std::vector<int16_t> o16(AGC_MAX_FRAME_LEN);
    std::vector<int32_t> o32(AGC_MAX_ANA_LEN);
    while (true) {
        // The switch comes before the frame length is read, since new parameters can change the
        // rate and with it the number of samples this very frame takes.
        if (c.switch_params && frame == c.switch_frame) {
            const Aurvox_AGC_Params p = c.switch_params();
            EXPECT_EQ(Aurvox_AGC_SetParams(agc.get(), &p), 0);
        }
        // Read again on every turn: after a change from 16 kHz to 8 kHz a frame shrinks from 160
        // samples to 80.
        const size_t f = static_cast<size_t>(agc->sFrameLen);
        if (pos + f > in.size()) break;
        const int32_t mute = (frame >= c.mute_from && frame < c.mute_to) ? 1 : 0;
        const int32_t st = Aurvox_AGC_Apply(agc.get(), &in[pos], nullptr, nullptr, 0, c.mode, 32767, mute, c.sel,
                                            o16.data(), o32.data());
        EXPECT_EQ(st, 0);
        // Little-endian bytes, whatever the host.
        if (c.sel == 0) {
            for (size_t i = 0; i < f; ++i) {
                const auto u = static_cast<uint16_t>(o16[i]);
                const uint8_t b[2] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8)};
                out_hash.update(b, 2);
            }
        } else {
            // The 32-bit output is sAnaLen words long, not one word per input sample, so the loop
            // does not run to f.
            for (int i = 0; i < agc->sAnaLen; ++i) {
                const auto u = static_cast<uint32_t>(o32[i]);
                const uint8_t b[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8),
                                      static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 24)};
                out_hash.update(b, 4);
            }
        }
        pos += f;
        ++frame;
        // frame already counts the one just processed, so the first checkpoint follows frame 24,
        // and entry k closes frames 25 * k to 25 * k + 24.
        if (frame % kCheckpoint == 0) {
            // Taking the digest from a copy lets out_hash run on over the later frames. Each
            // checkpoint thus covers the output from the start, and one wrong frame alters every
            // checkpoint after it.
            Sha256 copy = out_hash;
            if (!checkpoints.empty()) checkpoints += ',';
            checkpoints += copy.hex().substr(0, 8);
            if (!stages.empty()) stages += ',';
            // Unlike the output checkpoints, these are snapshots of the state at this frame, so
            // they can agree again after a passing difference.
            stages += stage_digests(*agc);
        }
    }
    Sha256 state_hash;
    const auto bytes = state_bytes_le(*agc);
    state_hash.update(bytes.data(), bytes.size());
    // Inputs of fewer than 25 frames have no checkpoints. The "-" keeps the column filled, because
    // load() splits at whitespace and an empty field would shift the ones behind it.
    return {out_hash.hex(), state_hash.hex(), checkpoints.empty() ? "-" : checkpoints, stages.empty() ? "-" : stages};
}

Case make(std::string name, std::function<Pcm()> in, const Aurvox_AGC_Params &p, uint32_t mode, int32_t sel) {
    Case c;
    c.name = std::move(name);
    c.input = std::move(in);
    c.params = p;
    c.mode = mode;
    c.sel = sel;
    return c;
}

std::vector<Case> cases() {
    const auto hts1a = [] { return speech8k("hts1a"); };
    const auto kristoff = [] { return speech8k("kristoff"); };
    const auto wide = [] { return speech16k(); };
    std::vector<Case> v;
    struct Stream { std::string name; std::function<Pcm()> in; int8_t rate; };
    const Stream streams[] = {
        {"hts1a_quiet", [=] { return scaled(hts1a(), 1036); }, 0},        // about -30 dB
        {"hts1a_normal", hts1a, 0},
        {"hts1a_loud", [=] { return scaled(hts1a(), 4 * 32768); }, 0},    // +12 dB, clipped
        {"kristoff_quiet", [=] { return scaled(kristoff(), 1036); }, 0},
        {"kristoff_normal", kristoff, 0},
        {"speech16k_quiet", [=] { return scaled(wide(), 1036); }, 1},
        {"speech16k_normal", wide, 1},
        {"speech16k_loud", [=] { return scaled(wide(), 3 * 32768); }, 1},
        {"silence8k", [] { return silence(16000); }, 0},
        {"silence16k", [] { return silence(32000); }, 1},
        {"dc16k", [] { return dc(32000, 12000); }, 1},
        {"noise_low8k", [] { return noise(24000, 300, 1); }, 0},
        {"noise_high16k", [] { return noise(48000, 16000, 2); }, 1},
        {"square_fullscale8k", [] { return square(16000, 20, 32767); }, 0},
        {"step_up_30dB16k", [] { return concat({noise(32000, 200, 3), noise(32000, 6400, 4)}); }, 1},
        {"step_down_30dB8k", [] { return concat({noise(16000, 6400, 5), noise(16000, 200, 6)}); }, 0},
    };
    for (const Stream &s : streams) {
        for (uint32_t mode : {1u, 2u, 4u}) {
            v.push_back(make(s.name + "/defaults/mode" + std::to_string(mode), s.in, base(s.rate), mode, 0));
        }
        v.push_back(make(s.name + "/defaults/mode1/out32", s.in, base(s.rate), 1, 1));
    }
    struct Record { std::string name; std::function<Aurvox_AGC_Params(int8_t)> make; };
    const Record records[] = {
        {"profile1", profile1},
        {"profile2", profile2},
        {"atten10", [](int8_t r) { auto p = base(r); p.cBackGrdAtten = 10; return p; }},
        {"autotime", [](int8_t r) { auto p = base(r); p.cAutoTimeCtrl = 1; return p; }},
        {"smooth512", [](int8_t r) { auto p = base(r); p.sLevelSmthWeight = 512; return p; }},
        {"speed0", [](int8_t r) { auto p = base(r); p.cGainSpeed = 0; return p; }},
        {"ceil-20", [](int8_t r) { auto p = base(r); p.cLevelCeil = -20; p.cHpfMode = 5; return p; }},
        // A short quiet-frame limit: the time gain is pulled down in pauses.
        {"quiet4", [](int8_t r) { auto p = base(r); p.sQuietCntMax = 4; return p; }},
        // The rise hold: near 10 dB it also holds the gains on frames far
        // under the talker; at 30 only its transient part acts.
        {"risehold10", [](int8_t r) { auto p = base(r); p.cRiseHold = 10; return p; }},
        {"risehold30", [](int8_t r) { auto p = base(r); p.cRiseHold = 30; return p; }},
    };
    for (const Record &r : records) {
        v.push_back(make("hts1a_quiet/" + r.name + "/mode1", [=] { return scaled(hts1a(), 1036); }, r.make(0), 1, 0));
        v.push_back(make("speech16k_normal/" + r.name + "/mode1", wide, r.make(1), 1, 0));
        v.push_back(make("speech16k_quiet/" + r.name + "/mode4/out32", [=] { return scaled(wide(), 1036); }, r.make(1), 4, 1));
    }
    // Loud bursts in the speech, where the rise hold keeps the gain across them.
    const auto bursts = [=] {
        Pcm x = wide();
        const Pcm b = noise(800, 30000, 9);
        for (size_t at = 12000; at + b.size() < x.size(); at += 40000) std::copy(b.begin(), b.end(), x.begin() + at);
        return x;
    };
    v.push_back(make("speech16k_bursts/defaults/mode1", bursts, base(1), 1, 0));
    v.push_back(make("speech16k_bursts/risehold30/mode1", bursts, [] { auto p = base(1); p.cRiseHold = 30; return p; }(), 1, 0));
    // The same at 8 kHz, and speech over steady noise about 25 dB under it,
    // where the rise hold lets a gain rise only on frames well clear of the
    // noise floor or near the talker's peak.
    const auto rise_hold = [](int8_t r) { auto p = base(r); p.cRiseHold = 30; return p; };
    v.push_back(make("hts1a_bursts/risehold30/mode1", [=] {
        Pcm x = hts1a();
        const Pcm b = noise(400, 30000, 11);
        for (size_t at = 6000; at + b.size() < x.size(); at += 20000) std::copy(b.begin(), b.end(), x.begin() + at);
        return x;
    }, rise_hold(0), 1, 0));
    const auto over_noise = [=] {
        Pcm x = wide();
        const Pcm n = noise(x.size(), 600, 13);
        for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<int16_t>(std::clamp(x[i] + n[i], -32768, 32767));
        return x;
    };
    v.push_back(make("speech16k_over_noise/defaults/mode1", over_noise, base(1), 1, 0));
    v.push_back(make("speech16k_over_noise/risehold30/mode1", over_noise, rise_hold(1), 1, 0));
    // Speech in loud steady noise about 10 dB under it (uniform noise through
    // a one-pole low-pass, tilted as speech is), where the rise hold steers
    // the level after the band weights on the talker's frames.
    const auto in_loud_noise = [](Pcm x) {
        uint32_t seed = 17;
        int32_t y = 0;
        for (int16_t &sample : x) {
            seed = seed * 1664525u + 1013904223u;
            const auto u = static_cast<int32_t>(seed >> 16) - 32768;
            y += (static_cast<int32_t>((int64_t{u} * 6000) >> 15) - y) >> 2;
            sample = static_cast<int16_t>(std::clamp(sample + y, -32768, 32767));
        }
        return x;
    };
    for (int8_t r : {int8_t{0}, int8_t{1}}) {
        const std::string name = r == 1 ? "speech16k_in_loud_noise" : "hts1a_in_loud_noise";
        const auto in = [=] { return in_loud_noise(r == 1 ? wide() : hts1a()); };
        v.push_back(make(name + "/defaults/mode1", in, base(r), 1, 0));
        v.push_back(make(name + "/risehold30/mode1", in, rise_hold(r), 1, 0));
    }
    // Music-like notes, where the rise hold takes the sound for a sustained
    // one after a few seconds and holds the frequency path still.
    for (int8_t r : {int8_t{0}, int8_t{1}}) {
        const uint32_t rate = r == 1 ? 16000 : 8000;
        const std::string name = r == 1 ? "notes16k" : "notes8k";
        const auto in = [=] { return notes(rate * 8, rate); };
        v.push_back(make(name + "/defaults/mode1", in, base(r), 1, 0));
        v.push_back(make(name + "/risehold30/mode1", in, rise_hold(r), 1, 0));
    }
    Case rate_change = make("speech16k_then8k/setparams_rate/mode1", [=] { return concat({wide(), hts1a()}); }, base(1), 1, 0);
    rate_change.switch_frame = 400;
    rate_change.switch_params = [] { return base(0); };
    v.push_back(rate_change);
    Case reparam = make("kristoff_normal/setparams_atten/mode1", kristoff, base(0), 1, 0);
    reparam.switch_frame = 150;
    reparam.switch_params = [] { auto p = base(0); p.cBackGrdAtten = 6; p.cMaxGain = 12; return p; };
    v.push_back(reparam);
    Case mute = make("speech16k_normal/mute/mode1", wide, base(1), 1, 0);
    mute.mute_from = 300;
    mute.mute_to = 340;
    v.push_back(mute);
    return v;
}

// A file that cannot be opened gives an empty map, which DigestsMatch then reports as a missing
// digest for each case. If a name occurs twice, the later line wins.
std::map<std::string, Digest> load(const std::string &path) {
    std::map<std::string, Digest> m;
    std::ifstream f(path);
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream is(line);
        std::string name;
        Digest d;
        is >> name >> d.output >> d.state >> d.checkpoints >> d.stages;
        m[name] = d;
    }
    return m;
}

// The "-" of a short case comes back as a single entry, which compares equal on both sides.
std::vector<std::string> split(const std::string &s) {
    std::vector<std::string> v;
    std::stringstream ss(s);
    for (std::string t; std::getline(ss, t, ',');) v.push_back(t);
    return v;
}

// Where a case first departs from its stored digests: the first checkpoint
// whose stage digests differ, named by the field groups that differ there
// (in processing order, so the first named is where it starts), and the
// frames of the first output difference.
std::string locate(const Digest &got, const Digest &want) {
    std::ostringstream os;
    const auto gs = split(got.stages), ws = split(want.stages);
    const auto groups = state_groups();
    size_t k = 0;
    while (k < gs.size() && k < ws.size() && gs[k] == ws[k]) ++k;
    if (k < gs.size() && k < ws.size()) {
        os << "state first differs in frames " << k * kCheckpoint << " .. " << (k + 1) * kCheckpoint - 1 << " (";
        const char *sep = "";
        for (size_t g = 0; g < groups.size(); ++g) {
            // Compares the four digits of group g in both strings, which assumes that both were
            // made with the same list of groups.
            if (gs[k].compare(4 * g, 4, ws[k], 4 * g, 4) != 0) {
                os << sep << groups[g];
                sep = ", ";
            }
        }
        os << ")";
    } else {
        // Reached, for example, when the difference arises in the frames after the last
        // checkpoint.
        os << "the stage digests agree at every checkpoint";
    }
    const auto a = split(got.checkpoints), b = split(want.checkpoints);
    size_t j = 0;
    while (j < a.size() && j < b.size() && a[j] == b[j]) ++j;
    // j is the first checkpoint that disagrees: with j = 2 the fault lies in frames 50 to 74. If
    // all agree, j is their count and the range is the tail behind the last one.
    if (got.output != want.output) {
        os << "; output first differs in frames " << j * kCheckpoint << " .. " << (j + 1) * kCheckpoint - 1;
    }
    return os.str();
}

// The field table covers the record exactly: in order, without overlaps,
// gaps only where alignment puts them; on a little-endian host the ordered
// bytes are the record's own image.
TEST(Golden, StateFieldTableCoversTheRecord) {
    size_t at = 0;
    for (const StateField &f : state_fields()) {
        SCOPED_TRACE(f.name);
        ASSERT_GE(f.offset, at);
        EXPECT_LT(f.offset - at, f.elem) << "a gap wider than alignment: a field is missing";
        at = f.offset + f.elem * f.count;
    }
    EXPECT_LT(sizeof(AGC_State) - at, 4u);
    Instance agc(base(1));
    const Pcm in = speech16k();
    int16_t out[160];
    for (size_t f = 0; f < 50; ++f) ASSERT_EQ(agc.apply16(&in[f * 160], out), 0);
    const auto le = state_bytes_le(*agc);
    ASSERT_EQ(le.size(), offsetof(AGC_State, sTalkerLevel)) << "the rise hold is off: the image without its halfwords";
    uint16_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    if (first == 1) {
        const auto image = agc.bytes();
        EXPECT_EQ(le, std::vector<unsigned char>(image.begin(), image.begin() + le.size()));
    }
}

TEST(Golden, DigestsMatch) {
    const std::vector<Case> all = cases();
    std::vector<std::pair<std::string, Digest>> got;
    for (const Case &c : all) got.emplace_back(c.name, run(c));

    // Only the presence of the variable counts, so even a value of 0 rewrites the file.
    if (std::getenv("AURVOX_REGENERATE_GOLDEN")) {
        std::ofstream f(AURVOX_GOLDEN_FILE);
        // The header must remain one line starting with '#', which is how load() knows to skip it.
        f << "# case output-sha256 state-sha256 checkpoints(first 8 hex of the output digest every "
          << kCheckpoint << " frames) stages(at the same checkpoints, 4 hex per field group:";
        for (const char *g : state_groups()) f << ' ' << g << ';';
        f << ")\n";
        for (const auto &[name, d] : got) {
            f << name << ' ' << d.output << ' ' << d.state << ' ' << d.checkpoints << ' ' << d.stages << '\n';
        }
        // Leaves the test here, so the new file is not compared with the results it was just
        // written from.
        GTEST_SKIP() << "regenerated " << AURVOX_GOLDEN_FILE;
    }
    const auto want = load(AURVOX_GOLDEN_FILE);
    // Not fatal, so the cases are still compared one by one. A renamed case keeps the count equal
    // and shows up below as having no stored digest.
    EXPECT_EQ(want.size(), got.size()) << "cases added or removed: regenerate deliberately";
    for (const auto &[name, d] : got) {
        const auto it = want.find(name);
        if (it == want.end()) {
            ADD_FAILURE() << name << ": no stored digest";
            continue;
        }
        // Checkpoints and stages are not compared here: a stage difference that leaves both the
        // output and the final state unchanged does not fail the case.
        if (d.output == it->second.output && d.state == it->second.state) continue;
        ADD_FAILURE() << name << ": " << (d.output != it->second.output ? "output" : "final state") << " differs; "
                      << locate(d, it->second);
    }
}

}  // namespace
