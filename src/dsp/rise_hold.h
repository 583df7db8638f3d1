// The rise hold's words that have no field of their own in the instance
// record, and what the frequency-domain stages read of them.
#pragma once

#include <cstdint>

#include "aurvox_agc_dsp.h"

namespace aurvox {

// The instance record's size and layout are fixed, and the rise hold has
// taken every byte that alignment left in it. The minimum history, though,
// has room for AGC_BAND_CAPACITY bands of AGC_MIN_HIST_SLOTS minima while no
// rate analyses more than AGC_MAX_SUBBANDS bands, so its last entries are
// never read or written by the analysis. The rise hold (cRiseHold > 0 only)
// keeps its further 16-bit words there, numbered from the end. Init clears
// them with the whole record, and SetParams with the rise hold's other fields
// when the new parameters have it on; with it off nothing writes them, so
// that room keeps what it holds, as the rest of the unused room does.
enum class RiseHoldWord : int32_t {
    kSustainCount = 1,  // frames of sustained sound, 0 .. kSustainCountMax (gain_calc.cpp)
    kSustained = 2,     // 1 while the sound is taken for a sustained one (music), else 0
    // The talker in steady noise (gain_calc.cpp):
    kNoiseEnv = 3,      // floor of the envelope, dBFS Q8 (0: not set)
    kVoiceHold = 4,     // the talker's envelope held over the pauses, dBFS Q8 (0: not set)
    kNoiseSpread = 5,   // how far the envelope strays over the floor away from the talker, dB Q8
    kSteerCredit = 6,   // the level the gains steer lies this far under the frame level, dB Q10
};
inline constexpr int32_t kRiseHoldWords = 6;
inline constexpr int32_t kMinHistWords = AGC_BAND_CAPACITY * AGC_MIN_HIST_SLOTS;
// Far from the minima in use, and from any lane form's overrun past them.
static_assert(AGC_MAX_SUBBANDS * AGC_MIN_HIST_SLOTS + 256 <= kMinHistWords - kRiseHoldWords);

inline int16_t &rise_hold_word(AGC_State *st, RiseHoldWord w) {
    return st->asBandMinHist[kMinHistWords - static_cast<int32_t>(w)];
}
inline int16_t rise_hold_word(const AGC_State *st, RiseHoldWord w) {
    return st->asBandMinHist[kMinHistWords - static_cast<int32_t>(w)];
}

// All of them 0: the rise hold starts afresh.
inline void reset_rise_hold_words(AGC_State *st) {
    for (int32_t w = 1; w <= kRiseHoldWords; ++w) st->asBandMinHist[kMinHistWords - w] = 0;
}

// True while the rise hold takes the sound for a sustained one (music): the
// frequency path is then held at 0 dB and the band weights are not applied,
// so that the gain does not follow the notes.
inline bool sustained_sound(const AGC_State *st) {
    return st->cRiseHold > 0 && rise_hold_word(st, RiseHoldWord::kSustained) != 0;
}

// Whether this frame's band factors carry the noise weights.
inline bool band_weighting_on(const AGC_State *st) { return st->sBandWeightOn != 0 && !sustained_sound(st); }

}  // namespace aurvox
