// Instance lifecycle, parameter application and the frame driver's checks:
// every status code, the order of the checks, and that a failing call leaves
// the instance byte for byte as it was.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "aurvox_agc_dsp.h"
#include "support/fixture.h"
#include "support/signals.h"

using aurvox::test::Instance;
using aurvox::test::params_with_rate;
using aurvox::test::Pcm;
using aurvox::test::speech16k;
using aurvox::test::speech8k;

namespace {

TEST(Lifecycle, SizeAndVersion) {
    uint32_t size = 0;
    int reserved = 0;
    // With each call missing one pointer, -1 stands for the size pointer and -2 for the second
    // one. Although the second argument is called reserved, null is refused there too.
    EXPECT_EQ(Aurvox_AGC_GetSize(nullptr, &reserved), -1);
    EXPECT_EQ(Aurvox_AGC_GetSize(&size, nullptr), -2);
    EXPECT_EQ(size, 0u);  // nothing written on failure
    EXPECT_EQ(Aurvox_AGC_GetSize(&size, &reserved), 0);
    // The literal pins the size callers reserve. The Init tests depend on the same number: 10715
    // bytes are refused, one short of it.
    EXPECT_EQ(size, 10716u);

    const Aurvox_AGC_Version *v = nullptr;
    EXPECT_EQ(Aurvox_AGC_GetVersion(nullptr), -31);
    // ASSERT rather than EXPECT, because the lines below read through v and a failed call would
    // leave it null.
    ASSERT_EQ(Aurvox_AGC_GetVersion(&v), 0);
    // The call hands out the address of the global record itself, not a copy, so there is nothing
    // for the caller to free.
    EXPECT_EQ(v, &g_stAurvox_AGC_Version);
    EXPECT_STREQ(v->acBuildTool, "RVDS4.0");
    EXPECT_STREQ(v->acVersion, "Aurvox Audio V100R003C01 ARM9 AGC DEBUG");
    EXPECT_STREQ(v->acBuildTime, "17:08:58  Jun  7 2015");
    // From the end of the text up to byte 63 the field must hold zeros, so comparing the whole 64
    // bytes gives a stable result.
    for (int i = static_cast<int>(std::strlen(v->acVersion)); i < 64; ++i) EXPECT_EQ(v->acVersion[i], 0);
}

TEST(Lifecycle, InitChecksInOrderAndTouchesNothingOnFailure) {
    // An 8-aligned block needs no padding, so the 10715-byte row fails on its size alone and not
    // on bytes lost to alignment.
    alignas(8) static unsigned char mem[AURVOX_AGC_INSTANCE_BYTES + 16];
    Aurvox_AGC_Params bad = g_stAurvox_AGC_Params;
    bad.cMaxGain = 31;
    // A recognisable address that is compared but never dereferenced. If a failing Init stored
    // anything in the handle, null included, h would no longer equal it.
    AGC_State *sentinel = reinterpret_cast<AGC_State *>(0x1234);
    struct Case { const char *what; bool handle; void *memory; uint32_t size; const Aurvox_AGC_Params *p; int32_t status; };
    // Rows with two faults fix the order of the checks: null memory with null params gives -4, so
    // memory comes first; the bad record in a 100-byte block gives -10 and not -6, so the record
    // is checked before the size.
    const Case cases[] = {
        {"null handle", false, mem, sizeof mem, &g_stAurvox_AGC_Params, -3},
        {"null params with null memory", true, nullptr, sizeof mem, nullptr, -4},
        {"null params", true, mem, sizeof mem, nullptr, -5},
        {"invalid record with a small block", true, mem, 100, &bad, -10},
        {"10715 bytes, aligned", true, mem, 10715, &g_stAurvox_AGC_Params, -6},
    };
    std::memset(mem, 0xA5, sizeof mem);
    for (const Case &c : cases) {
        AGC_State *h = sentinel;
        EXPECT_EQ(Aurvox_AGC_Init(c.handle ? &h : nullptr, c.memory, c.size, c.p), c.status) << c.what;
        EXPECT_EQ(h, sentinel) << c.what;
        // ASSERT ends the test at the first changed byte instead of reporting thousands of them.
        for (unsigned char b : mem) ASSERT_EQ(b, 0xA5) << c.what;
    }
}

TEST(Lifecycle, InitAlignsTheRecordInsideAnExactBlock) {
    // Offsets run up to 7, so 8 spare bytes leave at least one guard byte behind the block even at
    // the largest offset.
    alignas(8) static unsigned char mem[AURVOX_AGC_INSTANCE_BYTES + 8];
    for (size_t offset = 0; offset < 8; ++offset) {
        std::memset(mem, 0xEE, sizeof mem);
        AGC_State *h = nullptr;
        // The size passed stays the published one at every offset, so that size has to cover the
        // record plus up to 7 bytes of alignment padding.
        ASSERT_EQ(Aurvox_AGC_Init(&h, mem + offset, AURVOX_AGC_INSTANCE_BYTES, &g_stAurvox_AGC_Params), 0) << offset;
        const auto addr = reinterpret_cast<uintptr_t>(h);
        EXPECT_EQ(addr % 8, 0u);
        // The distance skipped to reach the next multiple of 8: offset 3 gives 5, offset 7 gives
        // 1. The outer % 8 turns the 8 of offset 0 into 0, as an aligned block must not lose any
        // bytes.
        EXPECT_EQ(addr - reinterpret_cast<uintptr_t>(mem + offset), (8 - offset) % 8);
        EXPECT_EQ(h->uTag, 0x41474349u);
        // The tag's bytes in memory: "ICGA" on the little-endian target, "AGCI" on a big-endian board.
        const char *tag_bytes = std::endian::native == std::endian::little ? "ICGA" : "AGCI";
        EXPECT_EQ(std::memcmp(h, tag_bytes, 4), 0) << "tag bytes in memory order";
        // Nothing written past the published size.
        for (size_t i = offset + AURVOX_AGC_INSTANCE_BYTES; i < sizeof mem; ++i) EXPECT_EQ(mem[i], 0xEE);
    }
}

TEST(Lifecycle, StartValuesWithDefaults) {
    Instance agc;
    const AGC_State &s = *agc;
    EXPECT_EQ(s.sFftLen, 512);
    EXPECT_EQ(s.sSpecLen, 256);
    EXPECT_EQ(s.sFrameLen, 160);
    EXPECT_EQ(s.sHistLen, 160);
    EXPECT_EQ(s.sAnaLen, 320);
    EXPECT_EQ(s.sSubBandNum, 108);
    EXPECT_EQ(s.iTimeGainDb, 512);
    EXPECT_EQ(s.iGainStep, 102);
    EXPECT_EQ(s.sFreqGainMax, 6144);
    EXPECT_EQ(s.cBackGrdTrack, 0);
    EXPECT_EQ(s.sLimitSlope, 2731);
    EXPECT_EQ(s.sLimitOffset, -12288);
    EXPECT_EQ(s.sSilenceCntLimit, 1000);
    EXPECT_EQ(s.iBackGrdLevel, -30720);
    EXPECT_EQ(s.iNoiseLevel, -40960);
    EXPECT_EQ(s.iTimeGainLinPrev, 1024);
    EXPECT_EQ(s.sNoiseScale, 2048);
    EXPECT_EQ(s.cProcMode, 0);
    for (int32_t v : s.aiLevelHist) EXPECT_EQ(v, -102400);
    // The default record uses 108 bands, while the arrays have room for AGC_BAND_CAPACITY. Entries
    // from 108 on must read 0.
    for (int b = 0; b < AGC_BAND_CAPACITY; ++b) {
        const bool used = b < 108;
        EXPECT_EQ(s.asBandAmpSmth[b], used ? 20 : 0) << b;
        EXPECT_EQ(s.asBandNoise[b], used ? 20 : 0) << b;
        // asBandWeight is indexed only below AGC_BAND_TOTAL, a separate bound from that of the two
        // arrays above.
        if (b < AGC_BAND_TOTAL) {
            EXPECT_EQ(s.asBandWeight[b], used ? 1024 : 0) << b;
        }
    }
    // The history holds 12 words per band in one flat array, so the bands in use fill the first
    // 108 * 12 = 1296 words and the rest stay 0.
    for (int i = 0; i < AGC_BAND_CAPACITY * 12; ++i) ASSERT_EQ(s.asBandMinHist[i], i < 108 * 12 ? 2048 : 0) << i;
}

TEST(Lifecycle, StartValuesAt8kAndDerivedSwitches) {
    // Rate selector 0 halves the FFT, spectrum, frame and analysis lengths of the default record,
    // but the band count goes from 108 to 76, not to half.
    Instance agc(int8_t{0});
    EXPECT_EQ(agc->sFftLen, 256);
    EXPECT_EQ(agc->sSpecLen, 128);
    EXPECT_EQ(agc->sFrameLen, 80);
    EXPECT_EQ(agc->sAnaLen, 160);
    EXPECT_EQ(agc->sSubBandNum, 76);
    // Indices 75 and 76 are the last band in use and the first unused one, so a count wrong by one
    // shows here. The history has the same edge at word 76 * 12 = 912.
    EXPECT_EQ(agc->asBandAmpSmth[75], 20);
    EXPECT_EQ(agc->asBandAmpSmth[76], 0);
    EXPECT_EQ(agc->asBandMinHist[76 * 12 - 1], 2048);
    EXPECT_EQ(agc->asBandMinHist[76 * 12], 0);

    // The steps equal 41 * speed / 4 rounded down: speed 3 gives 30.75 and so 30, speed 4 gives
    // exactly 41, speed 10 gives 102.5 and so 102. Rounding to nearest would give 31 at speed 3.
    const int32_t steps[11] = {0, 10, 20, 30, 41, 51, 61, 71, 82, 92, 102};
    for (int8_t speed = 0; speed <= 10; ++speed) {
        Aurvox_AGC_Params p = g_stAurvox_AGC_Params;
        p.cGainSpeed = speed;
        // The temporary Instance lives until the end of the full expression, so the field is read
        // before the instance goes away.
        EXPECT_EQ(Instance(p)->iGainStep, steps[speed]);
    }
    struct Case { int8_t sel; int16_t max; };
    for (const Case c : {Case{0, 0}, {1, 3072}, {2, 6144}}) {
        Aurvox_AGC_Params p = g_stAurvox_AGC_Params;
        p.cFreqGainSel = c.sel;
        EXPECT_EQ(Instance(p)->sFreqGainMax, c.max);
    }
    Aurvox_AGC_Params p = g_stAurvox_AGC_Params;
    // The default record leaves cBackGrdTrack at 0; an attenuation of 1 is enough to switch it on.
    p.cBackGrdAtten = 1;
    EXPECT_EQ(Instance(p)->cBackGrdTrack, 1);
}

TEST(Lifecycle, GetParamsRoundTripsTheReorderedFields) {
    Aurvox_AGC_Params p = g_stAurvox_AGC_Params;
    // Floor and attenuation get different values, so a copy that swapped the two would fail in
    // either direction.
    p.cBackGrdAtten = 7;
    p.cBackGrdFloor = -33;
    p.sFixedGainDb = -3072;
    p.sNoiseWeight = -5;
    p.sQuietCntMax = 12;
    Instance agc(p);
    EXPECT_EQ(agc->cBackGrdFloor, -33);
    EXPECT_EQ(agc->cBackGrdAtten, 7);
    Aurvox_AGC_Params back{};
    EXPECT_EQ(Aurvox_AGC_GetParams(nullptr, &back), -3);
    EXPECT_EQ(Aurvox_AGC_GetParams(agc.get(), nullptr), -5);
    ASSERT_EQ(Aurvox_AGC_GetParams(agc.get(), &back), 0);
    // The record is compared in two runs, the first 11 bytes and the 16 from sFreqGainUpStep.
    // Bytes outside them, such as alignment padding, are not required to survive the round trip.
    EXPECT_EQ(std::memcmp(&p, &back, 11), 0);
    EXPECT_EQ(std::memcmp(&p.sFreqGainUpStep, &back.sFreqGainUpStep, 16), 0);
    EXPECT_EQ(Aurvox_AGC_Check(&back), 0);
}

TEST(SetParams, ChecksInOrderAndChangesNothingOnFailure) {
    Instance agc;
    // Aligned but all zero, so it lacks the tag that Init writes. It passes the pointer checks and
    // is then refused with -30.
    alignas(8) unsigned char raw[AURVOX_AGC_INSTANCE_BYTES] = {};
    Aurvox_AGC_Params bad = g_stAurvox_AGC_Params;
    bad.sLevelSmthWeight = 1025;
    auto *misaligned = reinterpret_cast<AGC_State *>(reinterpret_cast<unsigned char *>(agc.get()) + 4);
    EXPECT_EQ(Aurvox_AGC_SetParams(nullptr, nullptr), -3);
    EXPECT_EQ(Aurvox_AGC_SetParams(misaligned, nullptr), -26) << "alignment before the params pointer";
    // This block has no tag either, yet the result is -5: the params pointer is checked before the
    // tag.
    EXPECT_EQ(Aurvox_AGC_SetParams(reinterpret_cast<AGC_State *>(raw), nullptr), -5);
    EXPECT_EQ(Aurvox_AGC_SetParams(reinterpret_cast<AGC_State *>(raw), &g_stAurvox_AGC_Params), -30);
    const auto before = agc.bytes();
    EXPECT_EQ(Aurvox_AGC_SetParams(agc.get(), &bad), -23);
    EXPECT_EQ(agc.bytes(), before);
}

TEST(SetParams, ResetsExactlyTheListedFields) {
    Instance agc;
    // Run a little so that every running value moves, then scribble on the
    // fields that must carry on.
    std::vector<int16_t> in(160), out(160);
    for (int f = 0; f < 30; ++f) {
        // Samples lie between -6000 and 5940, for example (37 - 100) * 60 = -3780 at i = 1, f = 0.
        // The term in f shifts the pattern from frame to frame.
        for (int i = 0; i < 160; ++i) in[i] = static_cast<int16_t>(((i * 37 + f * 11) % 200 - 100) * 60);
        ASSERT_EQ(agc.apply16(in.data(), out.data()), 0);
    }
    AGC_State &s = *agc;
    for (int b = 0; b < AGC_BAND_CAPACITY; ++b) {
        // 777 differs from the start values 20, 1024, 2048 and 0, so a word that SetParams writes
        // can be told from one it leaves alone.
        s.asBandAmpSmth[b] = s.asBandNoise[b] = 777;
        if (b < AGC_BAND_TOTAL) s.asBandWeight[b] = 777;
    }
    for (int i = 0; i < AGC_BAND_CAPACITY * 12; ++i) s.asBandMinHist[i] = 777;
    s.iFrameLevel = -1111;
    s.iLevelSmth = -2222;
    s.sSilenceCnt = 33;
    s.sExtCtrlSmth = 44;
    s.iBackGrdGainDb = -55;
    s.iQuietCnt = 66;
    s.iXcorrCoe = 88;
    // A copy taken before the call, whereas s is a reference to the live instance and shows what
    // SetParams did to it.
    const AGC_State carried = s;

    // Going from 108 bands to 76 is the telling direction: bands 76 to 107 were in use before and
    // must still keep their 777.
    const Aurvox_AGC_Params narrow = params_with_rate(0);
    ASSERT_EQ(Aurvox_AGC_SetParams(agc.get(), &narrow), 0);
    EXPECT_EQ(s.sFftLen, 256);
    EXPECT_EQ(s.sSpecLen, 128);
    EXPECT_EQ(s.sFrameLen, 80);
    EXPECT_EQ(s.sHistLen, 80);
    EXPECT_EQ(s.sAnaLen, 160);
    EXPECT_EQ(s.sSubBandNum, 76);
    for (int b = 0; b < AGC_BAND_CAPACITY; ++b) {
        EXPECT_EQ(s.asBandAmpSmth[b], b < 76 ? 20 : 777) << b;
        EXPECT_EQ(s.asBandNoise[b], b < 76 ? 20 : 777) << b;
        if (b < AGC_BAND_TOTAL) {
            EXPECT_EQ(s.asBandWeight[b], b < 76 ? 1024 : 777) << b;
        }
    }
    // The bands in use start again; the rest keep their values, but for the
    // rise hold's words at the very end (words 3 .. 6 from it), which start
    // from 0.
    for (int i = 0; i < AGC_BAND_CAPACITY * 12; ++i) {
        const bool rise_hold_word = i >= AGC_BAND_CAPACITY * 12 - 6 && i <= AGC_BAND_CAPACITY * 12 - 3;
        // 912 is 76 * 12, the history of the bands now in use. Behind the four zeroed words the
        // last two of the array keep 777.
        ASSERT_EQ(s.asBandMinHist[i], i < 912 ? 2048 : (rise_hold_word ? 0 : 777)) << i;
    }
    EXPECT_EQ(s.iTimeGainDb, 512);
    EXPECT_EQ(s.iFreqGainDb, 0);
    EXPECT_EQ(s.iTimeGainLinPrev, 1024);
    EXPECT_EQ(s.iBackGrdLevel, -30720);
    EXPECT_EQ(s.iNoiseLevel, -40960);
    EXPECT_EQ(s.sNoiseScale, 2048);
    EXPECT_EQ(s.sMinSubCnt, 0);
    EXPECT_EQ(s.sMinHistIdx, 0);
    for (int32_t v : s.aiLevelHist) EXPECT_EQ(v, -102400);
    // carried on
    EXPECT_EQ(s.iFrameLevel, carried.iFrameLevel);
    EXPECT_EQ(s.iLevelSmth, carried.iLevelSmth);
    EXPECT_EQ(s.sSilenceCnt, carried.sSilenceCnt);
    EXPECT_EQ(s.sExtCtrlSmth, carried.sExtCtrlSmth);
    EXPECT_EQ(s.iBackGrdGainDb, carried.iBackGrdGainDb);
    EXPECT_EQ(s.iQuietCnt, carried.iQuietCnt);
    EXPECT_EQ(s.iXcorrCoe, carried.iXcorrCoe);
    // From here on the fields were not scribbled on; they hold what the 30 frames left in them.
    // The arrays are compared over their full size, so the change of rate must not clear or
    // shorten them.
    EXPECT_EQ(s.iEnvelope, carried.iEnvelope);
    EXPECT_EQ(s.sFftShift, carried.sFftShift);
    EXPECT_EQ(s.cProcMode, carried.cProcMode);
    EXPECT_EQ(std::memcmp(s.asAnaHist, carried.asAnaHist, sizeof s.asAnaHist), 0);
    EXPECT_EQ(std::memcmp(s.aiOlaTail, carried.aiOlaTail, sizeof s.aiOlaTail), 0);
    EXPECT_EQ(std::memcmp(s.asBandNoiseFloor, carried.asBandNoiseFloor, sizeof s.asBandNoiseFloor), 0);
    EXPECT_EQ(std::memcmp(s.aiHpfYMem, carried.aiHpfYMem, sizeof s.aiHpfYMem), 0);
    EXPECT_EQ(s.uTag, carried.uTag);
}

TEST(Apply, ChecksInOrderAndChangesNothingOnFailure) {
    Instance agc;
    alignas(8) unsigned char raw[AURVOX_AGC_INSTANCE_BYTES] = {};
    // One element more than a frame needs, so the pointers moved on by one byte still have a whole
    // frame behind them. The 32-bit output takes two words per input sample, 320 for a frame of
    // 160.
    alignas(4) int16_t in[161] = {}, out16[161];
    alignas(4) int32_t out32[321];
    auto *odd16 = reinterpret_cast<int16_t *>(reinterpret_cast<unsigned char *>(out16) + 1);
    const int16_t *odd_in = reinterpret_cast<const int16_t *>(reinterpret_cast<const unsigned char *>(in) + 1);
    auto *odd32 = reinterpret_cast<int32_t *>(reinterpret_cast<unsigned char *>(out32) + 1);
    AGC_State *inst = agc.get();
    auto *misaligned = reinterpret_cast<AGC_State *>(reinterpret_cast<unsigned char *>(inst) + 4);
    auto *blank = reinterpret_cast<AGC_State *>(raw);
    struct Case { const char *what; AGC_State *st; const int16_t *in; uint32_t mode; int32_t sel; int16_t *o16; int32_t *o32; int32_t status; };
    // Where a row has two faults, the status names the check that comes first: null input with
    // selector 2 gives -24, not -28. Most other rows spoil one argument, so their status can come
    // from no other check.
    const Case cases[] = {
        {"everything bad", nullptr, nullptr, 9, 7, nullptr, nullptr, -3},
        {"instance 4-aligned", misaligned, in, 1, 0, out16, nullptr, -26},
        {"null input, selector 2", inst, nullptr, 1, 2, out16, out32, -24},
        {"selector 0, null 16-bit out", inst, in, 1, 0, nullptr, out32, -25},
        {"selector 0, odd input", inst, odd_in, 1, 0, out16, nullptr, -27},
        {"selector 0, odd output", inst, in, 1, 0, odd16, nullptr, -27},
        {"selector 2", inst, in, 1, 2, out16, out32, -28},
        {"selector -1", inst, in, 1, -1, out16, out32, -28},
        {"selector 1, null 32-bit out", inst, in, 1, 1, out16, nullptr, -25},
        {"selector 1, odd 32-bit out", inst, in, 1, 1, nullptr, odd32, -27},
        {"mode 5", inst, in, 5, 0, out16, nullptr, -29},
        {"mode -1", inst, in, static_cast<uint32_t>(-1), 0, out16, nullptr, -29},
        {"not initialised", blank, in, 1, 0, out16, nullptr, -30},
    };
    // One snapshot serves all the rows, since no failing call may change the instance and each row
    // therefore starts from the same state.
    const auto before = agc.bytes();
    for (const Case &c : cases) {
        EXPECT_EQ(Aurvox_AGC_Apply(c.st, c.in, nullptr, nullptr, 0, c.mode, 32767, 0, c.sel, c.o16, c.o32), c.status)
            << c.what;
        ASSERT_EQ(agc.bytes(), before) << c.what;
    }
    // Accepted: selector 1 ignores the 16-bit pointer, selector 0 the 32-bit one
    // (here even odd); mode 0 is stored as 1.
    EXPECT_EQ(Aurvox_AGC_Apply(inst, in, nullptr, nullptr, 0, 0, 32767, 0, 1, odd16, out32), 0);
    // The stored mode tells which call ran last: requests 0, 3 and 4 leave 1, 3 and 4. Mode 4 is
    // the highest accepted, as 5 is refused above.
    EXPECT_EQ(agc->cProcMode, 1);
    EXPECT_EQ(Aurvox_AGC_Apply(inst, in, nullptr, nullptr, 0, 3, 32767, 0, 0, out16, odd32), 0);
    EXPECT_EQ(agc->cProcMode, 3);
    EXPECT_EQ(Aurvox_AGC_Apply(inst, in, nullptr, nullptr, 0, 4, 32767, 0, 0, out16, nullptr), 0);
    EXPECT_EQ(agc->cProcMode, 4);
}

// 32-bit output needs only 2-byte alignment: at 2 mod 4 the words land at
// the given address, equal to those written to an aligned buffer.
TEST(Apply, ThirtyTwoBitOutputAtTwoModFour) {
    for (int8_t rate : {int8_t{0}, int8_t{1}}) {
        // The cast makes the trace print a number; an int8_t would be streamed as a character.
        SCOPED_TRACE(int(rate));
        // Two instances, because a call advances the running state: one instance fed the same
        // frame twice would not have to give the same output.
        Instance a(params_with_rate(rate)), b(params_with_rate(rate));
        const Pcm in = rate ? speech16k() : speech8k("hts1a");
        const size_t n = rate ? 160 : 80;
        alignas(4) int32_t aligned[320];
        // 2 bytes in front, up to 1280 of output and 6 behind. The array is 4-aligned, so bytes +
        // 2 is exactly 2 mod 4.
        alignas(4) unsigned char bytes[4 * 320 + 8];
        auto *at2 = reinterpret_cast<int32_t *>(bytes + 2);
        // The clip must hold at least 40 frames: 6400 samples at the wide rate, 3200 at the narrow
        // one.
        for (size_t f = 0; f < 40; ++f) {
            std::memset(bytes, 0x5a, sizeof bytes);
            ASSERT_EQ(a.apply32(in.data() + f * n, aligned), 0);
            ASSERT_EQ(b.apply32(in.data() + f * n, at2), 0);
            // Compared as bytes, since reading int32_t values through at2 would itself be a
            // misaligned access.
            ASSERT_EQ(std::memcmp(bytes + 2, aligned, 2 * n * sizeof(int32_t)), 0) << "frame " << f;
            EXPECT_EQ(bytes[0], 0x5a);
            EXPECT_EQ(bytes[1], 0x5a);
            // The first byte behind the frame: 2n words of 4 bytes after the 2 in front, so index
            // 1282 for n = 160 and 642 for n = 80.
            EXPECT_EQ(bytes[2 + 8 * n], 0x5a) << "nothing written past the frame";
        }
    }
}

}  // namespace
