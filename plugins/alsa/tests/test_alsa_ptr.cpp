// The ring-position arithmetic at alsa-lib's boundary wrap, for the
// boundaries a 32-bit build (2^30 frames, reached after about a day at
// 16 kHz) and a 64-bit build have, and for a small one: a position
// stepping over the wrap lands where a count modulo the boundary does.
#include <gtest/gtest.h>

#include <cstdint>

#include "pcm_aurvox_agc_ptr.h"

namespace {

using aurvox::alsa::ptr_add;
using aurvox::alsa::ptr_diff;

TEST(RingPositions, AddAndDifferenceAcrossTheBoundary) {
    const snd_pcm_uframes_t b32 = snd_pcm_uframes_t{1} << 30;
    const snd_pcm_uframes_t big = sizeof(snd_pcm_uframes_t) >= 8 ? snd_pcm_uframes_t(0x4000000000000000ull) : b32 * 2;
    const struct {
        snd_pcm_uframes_t boundary, a, n, sum;
    } cases[] = {
        {4096, 0, 0, 0},           {4096, 4095, 1, 0},        {4096, 4000, 96, 0},        {4096, 4000, 97, 1},
        {4096, 100, 4096, 100},    {b32, b32 - 1, 1, 0},      {b32, b32 - 160, 319, 159}, {b32, 5, b32 - 5, 0},
        {big, big - 1, 2, 1},      {big, big - 320, 320, 0},  {big, 7, 1024, 1031},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.boundary << ": " << c.a << " + " << c.n);
        EXPECT_EQ(ptr_add(c.boundary, c.a, c.n), c.sum);
        // The difference undoes the sum (for steps within the boundary).
        if (c.n < c.boundary) {
            EXPECT_EQ(ptr_diff(c.boundary, c.sum, c.a), c.n);
        }
    }
}

// A position carried through many steps that wrap the boundary stays equal
// to the running count modulo it, and the distance to a position behind it
// (as appl_ptr lies ahead of hw_ptr) is never off by the boundary.
TEST(RingPositions, ManyStepsOverTheWrap) {
    const snd_pcm_uframes_t boundary = snd_pcm_uframes_t{1} << 30;
    snd_pcm_uframes_t pos = boundary - 10000, behind = pos;
    uint64_t count = pos, behind_count = pos;
    for (unsigned i = 0; i < 1000; ++i) {
        const snd_pcm_uframes_t step = 1 + (i * 37) % 160;
        pos = ptr_add(boundary, pos, step);
        count += step;
        ASSERT_EQ(pos, count % boundary) << i;
        if (count - behind_count > 500) {
            behind = ptr_add(boundary, behind, 300);
            behind_count += 300;
        }
        ASSERT_EQ(ptr_diff(boundary, pos, behind), count - behind_count) << i;
    }
}

}  // namespace
