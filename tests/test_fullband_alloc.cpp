// The full-band stream allocates at its first open only (the engine's
// instance, through FrameStream): processing, changes, resets, drains and
// flushes run on fixed memory, as a live device runs them on its audio thread.

#include <gtest/gtest.h>

#include "fullband.h"
#include "support/count_alloc.h"
#include "support/fixture.h"
#include "support/signals.h"

using namespace aurvox;
using namespace aurvox::test;

namespace {

// One stream goes through the steps in table order, so each starts in the state the one before
// left, and a new step's place in the table matters.
TEST(FullBandStreamAllocations, NoneAfterTheFirstOpen) {
    const Pcm in = noise(20000, 8000, 4);
    frontend::FullBandStream s;
    ASSERT_EQ(s.open(48000, g_stAurvox_AGC_Params), 0);
    // Sized before the counter is armed, so the buffer's own allocation is not counted; the
    // longest process call here takes 9999 samples.
    Pcm out(20000);
    const struct {
        const char *name;
        // Lambdas without captures convert to plain function pointers, so calling a step adds no
        // allocation of its own.
        void (*step)(frontend::FullBandStream &, const Pcm &, Pcm &);
    } steps[] = {
        {"process", [](frontend::FullBandStream &fs, const Pcm &x, Pcm &o) { fs.process(x.data(), o.data(), 9999); }},
        {"changes", [](frontend::FullBandStream &fs, const Pcm &x, Pcm &o) {
             Aurvox_AGC_Params q = fs.params();
             q.cMaxGain = 9;
             fs.set_params(q);
             fs.set_mode(AURVOX_AGC_MODE_BYPASS);
             fs.set_mute(true);
             fs.set_control(100);
             // Processing after the setters puts any work they leave to the next samples inside
             // the counted window too.
             fs.process(x.data(), o.data(), 2000);
         }},
        {"reset", [](frontend::FullBandStream &fs, const Pcm &, Pcm &) { fs.reset(); }},
        {"drain", [](frontend::FullBandStream &fs, const Pcm &x, Pcm &o) {
             fs.process(x.data(), o.data(), 100);
             fs.drain(o.data());
         }},
        {"flush", [](frontend::FullBandStream &fs, const Pcm &x, Pcm &o) {
             fs.process(x.data(), o.data(), 100);
             fs.flush();
         }},
        {"open at the other rate", [](frontend::FullBandStream &fs, const Pcm &x, Pcm &o) {
             // This moves the stream from 48000 to 32000, then runs samples at the new rate while
             // still counting.
             fs.open(32000, g_stAurvox_AGC_Params);
             fs.process(x.data(), o.data(), 5000);
         }},
    };
    for (const auto &st : steps) {
        SCOPED_TRACE(st.name);
        // Armed after SCOPED_TRACE, which may allocate for its message; disarming inside EXPECT_EQ
        // ends the count before a failure text is built.
        aurvox_count_alloc_arm();
        st.step(s, in, out);
        EXPECT_EQ(aurvox_count_alloc_disarm(), 0);
    }
}

}  // namespace
