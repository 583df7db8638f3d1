// Gain calculation: the frequency-path gain, the time-domain gain and the
// background gain, all dB in Q10. Gains rise only on frames judged clean
// speech, fall fast when the output would exceed the target, and stay within
// the configured limits. Level and gain sums are plain 32-bit (they stay far
// inside the range).

#include "aurvox_agc_dsp.h"
#include "dsp/rise_hold.h"
#include "dsp/stages_internal.h"
#include "math/fixed_point.h"
#include "math/kernels_internal.h"

using namespace aurvox;

namespace {

constexpr int32_t db_q10(int8_t db) { return shl_sat(db, 10); }

// The rise hold (cRiseHold > 0; off by default, and then none of this runs
// and its fields stay zero). Two things a speech AGC gets wrong in a noisy
// room are held back:
// - voices in the background (babble) pass the voice decision in the
//   talker's pauses, and the gains climb there; so a gain may rise only on a
//   frame whose envelope lies within cRiseHold dB of the talker's recent
//   envelope peak (sTalkerLevel, dBFS Q8: follows voiced frames up at once
//   and falls kTalkerDecayQ8 per frame, kQuieterDecayQ8 once voice has
//   stayed under the margin for kQuieterTalkerFrames voiced frames), and,
//   more than kNearTalkerQ8 under that peak, only on a frame whose SNR is at
//   least kCleanSnrQ11: a talker alone stands well clear of the noise floor
//   even when quiet or far away, chatter in the pauses does not (the
//   minimum-statistics floor sits just under it, about 5 dB);
// - a click or a slam in a pause drives the time gain down to keep it under
//   -1 dBFS, and the gain climbs back only on clean voice; so an envelope
//   step of more than kJumpQ10 out of a weak frame to more than kLoudQ8
//   above the talker keeps the time gain it found (sHeldGainDb, dB Q8) for
//   kHoldFrames: the frequency path is not lowered for the loud frames, and
//   every frame of that time that the held gain keeps under the target gets
//   it back. No gain rises and the talker's level stays as it was until the
//   hold ends: after kHoldFrames, or at the first voiced frame after
//   kBackAfterFrames whose envelope rises to within kBackQ8 of the talker's
//   level without passing kLoudQ8 above it (the talker is back; a slam's
//   decaying tail only falls). From there the normal rules take over, so
//   the talker goes on as if the transient had not been.
// With the rises held back to frames that are surely the talker's, those
// frames may rise faster: a frame more than kFarUnderQ10 under the target
// (with the frequency gain) rises kFarUnderSteps steps more, so that after
// the talker turns much quieter (a step of 30 dB, a talker who moves away)
// the first words bring the gain most of the way.
//
// Music passes the voice decision, and the frequency path and the band
// weights follow its notes: the weights take a held chord for noise and
// lift it again at the next note, the frequency path follows the peaks, and
// the gain moves by several dB from one 50 ms to the next. So the rise hold
// also tells a sustained sound from speech by its envelope: speech dips
// between its words to far under the talker's level, and its envelope moves
// by dB from frame to frame with its syllables even in babble or loud noise;
// a melody over held notes does neither. A count (RiseHoldWord::
// kSustainCount) rises by one on each voiced frame that stays within
// kSustainDipQ8 of the talker's level and moves by less than kSustainJumpQ10,
// falls by kJumpCost on a voiced frame that moves more, by one on a frame
// without voice and by kDipCost on a dip. From kSustainOnFrames (1.5 s of
// sustained sound) until it falls under kSustainOffFrames, the sound is
// sustained (RiseHoldWord::kSustained): the frequency path goes back to 0 dB
// by its own steps and stays there, and no band weight is applied
// (band_weighting_on), so the time gain alone follows the sound. A held
// chord's own dip under a rest of the melody takes the count down by far
// less than it rose, so the hold outlasts it; speech, with a dip every
// second or so, never gets near the mark.
//
// A talker in loud steady noise (speech-shaped noise 5 dB under it) fails
// the voice decision on most of its frames, its frames read a few dB of SNR,
// and the band weights take most of its bands for noise: the gains hardly
// rose, and the level they steer (before the weights) hid what the weights
// took off. So, while the noise is steady and close under the talker, the
// gains steer the level after the weights, and the talker's frames rise:
// - the noise floor of the envelope (kNoiseEnv) follows the envelope
//   down at once and up by kNoiseEnvRiseQ8 a frame; the talker's level held
//   over the pauses (kVoiceHold) follows voiced frames up at once and
//   down by kTalkerDecayQ8 a voiced frame, never under the floor, and stays
//   put while no voice comes (so a long pause does not bring the talker
//   down to the noise, as sTalkerLevel's decay does);
// - on frames more than kAwayFromTalkerQ8 under that level, the envelope's
//   rise over the floor, up to kSpreadCapQ8, is averaged (kNoiseSpread,
//   1/32 of the way a frame): steady noise hugs its floor (2 to 4 dB),
//   babble strays far from it (5 to 12 dB); in a quiet room the floor lies
//   far under the talker;
// - the noise is steady and close under the talker when the floor lies
//   within kSteadyNoiseQ8 under the held level and the spread is under
//   kSteadySpreadQ8 (no transient hold running); a frame of it whose
//   envelope lies kOverFloorQ8 or more over the floor and within
//   kNoisyTalkerQ8 of the held level is the talker;
// - on the talker's frames in steady noise the level both gains steer, the
//   frame level, is taken kSteerCredit lower: the power the band weights
//   of the previous frame took off the smoothed band amplitudes, up to
//   kCreditCapQ10 (the output the target is for is the weighted one); no
//   rise is held back on them for a weak SNR; and where the voice decision
//   or the SNR leaves them out of the clean-voice raise, the time gain rises
//   kNoisyTalkerSteps steps when the frame lies under the target less the
//   frequency-path room (the control value allowing, the frequency gain not
//   lowered on it). The pause noise sits near its floor: it takes neither
//   the credit nor the rise, so the falls that hold it down still act.
constexpr int32_t kTalkerDecayQ8 = 8;      // 8/256 dB per frame, 3.1 dB/s
constexpr uint8_t kQuieterTalkerFrames = 150;  // 1.5 s of weak voice, counted by cWeakVoiceCnt
constexpr int32_t kQuieterDecayQ8 = 128;   // then 0.5 dB per frame
constexpr int32_t kTalkerFloorQ8 = -25600;  // -100 dB
constexpr int32_t kJumpQ10 = 20480;        // 20 dB in one frame
constexpr uint8_t kHoldFrames = 100;       // 1 s
constexpr int32_t kLoudQ8 = 1536;          // a transient lies 6 dB or more above the talker
constexpr int32_t kNearTalkerQ8 = 768;     // 3 dB: within it of the talker's peak, any SNR will do
constexpr int32_t kCleanSnrQ11 = 40960;    // 20 dB: further under it, a rise needs this frame SNR
constexpr int32_t kBackQ8 = 2560;          // 10 dB: the talker back after a transient
constexpr uint8_t kBackAfterFrames = 10;   // not before 100 ms of the hold have passed
constexpr int32_t kFarUnderQ10 = 7168;     // 7 dB: a rising frame this far under the target ...
constexpr int32_t kFarUnderSteps = 30;     // ... rises by this many more steps
constexpr int32_t kSustainDipQ8 = 3840;    // 15 dB under the talker's level: a dip, as between words
constexpr int32_t kSustainJumpQ10 = 2048;  // 2 dB in one frame: the envelope moves as speech does
constexpr int32_t kSustainCountMax = 400;
constexpr int32_t kSustainOnFrames = 150;  // 1.5 s of sustained sound
constexpr int32_t kSustainOffFrames = 50;
constexpr int32_t kDipCost = 10;
constexpr int32_t kJumpCost = 2;
constexpr int32_t kNoiseEnvRiseQ8 = 2;     // 2/256 dB per frame, 0.8 dB/s
constexpr int32_t kAwayFromTalkerQ8 = 3072;  // 12 dB under the held level: not the talker
constexpr int32_t kSpreadCapQ8 = 3072;     // 12 dB
constexpr int32_t kSteadyNoiseQ8 = 6144;   // 24 dB: the floor this near under the talker ...
constexpr int32_t kSteadySpreadQ8 = 1152;  // ... and a spread under 4.5 dB: steady noise close under it
constexpr int32_t kCreditCapQ10 = 10240;   // 10 dB
constexpr int32_t kOverFloorQ8 = 1536;     // 6 dB over the floor ...
constexpr int32_t kNoisyTalkerQ8 = 3072;   // ... and within 12 dB of the held level: the talker
constexpr int32_t kNoisyTalkerSteps = 6;
constexpr int32_t kNoisyTalkerCountMax = 75;  // the sustained-sound count from which no frame is it

int32_t envelope_q8(int32_t env_q10) { return max32(asr(env_q10, 2), kTalkerFloorQ8); }  // floored

// True when the rise hold is on, no transient hold runs, and the noise is
// steady and close under the talker (above).
bool steady_noise(const AGC_State *st) {
    if (st->cRiseHold <= 0 || st->cRiseHoldCnt != 0) return false;
    const int32_t floor = rise_hold_word(st, RiseHoldWord::kNoiseEnv);
    const int32_t held = rise_hold_word(st, RiseHoldWord::kVoiceHold);
    if (floor == 0 || held == 0) return false;
    return floor >= held - kSteadyNoiseQ8 && rise_hold_word(st, RiseHoldWord::kNoiseSpread) < kSteadySpreadQ8;
}

// True on a frame of the talker in steady noise (above). Never once the
// sound has stayed sustained for a while (the sustained-sound count at
// kNoisyTalkerCountMax or more; speech in steady noise stays under it): music
// reads as steady noise close under a talker, and the credit would lift its
// gain on the notes until the sustained-sound rule takes over, after which
// the gain would have to come down again.
bool noisy_talker(const AGC_State *st) {
    if (!steady_noise(st) || rise_hold_word(st, RiseHoldWord::kSustainCount) >= kNoisyTalkerCountMax) return false;
    const int32_t env = envelope_q8(st->iEnvelope);
    return env >= rise_hold_word(st, RiseHoldWord::kNoiseEnv) + kOverFloorQ8 &&
           env >= rise_hold_word(st, RiseHoldWord::kVoiceHold) - kNoisyTalkerQ8;
}

// The level the gains steer: the frame level, less the weighting loss on the
// talker's frames in steady noise (0 otherwise, and always with the rise
// hold off).
int32_t steered_level(const AGC_State *st) {
    return st->cRiseHold > 0 ? sub_w(st->iFrameLevel, rise_hold_word(st, RiseHoldWord::kSteerCredit)) : st->iFrameLevel;
}

// Power the band weights (asBandWeight, Q10) take off the smoothed band
// amplitudes (asBandAmpSmth), counted over the bins of each band: 10
// log10(sum n A^2 / sum n A^2 w^2 / 2^20), dB Q10, between 0 and
// kCreditCapQ10. The sums are 64-bit (n A^2 w^2 < 2^54 a band), brought
// together under 2^31 by the same right shift for the table logarithm.
int32_t weighting_loss(const AGC_State *st) {
    int64_t all = 0, kept = 0;
    const int32_t one = Aurvox_AGC_SubBandNumInZone[0], two = one + Aurvox_AGC_SubBandNumInZone[1];
    for (int32_t b = 0; b < st->sSubBandNum; ++b) {
        const int64_t n = b < one ? 1 : (b < two ? 2 : 4);
        const int64_t a2 = int64_t{st->asBandAmpSmth[b]} * st->asBandAmpSmth[b];
        const int64_t w = min32(max32(st->asBandWeight[b], -2048), 2048);  // about 100 .. 1024 in use
        all += n * a2;
        kept += n * a2 * w * w;
    }
    all <<= 20;  // w^2 is Q20
    if (kept <= 0) return kCreditCapQ10;
    int32_t shift = 0;
    while (((all > kept ? all : kept) >> shift) > kMax32) ++shift;
    const auto y = static_cast<int32_t>(kept >> shift);
    if (y <= 0) return kCreditCapQ10;
    const int32_t d = log10_q11(static_cast<int32_t>(all >> shift), 0) - log10_q11(y, 0);  // log10, Q11
    return min32(max32(mul_w(5, d), 0), kCreditCapQ10);  // 10 d / 2: dB Q10
}

// The talker's held level, the noise floor and its spread (above), before
// the transient rules move the hold.
void noisy_talker_update(AGC_State *st, int32_t env) {
    int16_t &floor = rise_hold_word(st, RiseHoldWord::kNoiseEnv);
    floor = static_cast<int16_t>(floor == 0 || env < floor ? min32(env, -1) : min32(floor + kNoiseEnvRiseQ8, -1));
    int16_t &held = rise_hold_word(st, RiseHoldWord::kVoiceHold);
    if (held != 0 && env < held - kAwayFromTalkerQ8) {
        int16_t &spread = rise_hold_word(st, RiseHoldWord::kNoiseSpread);
        spread = static_cast<int16_t>(spread + asr(min32(env - floor, kSpreadCapQ8) - spread, 5));
    }
    if (st->cFrameVad == 1 && st->cRiseHoldCnt == 0) {
        held = static_cast<int16_t>(held == 0 || env > held ? min32(env, -1)
                                                            : min32(max32(held - kTalkerDecayQ8, floor), -1));
    }
}

// True when the rise hold is on and no gain may rise on this frame: a
// transient hold runs, or the frame's envelope lies more than cRiseHold dB
// under the talker's level, or more than kNearTalkerQ8 under it with a frame
// SNR (iFrameSnr, dB Q11) under kCleanSnrQ11 (never before that level is set).
bool held_back(const AGC_State *st) {
    if (st->cRiseHold <= 0 || st->sTalkerLevel == 0) return false;
    if (st->cRiseHoldCnt > 0) return true;
    const int32_t env = envelope_q8(st->iEnvelope);
    if (env < st->sTalkerLevel - kNearTalkerQ8 && st->iFrameSnr < kCleanSnrQ11) return true;
    return env < st->sTalkerLevel - st->cRiseHold * 256;
}

// As held_back, but the talker's frames in steady noise are not held back.
bool weak_frame(const AGC_State *st) { return held_back(st) && !noisy_talker(st); }

// True while a transient holds: its frames lie more than kLoudQ8 above the
// talker's level.
bool transient_frame(const AGC_State *st) {
    if (st->cRiseHold <= 0 || st->cRiseHoldCnt == 0 || st->sTalkerLevel == 0) return false;
    return envelope_q8(st->iEnvelope) > st->sTalkerLevel + kLoudQ8;
}

// True while a transient holds and this frame needs no lower frequency gain:
// it is the transient itself (the time gain keeps that under -1 dBFS), or at
// the kept time gain it lies under the target (the frame level still holds
// the transient's peak for a while after it).
bool keep_freq_gain(const AGC_State *st, int32_t f, int32_t target) {
    if (st->cRiseHold <= 0 || st->cRiseHoldCnt == 0) return false;
    const int32_t held = st->sHeldGainDb * 4;  // Q8 to Q10
    return transient_frame(st) || add_w(add_w(st->iEnvelope, held), f) < target;
}

void rise_hold_update(AGC_State *st) {
    const int32_t env = envelope_q8(st->iEnvelope);
    noisy_talker_update(st, env);
    const int32_t prev = envelope_q8(sub_w(st->iEnvelope, st->iEnvelopeDelta));
    const int32_t talker = st->sTalkerLevel;
    const int32_t margin = st->cRiseHold * 256;
    // A step out of a weak frame to well above the talker: a transient (a
    // talker starting again after a pause reaches about its own level).
    if (st->iEnvelopeDelta > kJumpQ10 && talker != 0 && prev < talker - margin && env > talker + kLoudQ8) {
        if (st->cRiseHoldCnt == 0) st->sHeldGainDb = sat16(asr(st->iTimeGainDb, 2));  // the gain before the step
        st->cRiseHoldCnt = kHoldFrames;
    } else if (st->cRiseHoldCnt > 0 && st->cRiseHoldCnt <= kHoldFrames - kBackAfterFrames && st->cFrameVad == 1 &&
               st->iEnvelopeDelta > 0 && env >= talker - kBackQ8 && env <= talker + kLoudQ8) {
        st->cRiseHoldCnt = 0;  // the talker is back: the normal rules take over
    } else if (st->cRiseHoldCnt > 0) {
        --st->cRiseHoldCnt;
    }
    // Voice that stays weak for longer than a pause of the talker lasts is
    // the talker gone quieter (or a new one), not voices behind it: the
    // talker's level then comes down faster to meet it.
    if (st->cFrameVad == 1 && talker != 0 && env < talker - margin) {
        if (st->cWeakVoiceCnt < 255) ++st->cWeakVoiceCnt;
    } else if (st->cFrameVad == 1) {
        st->cWeakVoiceCnt = 0;
    }
    if (st->cFrameVad == 1 && st->cRiseHoldCnt == 0 && (talker == 0 || env > talker)) {
        st->sTalkerLevel = static_cast<int16_t>(min32(env, -1));  // 0 stays "not set"
    } else if (talker != 0) {
        const int32_t decay = st->cWeakVoiceCnt >= kQuieterTalkerFrames ? kQuieterDecayQ8 : kTalkerDecayQ8;
        st->sTalkerLevel = static_cast<int16_t>(max32(talker - decay, kTalkerFloorQ8));
    }
    // The steering credit of this frame, once the transient rules have run.
    rise_hold_word(st, RiseHoldWord::kSteerCredit) = static_cast<int16_t>(noisy_talker(st) ? weighting_loss(st) : 0);
}

// The sustained-sound count and decision, after rise_hold_update has taken
// this frame's talker level.
void sustain_update(AGC_State *st) {
    int16_t &count = rise_hold_word(st, RiseHoldWord::kSustainCount);
    const int32_t talker = st->sTalkerLevel;
    const int32_t d = st->iEnvelopeDelta;
    int32_t c = count;
    if (talker == 0 || envelope_q8(st->iEnvelope) < talker - kSustainDipQ8) {
        c -= kDipCost;
    } else if (st->cFrameVad != 1) {
        c -= 1;
    } else if (d >= kSustainJumpQ10 || d <= -kSustainJumpQ10) {
        c -= kJumpCost;
    } else {
        c += 1;
    }
    count = static_cast<int16_t>(min32(max32(c, 0), kSustainCountMax));
    int16_t &sustained = rise_hold_word(st, RiseHoldWord::kSustained);
    if (count >= kSustainOnFrames) {
        sustained = 1;
    } else if (count < kSustainOffFrames) {
        sustained = 0;
    }
}

}  // namespace

extern "C" {

void AGC_GainCalc(AGC_State *st) {
    if (st->cRiseHold > 0) {
        rise_hold_update(st);
        sustain_update(st);
    }
    AGC_FreqGainCalc(st);
    AGC_TimeGainCalc(st);  // reads this frame's frequency gain and cFreqGainDown
    AGC_BackGrdGainCalc(st);
}

void AGC_FreqGainCalc(AGC_State *st) {
    if (is_bypass(st->cProcMode)) {
        st->iFreqGainDb = 0;
        return;
    }
    const int32_t target = db_q10(st->cLevelCeil);
    const int32_t level = steered_level(st);
    const int32_t up = st->iFreqGainUpStep;
    const int32_t down = st->iFreqGainDownStep;
    // Onset: the envelope rose by more than 6 dB and, with the previous time
    // gain, comes within 6 dB of the target.
    const bool onset = st->iEnvelopeDelta > 6144 && add_w(st->iEnvelope, st->iTimeGainDb) > sub_w(target, 6144);
    int8_t lowered = 0;
    const bool weak = weak_frame(st);
    if (sustained_sound(st)) {
        // Back to 0 dB by the path's own steps, and held there.
        const int32_t f = st->iFreqGainDb;
        st->iFreqGainDb = f > 0 ? max32(sub_w(f, down), 0) : min32(add_w(f, up), 0);
    } else if (st->cFrameVad == 1) {
        int32_t f = st->iFreqGainDb;
        const int32_t d0 = sub_w(sub_w(target, level), 512);  // 0.5 dB under the target
        const int32_t e = sub_w(d0, f);
        if (e >= -256 && e <= 256) {
            // dead band
        } else if (e > up) {
            if (!onset && !weak && st->sExtCtrlSmth > st->sExtCtrlThr && st->iXcorrCoe > 16384) {
                f = add_w(f, level < sub_w(target, 2048) ? up : up >> 1);
            }
        } else if (e < 0 && keep_freq_gain(st, f, target)) {
            // the frequency path stays where the talker had it
        } else if (e < -down) {
            f = sub_w(f, onset ? mul_w(2, down) : down);
            lowered = 1;
        } else if (onset) {
            f = sub_w(f, mul_w(2, down));
            lowered = 1;
        } else if (!(weak && e > 0)) {
            f = d0;
            lowered = e < 0 ? 1 : 0;
        }
        f = min32(f, st->sFreqGainMax);
        if (st->cGainSpeed <= 0) {
            f = 0;
        } else {
            f = max32(f, -12288);
            f = min32(f, db_q10(st->cMaxGain));
            f = max32(f, db_q10(st->cMinGain));
            f = max32(f, -40960);
        }
        st->iFreqGainDb = f;
    }
    st->cFreqGainDown = lowered;
}

void AGC_TimeGainCalc(AGC_State *st) {
    const int32_t g_prev = st->iTimeGainDb;
    int32_t g = g_prev;
    const int32_t f = st->iFreqGainDb;
    const int32_t s = st->iGainStep;
    const int32_t level = steered_level(st);
    const int32_t target = db_q10(st->cLevelCeil);
    const int32_t quiet = db_q10(st->cVadLevelThr);
    const int32_t fmax = st->sFreqGainMax;

    if (level > quiet && add_w(f, level) < sub_w(target, 512)) {
        // A: audible, and more than 0.5 dB under the target with the frequency gain.
        if (noisy_talker(st) && (st->cFrameVad != 1 || st->iFrameSnr <= 12288 || held_back(st))) {
            // The talker in steady noise, left out of the clean-voice raise.
            const int32_t h = add_w(sub_w(target, fmax), f);
            if (h > level && st->sExtCtrlSmth > st->sExtCtrlThr && st->cFreqGainDown != 1) {
                g = add_w(g, mul_w(kNoisyTalkerSteps, s));
            }
        } else if (st->cFrameVad != 1) {
            if (sub_w(target, fmax) < st->iNoiseLevel && f < fmax) g = sub_w(g, s);
        } else {
            const int32_t h = add_w(sub_w(target, fmax), f);
            const bool clean = st->iFrameSnr > 12288 && st->iXcorrCoe > 16384 &&
                               (st->cBackGrdTrack == 0 || st->sSilenceCnt < st->sSilenceCntLimit);
            if (h <= level || st->cFreqGainDown == 1) {
                g = sub_w(g, s);
            } else if (clean && st->sExtCtrlSmth > st->sExtCtrlThr && !weak_frame(st)) {
                // The control value gates the raise, the extra 5 steps included.
                g = add_w(g, s);
                if (sub_w(h, 3072) > level) g = add_w(g, mul_w(5, s));
                if (st->cRiseHold > 0 && sub_w(h, kFarUnderQ10) > level) g = add_w(g, mul_w(kFarUnderSteps, s));
            }
        }
        st->iQuietCnt = 0;
    } else {
        // B: every other frame, first matching rule only.
        const int32_t out = add_w(f, level);
        if (out > -1024) {
            g = sub_w(g, add_w(out, 1024));  // the excess over -1 dBFS goes at once
        } else if (level > add_w(target, 3072)) {
            g = sub_w(g, mul_w(5, s));
        } else if (level > add_w(target, 2048)) {
            g = sub_w(g, mul_w(3, s));
        } else {
            if (level > target) g = sub_w(g, sub_w(level, target));
            if (st->iFrameSnr < 6144 && level > target && g > -fmax) g = sub_w(g, s);
        }
        st->iQuietCnt = sub_w(level, g) < quiet ? add_w(st->iQuietCnt, 1) : 0;
        if (st->iQuietCnt > st->sQuietCntMax && g >= 1056) {
            g = sub_w(g, s);
            st->iQuietCnt = sub_w(st->iQuietCnt, 1);
        }
    }
    if (st->cGainSpeed == 0) g = st->iFixedGainDb;

    g = min32(g, db_q10(st->cMaxGain));
    g = max32(g, db_q10(st->cMinGain));
    if (g >= 32768) g = 32767;
    if (g < -40960) g = -40960;
    // Rises at once; a fall moves five eighths of the way per frame.
    g = g >= g_prev ? g : sat32(3 * int64_t{g_prev} + 5 * int64_t{g}) >> 3;
    if (st->cRiseHold > 0 && st->cRiseHoldCnt > 0) {
        // After a sharp transient: back to the gain from before it as soon as
        // that gain keeps this frame more than 0.5 dB under the target.
        const int32_t held = st->sHeldGainDb * 4;  // Q8 to Q10
        if (held > g && add_w(add_w(st->iEnvelope, held), f) < sub_w(target, 512)) g = held;
    }
    st->iTimeGainDb = g;
}

void AGC_BackGrdGainCalc(AGC_State *st) {
    const int32_t depth = shl_sat(-st->cBackGrdAtten, 10);  // 0 or below
    int32_t b = st->iBackGrdGainDb;
    if (st->cBackGrdTrack != 1) {
        b = 0;
    } else if (st->sSilenceCnt < st->sSilenceCntLimit) {
        b = mul_w(b, 819) >> 10;  // back towards 0 dB by about 0.8 per frame
    } else if (st->cFrameVad == 0 && b > depth) {
        b = add_w(b, mul_w(3, depth) >> 10);  // down by 3 * atten Q10 units per frame
    }
    st->iBackGrdGainDb = b;
}

}  // extern "C"
