// Compile-time guards on the instance record: the layout is part of the
// interface (tools and tests read fields by name, callers size blocks by the
// published byte count), so a change must not slip in unnoticed.

#include <cstddef>
#include <type_traits>

#include "aurvox_agc_dsp.h"

static_assert(std::is_trivially_copyable_v<AGC_State>);
static_assert(std::is_standard_layout_v<AGC_State>);
static_assert(alignof(AGC_State) == 4);
// 10704 bytes up to iQuietCnt, then the rise hold's two halfwords, which use
// the last 4 bytes the published size allows.
static_assert(sizeof(AGC_State) == 10708);
static_assert(offsetof(AGC_State, sTalkerLevel) == 10704);
// Init rounds the caller's block up to a multiple of 8: the record must still
// fit in the published size, whatever the block's alignment.
static_assert(sizeof(AGC_State) <= AURVOX_AGC_INSTANCE_BYTES - 8);

static_assert(offsetof(AGC_State, cSampleRate) == 4);
static_assert(offsetof(AGC_State, cAutoTimeCtrl) == 14);
static_assert(offsetof(AGC_State, cRiseHold) == 15);  // where alignment left a byte
static_assert(offsetof(AGC_State, cRiseHoldCnt) == 39);  // likewise
static_assert(offsetof(AGC_State, cWeakVoiceCnt) == 43);  // likewise
static_assert(offsetof(AGC_State, iFreqGainUpStep) == 16);
static_assert(offsetof(AGC_State, sBandWeightOn) == 28);
static_assert(offsetof(AGC_State, cBackGrdTrack) == 38);
static_assert(offsetof(AGC_State, sSilenceCntLimit) == 40);
static_assert(offsetof(AGC_State, sSubBandNum) == 58);
static_assert(offsetof(AGC_State, asHpfXMem) == 60);
static_assert(offsetof(AGC_State, asAnaHist) == 72);
static_assert(offsetof(AGC_State, aiOlaTail) == 404);
static_assert(offsetof(AGC_State, aiLevelHist) == 1044);
static_assert(offsetof(AGC_State, asBandAmpSmth) == 1104);
static_assert(offsetof(AGC_State, asBandMinHist) == 2646);
static_assert(offsetof(AGC_State, asBandNoiseRatio) == 9842);
static_assert(offsetof(AGC_State, sMinSubCnt) == 10530);
static_assert(offsetof(AGC_State, iFrameSnr) == 10536);
static_assert(offsetof(AGC_State, cFrameVad) == 10544);
static_assert(offsetof(AGC_State, iSpecVad) == 10548);
static_assert(offsetof(AGC_State, iGainStep) == 10556);
static_assert(offsetof(AGC_State, asXcorrDiffPrev) == 10576);
static_assert(offsetof(AGC_State, sLimitSlope) == 10696);
static_assert(offsetof(AGC_State, iQuietCnt) == 10700);

static_assert(sizeof(Aurvox_AGC_Params) == 28);
static_assert(offsetof(Aurvox_AGC_Params, cRiseHold) == 11);  // the byte alignment left before the halfwords
static_assert(offsetof(Aurvox_AGC_Params, sFreqGainUpStep) == 12);
static_assert(offsetof(Aurvox_AGC_Params, sBandWeightOn) == 18);
static_assert(offsetof(Aurvox_AGC_Params, sLevelSmthWeight) == 22);
static_assert(offsetof(Aurvox_AGC_Params, sNoiseWeight) == 24);
static_assert(sizeof(Aurvox_AGC_Version) == 192);
