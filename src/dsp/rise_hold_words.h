// The rise hold's words for a talker in steady noise (gain_calc.cpp), and
// where they live. The instance record has no byte free, but asBandMinHist
// has room for AGC_BAND_CAPACITY bands of AGC_MIN_HIST_SLOTS slots while no
// rate analyses more than 108 bands, so its last entries are never touched
// by the noise analysis (nor by the parameter application, which starts only
// the bands in use). Words 1 and 2 from the end are taken elsewhere; these
// are words 3 to 6. All are 0 after initialisation and after every parameter
// change, and stay 0 while the rise hold is off.
#pragma once

#include <cstdint>

#include "aurvox_agc_dsp.h"

namespace aurvox {

enum RiseHoldWord : int32_t {
    kNoiseEnvWord = 3,     // floor of the envelope, dBFS Q8 (0: not set)
    kVoiceHoldWord = 4,    // the talker's envelope held over the pauses, dBFS Q8 (0: not set)
    kNoiseSpreadWord = 5,  // how far the envelope strays over the floor away from the talker, dB Q8
    kSteerCreditWord = 6,  // the level the gains steer lies this far under the frame level, dB Q10
};

inline int16_t &rise_hold_word(AGC_State *st, RiseHoldWord k) {
    return st->asBandMinHist[AGC_BAND_CAPACITY * AGC_MIN_HIST_SLOTS - k];
}
inline int16_t rise_hold_word(const AGC_State *st, RiseHoldWord k) {
    return st->asBandMinHist[AGC_BAND_CAPACITY * AGC_MIN_HIST_SLOTS - k];
}

inline void reset_rise_hold_words(AGC_State *st) {
    rise_hold_word(st, kNoiseEnvWord) = 0;
    rise_hold_word(st, kVoiceHoldWord) = 0;
    rise_hold_word(st, kNoiseSpreadWord) = 0;
    rise_hold_word(st, kSteerCreditWord) = 0;
}

}  // namespace aurvox
