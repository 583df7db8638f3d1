// The framing allocates at its first open only: processing, changes, resets,
// drains, flushes and changes of rate re-use the instance memory, as a live
// device goes through them on its audio thread.

#include <gtest/gtest.h>

#include "stream.h"
#include "support/count_alloc.h"
#include "support/fixture.h"
#include "support/signals.h"

using namespace aurvox;
using namespace aurvox::test;

namespace {

TEST(FrameStreamAllocations, NoneAfterTheFirstOpen) {
    const Pcm in = speech16k();
    Aurvox_AGC_Params p = params_with_rate(1);
    frontend::FrameStream s;
    ASSERT_EQ(s.open(p), 0);
    Pcm out(4000);
    const struct {
        const char *name;
        void (*step)(frontend::FrameStream &, const Pcm &, Pcm &);
    } steps[] = {
        {"process", [](frontend::FrameStream &fs, const Pcm &x, Pcm &o) { fs.process(x.data(), o.data(), 3333); }},
        {"changes", [](frontend::FrameStream &fs, const Pcm &, Pcm &) {
             Aurvox_AGC_Params q = fs.params();
             q.cMaxGain = 9;
             fs.set_params(q);
             fs.set_mode(AURVOX_AGC_MODE_BYPASS);
             fs.set_mute(true);
             fs.set_control(100);
         }},
        {"reset", [](frontend::FrameStream &fs, const Pcm &, Pcm &) { fs.reset(); }},
        {"drain", [](frontend::FrameStream &fs, const Pcm &x, Pcm &o) {
             fs.process(x.data(), o.data(), 100);
             fs.drain(o.data());
         }},
        {"flush", [](frontend::FrameStream &fs, const Pcm &x, Pcm &o) {
             fs.process(x.data(), o.data(), 100);
             fs.flush();
         }},
        {"rate change", [](frontend::FrameStream &fs, const Pcm &x, Pcm &o) {
             Aurvox_AGC_Params q = fs.params();
             q.cSampleRate = static_cast<int8_t>(1 - q.cSampleRate);
             fs.set_params(q);
             fs.process(x.data(), o.data(), 1000);
         }},
        {"open again", [](frontend::FrameStream &fs, const Pcm &, Pcm &) { fs.open(g_stAurvox_AGC_Params); }},
    };
    for (const auto &st : steps) {
        SCOPED_TRACE(st.name);
        aurvox_count_alloc_arm();
        st.step(s, in, out);
        EXPECT_EQ(aurvox_count_alloc_disarm(), 0);
    }
}

// The counter itself counts: an allocation made while armed is seen.
TEST(FrameStreamAllocations, TheCounterSeesAnAllocation) {
    aurvox_count_alloc_arm();
    frontend::FrameStream s;
    ASSERT_EQ(s.open(g_stAurvox_AGC_Params), 0);
    EXPECT_EQ(aurvox_count_alloc_disarm(), 1);
}

}  // namespace
