// The rise hold (cRiseHold > 0, off by default): its parameter rule, its
// start values, the gains held on frames far under the talker, the time
// gain kept across a sharp transient, the talker in steady noise, and the
// frequency path held still on a sustained sound. With it off nothing of it
// runs (the golden digests hold that for the output; here its fields stay
// zero).

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "aurvox_agc_dsp.h"
#include "dsp/rise_hold.h"
#include "support/fixture.h"
#include "support/signals.h"

using namespace aurvox::test;
using aurvox::RiseHoldWord;
using aurvox::rise_hold_word;

namespace {

// The rise hold's words at the end of the minimum history.
constexpr RiseHoldWord kAllWords[] = {RiseHoldWord::kSustainCount, RiseHoldWord::kSustained,
                                      RiseHoldWord::kNoiseEnv,     RiseHoldWord::kVoiceHold,
                                      RiseHoldWord::kNoiseSpread,  RiseHoldWord::kSteerCredit};
static_assert(std::size(kAllWords) == aurvox::kRiseHoldWords);

bool words_zero(const AGC_State *st) {
    for (const RiseHoldWord k : kAllWords) {
        if (rise_hold_word(st, k) != 0) return false;
    }
    return true;
}

Aurvox_AGC_Params with_hold(int8_t margin_db) {
    Aurvox_AGC_Params p = g_stAurvox_AGC_Params;
    p.cRiseHold = margin_db;
    return p;
}

TEST(RiseHold, CheckRuleIsTriedLast) {
    struct Case {
        int8_t rise_hold;
        int8_t rate;
        int16_t smoothing;
        int32_t status;
    };
    const Case cases[] = {
        {0, 1, 0, 0},      {30, 1, 0, 0},     {1, 0, 0, 0},     {31, 1, 0, -32},
        {-1, 1, 0, -32},   {127, 1, 0, -32},  {31, 5, 0, -7},   {31, 1, 2000, -23},
    };
    for (const Case &c : cases) {
        Aurvox_AGC_Params p = g_stAurvox_AGC_Params;
        p.cRiseHold = c.rise_hold;
        p.cSampleRate = c.rate;
        p.sLevelSmthWeight = c.smoothing;
        EXPECT_EQ(Aurvox_AGC_Check(&p), c.status) << int(c.rise_hold) << " " << int(c.rate) << " " << c.smoothing;
    }
    EXPECT_EQ(g_stAurvox_AGC_Params.cRiseHold, 0);
    EXPECT_EQ(offsetof(Aurvox_AGC_Params, cRiseHold), 11u) << "in the byte alignment used to leave free";
    EXPECT_EQ(sizeof(Aurvox_AGC_Params), 28u);
}

TEST(RiseHold, ReadBackAndRestartedBySetParams) {
    Instance agc(with_hold(12));
    Aurvox_AGC_Params got{};
    ASSERT_EQ(Aurvox_AGC_GetParams(agc.get(), &got), 0);
    EXPECT_EQ(got.cRiseHold, 12);
    agc->cRiseHoldCnt = 7;
    agc->cWeakVoiceCnt = 9;
    agc->sTalkerLevel = -5000;
    agc->sHeldGainDb = 3000;
    for (const RiseHoldWord k : kAllWords) rise_hold_word(agc.get(), k) = -1234;
    ASSERT_EQ(Aurvox_AGC_SetParams(agc.get(), &got), 0);
    EXPECT_EQ(agc->cRiseHoldCnt, 0);
    EXPECT_EQ(agc->cWeakVoiceCnt, 0);
    EXPECT_EQ(agc->sTalkerLevel, 0);
    EXPECT_EQ(agc->sHeldGainDb, 0);
    for (const RiseHoldWord k : kAllWords) EXPECT_EQ(rise_hold_word(agc.get(), k), 0) << int(k);
    // A bad value is refused and changes nothing.
    const auto before = agc.bytes();
    got.cRiseHold = 31;
    EXPECT_EQ(Aurvox_AGC_SetParams(agc.get(), &got), AURVOX_AGC_ERR_RISE_HOLD);
    EXPECT_EQ(agc.bytes(), before);
}

// A voiced frame 10 dB under the target with every raise condition met
// (envelope -12 dBFS): the time gain rises by 6 steps and the frequency gain
// by its up step, unless the talker's level lies more than the margin above,
// or more than 3 dB above with a frame SNR under 20 dB (chatter in the pauses
// lies close over its noise floor, a talker alone does not; 10 dB is enough
// for the time gain's own rule, over 6 dB), or a transient hold runs.
TEST(RiseHold, FramesFarUnderTheTalkerDoNotRaiseTheGains) {
    struct Case {
        const char *what;
        int8_t margin;
        int16_t talker_q8;
        int32_t snr_q11;
        uint8_t hold;
        bool raised;
    };
    constexpr int32_t k20 = 20 * 2048, k10 = 10 * 2048;
    const Case cases[] = {
        {"off: the field is not looked at", 0, -512, k20, 0, true},
        {"off, SNR 10 dB", 0, -512, k10, 0, true},
        {"the talker's level not set yet", 6, 0, k20, 0, true},
        {"-12 dBFS lies 10 dB under a talker at -2", 6, -512, k20, 0, false},
        {"... within 12 dB", 12, -512, k20, 0, true},
        {"exactly 10 dB under is not more than the margin", 10, -512, k20, 0, true},
        {"just more", 10, -511, k20, 0, false},
        {"10 dB under, SNR 10 dB", 30, -512, k10, 0, false},
        {"10 dB under, SNR just under 20 dB", 30, -512, k20 - 1, 0, false},
        {"10 dB under, SNR 20 dB", 30, -512, k20, 0, true},
        {"3 dB under, SNR 10 dB", 30, -9 * 256, k10, 0, true},
        {"3 dB and 1/256 under, SNR 10 dB", 30, -9 * 256 + 1, k10, 0, false},
        {"at the talker, a hold running", 30, -12 * 256, k20, 50, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Instance agc(with_hold(c.margin));
        AGC_State &s = *agc;
        voiced_under_target(s);
        s.iFrameSnr = c.snr_q11;
        s.sTalkerLevel = c.talker_q8;
        s.cRiseHoldCnt = c.hold;
        s.iTimeGainDb = 0;
        s.iFreqGainDb = 0;
        AGC_FreqGainCalc(agc.get());
        AGC_TimeGainCalc(agc.get());
        EXPECT_EQ(s.iFreqGainDb, c.raised ? 1024 : 0);
        EXPECT_EQ(s.iTimeGainDb, c.raised ? 6 * s.iGainStep : 0);
    }
}

// A frame that may rise and lies more than 7 dB under the target with the
// frequency gain (h = -2 - 6 + 0 = -8 dB, so under -15 dBFS) rises 30 steps
// more with the rise hold on: 36 in all, against 6 without it.
TEST(RiseHold, FramesFarUnderTheTargetRiseFaster) {
    struct Case {
        int8_t margin;
        int32_t level_q10;
        int32_t steps;
    };
    const Case cases[] = {
        {0, -20 * 1024, 6},
        {30, -20 * 1024, 36},
        {30, -15 * 1024, 6},
        {30, -15 * 1024 - 1, 36},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.margin) << " " << c.level_q10);
        Instance agc(with_hold(c.margin));
        AGC_State &s = *agc;
        voiced_under_target(s);
        s.iFrameLevel = s.iEnvelope = c.level_q10;
        s.sTalkerLevel = static_cast<int16_t>(c.level_q10 >> 2);  // the talker's own level
        s.iTimeGainDb = 0;
        s.iFreqGainDb = 0;
        AGC_TimeGainCalc(agc.get());
        EXPECT_EQ(s.iTimeGainDb, c.steps * s.iGainStep);
    }
}

// A hold ends early when the talker is back: a voiced frame, 100 ms or more
// into the hold, whose envelope rises to within 10 dB of the talker's level
// and not more than 6 dB above it. A decaying tail (no rise), a frame further
// under, an unvoiced or a loud one, or one in the first 100 ms only counts
// the hold down, and while it runs the talker's level does not follow voice.
TEST(RiseHold, TalkerBackEndsTheHold) {
    struct Case {
        const char *what;
        uint8_t vad;
        int32_t env_db, delta_db;
        uint8_t hold_before, hold_after;
        int16_t talker_after_q8;
    };
    constexpr int16_t kTalker = -30 * 256, kDecayed = kTalker - 8;
    const Case cases[] = {
        {"talker back", 1, -35, 3, 80, 0, kDecayed},
        {"exactly 10 dB under", 1, -40, 3, 80, 0, kDecayed},
        {"more than 10 dB under", 1, -41, 3, 80, 79, kDecayed},
        {"a falling tail", 1, -35, 0, 80, 79, kDecayed},
        {"unvoiced", 0, -35, 3, 80, 79, kDecayed},
        {"in the first 100 ms", 1, -35, 3, 91, 90, kDecayed},
        {"100 ms into the hold", 1, -35, 3, 90, 0, kDecayed},
        {"back above the talker's level", 1, -27, 3, 80, 0, -27 * 256},
        {"more than 6 dB above it", 1, -23, 3, 80, 79, kDecayed},
        {"above the talker's level, falling", 1, -27, -1, 80, 79, kDecayed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Instance agc(with_hold(30));
        AGC_State &s = *agc;
        s.cProcMode = 1;
        s.sTalkerLevel = kTalker;
        s.cRiseHoldCnt = c.hold_before;
        s.sHeldGainDb = 20 * 256;
        s.iTimeGainDb = 20 * 1024;
        s.cFrameVad = c.vad;
        s.iEnvelope = c.env_db * 1024;
        s.iEnvelopeDelta = c.delta_db * 1024;
        s.iFrameLevel = s.iEnvelope + s.iTimeGainDb;
        s.iFrameSnr = 30 * 2048;
        s.iXcorrCoe = 30000;
        AGC_GainCalc(agc.get());
        EXPECT_EQ(s.cRiseHoldCnt, c.hold_after);
        EXPECT_EQ(s.sTalkerLevel, c.talker_after_q8);
    }
}

// A step of more than 20 dB out of a frame far under the talker to more than
// 6 dB above it starts the hold: the gain from before the step is kept, the
// frequency path is not lowered for it, and as soon as the frames are quiet
// again the time gain is back where it was.
TEST(RiseHold, SharpTransientKeepsTheGainFromBeforeIt) {
    struct Case {
        const char *what;
        int32_t prev_db, env_db;
        bool held;
    };
    const Case cases[] = {
        {"slam out of a pause", -45, -3, true},
        {"out of a frame near the talker", -32, -3, false},
        {"a step to about the talker's level", -60, -26, false},
        {"a rise of 20 dB exactly", -43, -23, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Instance agc(with_hold(10));
        AGC_State &s = *agc;
        s.cProcMode = 1;
        s.sTalkerLevel = -30 * 256;
        s.iTimeGainDb = 20 * 1024;
        s.iFreqGainDb = 3 * 1024;
        s.cFrameVad = 1;
        s.iEnvelope = c.env_db * 1024;
        s.iEnvelopeDelta = (c.env_db - c.prev_db) * 1024;
        s.iFrameLevel = s.iEnvelope + s.iTimeGainDb;
        s.iFrameSnr = 20 * 2048;
        s.iXcorrCoe = 30000;
        AGC_GainCalc(agc.get());
        EXPECT_EQ(s.cRiseHoldCnt, c.held ? 100 : 0);
        EXPECT_LT(s.iTimeGainDb, 20 * 1024) << "the loud frame is still brought under -1 dBFS";
        if (!c.held) continue;
        EXPECT_EQ(s.sHeldGainDb, 20 * 256);
        EXPECT_EQ(s.iFreqGainDb, 3 * 1024) << "not lowered for the transient";
        // Back to a quiet frame, still voiced by the hangover, whose frame
        // level still holds the transient's peak: neither gain is lowered
        // for it, and the kept time gain returns at once.
        s.cFrameVad = 1;
        s.iEnvelope = -45 * 1024;
        s.iEnvelopeDelta = (-45 - c.env_db) * 1024;
        s.iFrameLevel = 7 * 1024;
        AGC_GainCalc(agc.get());
        EXPECT_EQ(s.cRiseHoldCnt, 99);
        EXPECT_EQ(s.iTimeGainDb, 20 * 1024);
        EXPECT_EQ(s.iFreqGainDb, 3 * 1024);
    }
}

TEST(RiseHold, TalkerLevelFollowsVoiceUpAndFallsSlowly) {
    Instance agc(with_hold(10));
    AGC_State &s = *agc;
    s.cProcMode = 1;
    s.cFrameVad = 1;
    s.iEnvelope = -20 * 1024 - 3;  // floored to Q8
    s.iFrameLevel = s.iEnvelope;
    AGC_GainCalc(agc.get());
    EXPECT_EQ(s.sTalkerLevel, -20 * 256 - 1);
    s.cFrameVad = 0;
    AGC_GainCalc(agc.get());
    EXPECT_EQ(s.sTalkerLevel, -20 * 256 - 1 - 8) << "8/256 dB a frame";
    s.sTalkerLevel = -25600 + 3;
    AGC_GainCalc(agc.get());
    EXPECT_EQ(s.sTalkerLevel, -25600) << "floor at -100 dB";
    s.cFrameVad = 1;
    s.iEnvelope = 0;  // full scale: stored as -1/256 dB, 0 means unset
    AGC_GainCalc(agc.get());
    EXPECT_EQ(s.sTalkerLevel, -1);
}

// Voice that stays more than the margin under the talker for 150 voiced
// frames in a row is a quieter talker: the level then falls 0.5 dB a frame.
// A voiced frame near the talker's level starts the count again; unvoiced
// frames leave it.
TEST(RiseHold, TalkerLevelMeetsAQuieterTalker) {
    Instance agc(with_hold(10));
    AGC_State &s = *agc;
    s.cProcMode = 1;
    s.sTalkerLevel = -20 * 256;
    s.iEnvelope = -40 * 1024;
    s.iFrameLevel = s.iEnvelope;
    const auto frame = [&](uint8_t vad) {
        s.cFrameVad = vad;
        AGC_GainCalc(agc.get());
    };
    for (int i = 0; i < 149; ++i) frame(1);
    EXPECT_EQ(s.cWeakVoiceCnt, 149);
    EXPECT_EQ(s.sTalkerLevel, -20 * 256 - 149 * 8);
    frame(0);  // unvoiced: the count stays
    EXPECT_EQ(s.cWeakVoiceCnt, 149);
    frame(1);
    EXPECT_EQ(s.cWeakVoiceCnt, 150);
    EXPECT_EQ(s.sTalkerLevel, -20 * 256 - 150 * 8 - 128) << "the 150th weak voiced frame falls fast";
    s.iEnvelope = s.sTalkerLevel * 4 + 1024;  // a voiced frame near the talker again
    frame(1);
    EXPECT_EQ(s.cWeakVoiceCnt, 0);
    for (int i = 0; i < 300; ++i) frame(1);
    EXPECT_EQ(s.cWeakVoiceCnt, 0) << "the talker itself never counts";
}

// On real speech with loud bursts in it: off, the hold's fields never move;
// on, the talker's level is tracked.
TEST(RiseHold, OffNeverTouchesItsFields) {
    Pcm in = scaled(speech16k(), 8000);
    const Pcm burst = noise(1600, 30000, 7);
    for (size_t at = 16000; at + burst.size() < in.size(); at += 32000) {
        for (size_t i = 0; i < burst.size(); ++i) in[at + i] = burst[i];
    }
    for (int8_t margin : {int8_t{0}, int8_t{30}}) {
        Instance agc(with_hold(margin));
        int16_t out[160];
        bool moved = false;
        for (size_t f = 0; f + 160 <= in.size(); f += 160) {
            ASSERT_EQ(agc.apply16(&in[f], out), 0);
            const bool zero = agc->cRiseHoldCnt == 0 && agc->cWeakVoiceCnt == 0 && agc->sTalkerLevel == 0 &&
                              agc->sHeldGainDb == 0 && words_zero(agc.get());
            if (margin == 0) {
                ASSERT_TRUE(zero) << "frame " << f / 160;
            }
            moved = moved || !zero;
        }
        EXPECT_EQ(moved, margin != 0);
    }
}

// The sustained-sound count, one frame at a time (talker at -20 dBFS, count
// at 100): a voiced frame near the talker whose envelope moves by less than
// 2 dB counts up, one that moves by 2 dB or more counts 2 down, a frame
// without voice 1 down, and a dip more than 15 dB under the talker's level
// (taken after this frame's 8/256 dB fall) or no talker level yet 10 down;
// the count stays within 0 .. 400.
TEST(RiseHold, SustainedSoundCount) {
    constexpr int32_t kTalker = -20 * 256;
    constexpr int32_t kDipEdge = kTalker - 8 - 3840;  // Q8; an envelope under it is a dip
    struct Case {
        const char *what;
        uint8_t vad;
        int32_t env_q8;
        int32_t delta_q10;
        int16_t talker_q8;
        int16_t count;
        int16_t want;
    };
    const Case cases[] = {
        {"steady voice", 1, kTalker - 5 * 256, 0, kTalker, 100, 101},
        {"moves by just under 2 dB", 1, kTalker - 5 * 256, 2047, kTalker, 100, 101},
        {"rises by 2 dB", 1, kTalker - 5 * 256, 2048, kTalker, 100, 98},
        {"falls by 2 dB", 1, kTalker - 5 * 256, -2048, kTalker, 100, 98},
        {"no voice", 0, kTalker - 5 * 256, 0, kTalker, 100, 99},
        {"at the dip's edge", 1, kDipEdge, 0, kTalker, 100, 101},
        {"a dip", 1, kDipEdge - 1, 0, kTalker, 100, 90},
        {"a dip without voice", 0, kDipEdge - 1, 0, kTalker, 100, 90},
        {"no talker level yet", 0, kTalker, 0, 0, 100, 90},
        {"full", 1, kTalker - 5 * 256, 0, kTalker, 400, 400},
        {"empty", 1, kDipEdge - 1, 0, kTalker, 5, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Instance agc(with_hold(30));
        AGC_State &s = *agc;
        s.cProcMode = 1;
        s.cFrameVad = c.vad;
        s.iEnvelope = c.env_q8 * 4;
        s.iFrameLevel = s.iEnvelope;
        s.iEnvelopeDelta = c.delta_q10;
        s.sTalkerLevel = c.talker_q8;
        rise_hold_word(&s, RiseHoldWord::kSustainCount) = c.count;
        AGC_GainCalc(agc.get());
        EXPECT_EQ(rise_hold_word(&s, RiseHoldWord::kSustainCount), c.want);
    }
}

// The decision turns on when the count reaches 150 and off only when it
// falls under 50.
TEST(RiseHold, SustainedSoundDecisionHasHysteresis) {
    Instance agc(with_hold(30));
    AGC_State &s = *agc;
    s.cProcMode = 1;
    s.sTalkerLevel = -20 * 256;
    const auto frame = [&](uint8_t vad) {
        s.cFrameVad = vad;
        s.iEnvelope = s.sTalkerLevel * 4 - 5 * 1024;
        s.iFrameLevel = s.iEnvelope;
        s.iEnvelopeDelta = 0;
        AGC_GainCalc(agc.get());
        return rise_hold_word(&s, RiseHoldWord::kSustained);
    };
    for (int i = 0; i < 149; ++i) ASSERT_EQ(frame(1), 0) << i;
    EXPECT_EQ(frame(1), 1) << "the 150th frame";
    for (int i = 0; i < 100; ++i) ASSERT_EQ(frame(0), 1) << "down to 50: " << i;
    EXPECT_EQ(rise_hold_word(&s, RiseHoldWord::kSustainCount), 50);
    EXPECT_EQ(frame(0), 0) << "under 50";
    EXPECT_EQ(frame(1), 0) << "on again only at 150";
}

// On a sustained sound the frequency path goes to 0 dB by its own steps
// (down 3 dB, up 1 dB a frame) whatever the frame, and is never counted as
// lowered; the band factors then carry no noise weight, exactly as with the
// weighting switched off.
TEST(RiseHold, SustainedSoundHoldsTheFrequencyPathAndDropsTheWeights) {
    struct Case {
        int32_t from, want;
    };
    for (const Case &c : {Case{5000, 1928}, Case{2000, 0}, Case{-2000, -976}, Case{-1000, 0}}) {
        Instance agc(with_hold(30));
        AGC_State &s = *agc;
        voiced_under_target(s);
        s.iFrameLevel = s.iEnvelope = 0;  // far over the target: would be lowered
        s.iFreqGainDb = c.from;
        rise_hold_word(&s, RiseHoldWord::kSustained) = 1;
        AGC_FreqGainCalc(agc.get());
        EXPECT_EQ(s.iFreqGainDb, c.want) << c.from;
        EXPECT_EQ(s.cFreqGainDown, 0) << c.from;
    }

    const auto spectrum_after = [](bool sustained, int16_t weighting) {
        Instance agc(with_hold(30));
        AGC_State &s = *agc;
        s.cProcMode = 1;
        s.sBandWeightOn = weighting;
        s.iFreqGainDb = 3072;
        for (int b = 0; b < AGC_BAND_TOTAL; ++b) {
            s.asBandNoiseRatio[b] = static_cast<int16_t>((b * 97) % 1025);
            s.asBandWeight[b] = static_cast<int16_t>(300 + (b * 53) % 700);
        }
        rise_hold_word(&s, RiseHoldWord::kSustained) = sustained ? 1 : 0;
        std::vector<int32_t> spec(AGC_MAX_FFT_LEN + 2);
        for (size_t i = 0; i < spec.size(); ++i) spec[i] = static_cast<int32_t>((i * 7919) % 200000) - 100000;
        AGC_FreqGainControl(agc.get(), spec.data());
        return spec;
    };
    EXPECT_EQ(spectrum_after(true, 1), spectrum_after(false, 0));
    EXPECT_NE(spectrum_after(false, 1), spectrum_after(false, 0));
}

// Through the whole engine: music-like notes over a held chord are taken for
// a sustained sound within 5 s (1.5 s of it steady; the frames the voice
// decision misses count down) and stay so, with the frequency path at 0 dB;
// speech, which dips between its words, never is.
TEST(RiseHold, NotesAreSustainedAndSpeechIsNot) {
    struct Case {
        const char *what;
        int8_t rate;
        Pcm in;
        bool sustained;
    };
    const Case cases[] = {
        {"notes, 16 kHz", 1, notes(16000 * 8, 16000), true},
        {"notes, 8 kHz", 0, notes(8000 * 8, 8000), true},
        {"speech, 16 kHz", 1, scaled(speech16k(), 16000), false},
        {"speech, 8 kHz", 0, speech8k("hts1a"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Aurvox_AGC_Params p = with_hold(30);
        p.cSampleRate = c.rate;
        Instance agc(p);
        const size_t n = c.rate == 1 ? 160 : 80;
        std::vector<int16_t> out(n);
        int first = -1, frames_on = 0, frames = 0;
        for (size_t f = 0; f + n <= c.in.size(); f += n, ++frames) {
            ASSERT_EQ(agc.apply16(&c.in[f], out.data()), 0);
            if (rise_hold_word(agc.get(), RiseHoldWord::kSustained) != 0) {
                if (first < 0) first = frames;
                ++frames_on;
            }
        }
        if (c.sustained) {
            EXPECT_GE(first, 150);
            EXPECT_LE(first, 500);
            EXPECT_EQ(frames_on, frames - first) << "held to the end";
            EXPECT_EQ(agc->iFreqGainDb, 0);
        } else {
            EXPECT_EQ(frames_on, 0);
        }
    }
}

// The talker in steady noise close under it: the noise floor of the
// envelope 18 dB under the talker's held level (-24 dBFS), the envelope's
// spread over the floor away from the talker 3 dB. An unvoiced frame 6 dB
// under the talker (12 dB over the floor), well under the target: the time
// gain rises 6 steps, unless the noise is not steady (babble strays from
// its floor) or not close under the talker, the frame lies near the floor
// (the pause noise) or far under the talker, a transient hold runs, or the
// sound has been sustained (music) for a while. The default rule for an
// unvoiced frame leaves the gain.
TEST(RiseHold, TalkerInSteadyNoiseRises) {
    struct Case {
        const char *what;
        int8_t margin;
        int16_t floor_q8, spread_q8;
        int32_t env_db;
        uint8_t hold;
        bool raised;
        int16_t sustain_count = 0;
    };
    constexpr int16_t kFloor = -42 * 256, kSpread = 3 * 256;
    const Case cases[] = {
        {"the talker in noise", 30, kFloor, kSpread, -30, 0, true},
        {"rise hold off", 0, kFloor, kSpread, -30, 0, false},
        {"babble: the envelope strays 4.5 dB from the floor", 30, kFloor, 1152, -30, 0, false},
        {"just under 4.5 dB", 30, kFloor, 1151, -30, 0, true},
        {"the floor 24 dB under the talker", 30, -48 * 256, kSpread, -30, 0, true},
        {"and 1/256 dB more", 30, -48 * 256 - 1, kSpread, -30, 0, false},
        {"6 dB over the floor", 30, -36 * 256, kSpread, -30, 0, true},
        {"less: the pause noise", 30, -36 * 256 + 1, kSpread, -30, 0, false},
        {"12 dB under the talker", 30, -48 * 256, kSpread, -36, 0, true},
        {"more than 12 dB under it", 30, -48 * 256, kSpread, -37, 0, false},
        {"a transient hold running", 30, kFloor, kSpread, -30, 50, false},
        {"a sound sustained for a while", 30, kFloor, kSpread, -30, 0, false, 75},
        {"not quite", 30, kFloor, kSpread, -30, 0, true, 74},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Instance agc(with_hold(c.margin));
        AGC_State &s = *agc;
        voiced_under_target(s);
        s.cFrameVad = 0;
        s.iFrameSnr = 3 * 2048;
        s.iEnvelope = s.iFrameLevel = c.env_db * 1024;
        s.sTalkerLevel = -24 * 256;
        s.cRiseHoldCnt = c.hold;
        rise_hold_word(agc.get(), RiseHoldWord::kVoiceHold) = -24 * 256;
        rise_hold_word(agc.get(), RiseHoldWord::kNoiseEnv) = c.floor_q8;
        rise_hold_word(agc.get(), RiseHoldWord::kNoiseSpread) = c.spread_q8;
        rise_hold_word(agc.get(), RiseHoldWord::kSustainCount) = c.sustain_count;
        s.iTimeGainDb = 0;
        s.iFreqGainDb = 0;
        AGC_TimeGainCalc(agc.get());
        EXPECT_EQ(s.iTimeGainDb, c.raised ? 6 * s.iGainStep : 0);
    }
}

// On the talker's frames in steady noise close under it, the gains steer the
// level after the band weights: the frame level less the power the previous
// frame's weights took off the band amplitudes (counted over each band's
// bins), at most 10 dB. Equal amplitudes with every weight at one half take
// off 6.02 dB; the weights of the upper half of the bins at one half (the
// 76 bands at 8 kHz: 64 bins of 128 in bands 56 .. 75) 10 log10(128 / 80),
// 2.04 dB.
TEST(RiseHold, SteadyNoiseSteersTheLevelAfterTheWeights) {
    struct Case {
        const char *what;
        int8_t margin;
        int8_t rate;
        int16_t weight_lo, weight_hi;
        int16_t spread_q8;
        double credit_db;
    };
    const Case cases[] = {
        {"every weight 1", 30, 1, 1024, 1024, 768, 0.0},
        {"every weight 1/2", 30, 1, 512, 512, 768, 6.02},
        {"the upper half of the bins at 1/2", 30, 0, 1024, 512, 768, 2.04},
        {"every weight 0.1: at most 10 dB", 30, 1, 103, 103, 768, 10.0},
        {"not steady noise", 30, 1, 512, 512, 2000, 0.0},
        {"rise hold off", 0, 1, 512, 512, 768, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Aurvox_AGC_Params p = with_hold(c.margin);
        p.cSampleRate = c.rate;
        Instance agc(p);
        AGC_State &s = *agc;
        voiced_under_target(s);
        s.cFrameVad = 0;
        s.iEnvelope = -36 * 1024;
        s.iFrameLevel = -6 * 1024;  // over the -2 dBFS target less 6 dB of frequency-path room
        s.iFrameSnr = 3 * 2048;
        s.sTalkerLevel = -30 * 256;
        rise_hold_word(agc.get(), RiseHoldWord::kVoiceHold) = -30 * 256;
        rise_hold_word(agc.get(), RiseHoldWord::kNoiseEnv) = -48 * 256;
        rise_hold_word(agc.get(), RiseHoldWord::kNoiseSpread) = c.spread_q8;
        const int32_t bands = s.sSubBandNum;
        for (int32_t b = 0; b < bands; ++b) {
            s.asBandAmpSmth[b] = 3000;
            // 8 kHz: bins 64 .. 127 are bands 56 .. 75 (two bins a band up to 63, then four)
            s.asBandWeight[b] = b < (c.rate == 0 ? 56 : bands) ? c.weight_lo : c.weight_hi;
        }
        s.iTimeGainDb = 0;
        s.iFreqGainDb = 0;
        AGC_GainCalc(agc.get());
        const int32_t credit = c.margin > 0 ? rise_hold_word(agc.get(), RiseHoldWord::kSteerCredit) : 0;
        EXPECT_NEAR(credit / 1024.0, c.credit_db, 0.01);
        // The frame lies 2 dB over the target less the room; with more than
        // 2 dB taken off by the weights, the steered level lies under it and
        // the talker's frame rises.
        EXPECT_EQ(s.iTimeGainDb > 0, credit > 2048) << s.iTimeGainDb;
    }
}

// A talker in steady noise 5 dB under its active level (white noise tilted
// towards the low frequencies as speech is, by a one-pole low-pass) comes out
// within 3.5 dB of the same talker without the noise (frames of the talker
// within 6 dB of its active level, output over input power: 3.2 dB under it,
// 10.7 dB without the rule; the noisy-room scene with speech-shaped noise
// comes within 3). With the noise 10 dB under the talker, 3 s of the noise
// alone after the talker is still held more than 5 dB under the talker (6.9
// dB, 13.1 without the rule): the pause noise is not raised with it. (The settings of the noisy preset:
// a -8 dBFS target, 30 dB of gain, the frequency path at 3 dB, the 300 Hz
// high-pass.)
TEST(RiseHold, TalkerInSteadyNoiseKeepsItsLevel) {
    Aurvox_AGC_Params p = with_hold(30);
    p.cLevelCeil = -8;
    p.cVadLevelThr = -50;
    p.cMaxGain = 30;
    p.cFreqGainSel = 1;
    p.cHpfMode = 4;
    p.sFreqGainDownStep = 512;
    constexpr size_t kFrame = 160;
    const Pcm speech = speech16k();
    const double level = active_level_dbfs(speech, kFrame);
    const Pcm talker = scaled(speech, static_cast<int32_t>(32768 * std::pow(10.0, (-28 - level) / 20)));
    const Pcm clean = concat({talker, silence(4 * 16000)});
    std::vector<double> hum(clean.size());
    {
        const Pcm white = noise(clean.size(), 10000, 11);
        double y = 0, e = 0;
        for (size_t i = 0; i < hum.size(); ++i) {
            y = 0.9 * y + white[i];
            hum[i] = y;
            e += y * y;
        }
        for (double &v : hum) v /= std::sqrt(e / double(hum.size()));  // unit RMS
    }
    const auto with_noise = [&](double snr_db) {
        const double rms = 32768 * std::pow(10.0, (-28 - snr_db) / 20);
        Pcm x(clean.size());
        for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<int16_t>(std::lround(clean[i] + rms * hum[i]));
        return x;
    };
    const auto run = [&](const Pcm &in) {
        Instance agc(p);
        Pcm out(in.size());
        for (size_t f = 0; f + kFrame <= in.size(); f += kFrame) EXPECT_EQ(agc.apply16(&in[f], &out[f]), 0);
        return out;
    };
    // Output over input power over the frames picked (the output lags the
    // input by one frame).
    const auto gain_db = [&](const Pcm &in, auto pick) {
        const Pcm out = run(in);
        double ei = 0, eo = 0;
        for (size_t f = 0; (f + 2) * kFrame <= in.size(); ++f) {
            if (!pick(f)) continue;
            for (size_t i = f * kFrame; i < (f + 1) * kFrame; ++i) {
                ei += double(in[i]) * in[i];
                eo += double(out[i + kFrame]) * out[i + kFrame];
            }
        }
        return 10 * std::log10(eo / ei);
    };
    const auto speech_frame = [&](size_t f) {
        return f * kFrame < talker.size() && rms_dbfs(talker, f * kFrame, (f + 1) * kFrame) >= -28 - 6;
    };
    const auto late_pause = [&](size_t f) { return f * kFrame >= talker.size() + 16000; };
    EXPECT_NEAR(gain_db(with_noise(5), speech_frame), gain_db(clean, speech_frame), 3.5);
    const Pcm noisy10 = with_noise(10);
    EXPECT_LT(gain_db(noisy10, late_pause), gain_db(noisy10, speech_frame) - 5.0);
}

}  // namespace
