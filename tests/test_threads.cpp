// Instances are independent: 16 instances on 16 threads over different
// streams give exactly the output of the same streams run one at a time.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "aurvox_agc_dsp.h"
#include "support/fixture.h"
#include "support/sha256.h"
#include "support/signals.h"

using namespace aurvox::test;

namespace {

struct Stream {
    Aurvox_AGC_Params params;
    Pcm input;
    uint32_t mode;
};

// Folds each output frame and then the instance's closing bytes into one digest, so two runs
// compare equal only if both samples and final state agree.
std::string process(const Stream &s) {
    Instance agc(s.params);
    const size_t f = static_cast<size_t>(agc->sFrameLen);
    std::vector<int16_t> out(f);
    Sha256 h;
    // Whole frames only: a tail shorter than sFrameLen is left out.
    for (size_t b = 0; b + f <= s.input.size(); b += f) {
        if (agc.apply16(&s.input[b], out.data(), s.mode) != 0) return "error";
        h.update(out.data(), out.size() * sizeof(int16_t));
    }
    const auto st = agc.bytes();
    h.update(st.data(), st.size());
    return h.hex();
}

TEST(Threads, SixteenInstancesMatchTheirSingleThreadedRuns) {
    const Pcm speech = speech8k("hts1a");
    const Pcm wide = speech16k();
    std::vector<Stream> streams;
    for (int i = 0; i < 16; ++i) {
        // The parity of i sets the rate here and picks the matching speech below, so the two must
        // change together.
        Aurvox_AGC_Params p = params_with_rate(static_cast<int8_t>(i % 2));
        p.cBackGrdAtten = static_cast<int8_t>(i % 11);
        p.cHpfMode = static_cast<int8_t>(i % 6);
        const Pcm &base = i % 2 ? wide : speech;
        // The scale argument runs from 2048 (i = 0) to 32768 (i = 15), the noise argument from 50
        // to 1550.
        streams.push_back({p, concat({scaled(base, 2048 * (i + 1)), noise(8000, static_cast<int16_t>(100 * i + 50), i)}),
                           i % 3 == 0 ? 4u : 1u});
    }
    std::vector<std::string> single;
    for (const Stream &s : streams) single.push_back(process(s));
    // Sized before any thread starts: each writes only its own element, so no lock is needed.
    std::vector<std::string> threaded(streams.size());
    std::vector<std::thread> pool;
    // i is captured by value because the loop changes it while threads run; the vectors captured
    // by reference outlive the joins.
    for (size_t i = 0; i < streams.size(); ++i) pool.emplace_back([&, i] { threaded[i] = process(streams[i]); });
    for (auto &t : pool) t.join();
    for (size_t i = 0; i < streams.size(); ++i) EXPECT_EQ(threaded[i], single[i]) << "stream " << i;
}

}  // namespace
