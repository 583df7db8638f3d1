// The instance record as little-endian bytes, whatever the host's byte order.
#include "support/byte_order.h"

#include <bit>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace aurvox::test {
namespace {

struct Field {
    size_t offset;  // bytes from the start of the record
    size_t size;    // bytes of the whole field (all elements of an array)
    size_t width;   // bytes of one element: 1, 2 or 4
    size_t align;
};

#define AURVOX_FIELD(name)                                                            \
    Field{offsetof(AGC_State, name), sizeof(AGC_State::name),                         \
          sizeof(std::remove_all_extents_t<decltype(AGC_State::name)>),               \
          alignof(std::remove_all_extents_t<decltype(AGC_State::name)>)}

// Every field of AGC_State, in declaration order.
constexpr Field kFields[] = {
    AURVOX_FIELD(uTag), AURVOX_FIELD(cSampleRate), AURVOX_FIELD(cLevelCeil), AURVOX_FIELD(cVadLevelThr),
    AURVOX_FIELD(cMaxGain), AURVOX_FIELD(cMinGain), AURVOX_FIELD(cGainSpeed), AURVOX_FIELD(cFreqGainSel),
    AURVOX_FIELD(cBackGrdFloor), AURVOX_FIELD(cBackGrdAtten), AURVOX_FIELD(cHpfMode),
    AURVOX_FIELD(cAutoTimeCtrl), AURVOX_FIELD(iFreqGainUpStep), AURVOX_FIELD(iFreqGainDownStep),
    AURVOX_FIELD(iFixedGainDb), AURVOX_FIELD(sBandWeightOn), AURVOX_FIELD(sExtCtrlThr),
    AURVOX_FIELD(sLevelSmthWeight), AURVOX_FIELD(sNoiseWeight), AURVOX_FIELD(sQuietCntMax),
    AURVOX_FIELD(cBackGrdTrack), AURVOX_FIELD(sSilenceCntLimit), AURVOX_FIELD(cProcMode),
    AURVOX_FIELD(sFreqGainMax), AURVOX_FIELD(sFftLen), AURVOX_FIELD(sFftShift), AURVOX_FIELD(sSpecLen),
    AURVOX_FIELD(sFrameLen), AURVOX_FIELD(sHistLen), AURVOX_FIELD(sAnaLen), AURVOX_FIELD(sSubBandNum),
    AURVOX_FIELD(asHpfXMem), AURVOX_FIELD(aiHpfYMem), AURVOX_FIELD(asAnaHist), AURVOX_FIELD(iMeanLevelPrev),
    AURVOX_FIELD(iEnvelopePrev), AURVOX_FIELD(iEnvelope), AURVOX_FIELD(aiOlaTail), AURVOX_FIELD(aiLevelHist),
    AURVOX_FIELD(iFrameLevel), AURVOX_FIELD(iEnvelopeDelta), AURVOX_FIELD(iLevelSmth),
    AURVOX_FIELD(iBackGrdLevel), AURVOX_FIELD(sSilenceCnt), AURVOX_FIELD(sFrameAlpha),
    AURVOX_FIELD(asBandAmpSmth), AURVOX_FIELD(asBandAmpPrev), AURVOX_FIELD(asBandMinSub),
    AURVOX_FIELD(asBandMinHist), AURVOX_FIELD(asBandNoiseFloor), AURVOX_FIELD(asBandNoise),
    AURVOX_FIELD(asBandNoiseRatio), AURVOX_FIELD(asBandWeight), AURVOX_FIELD(sMinSubCnt),
    AURVOX_FIELD(sMinHistIdx), AURVOX_FIELD(sNoiseScale), AURVOX_FIELD(iFrameSnr), AURVOX_FIELD(iNoiseLevel),
    AURVOX_FIELD(cFrameVad), AURVOX_FIELD(acVadHist), AURVOX_FIELD(iSpecVad), AURVOX_FIELD(sExtCtrlSmth),
    AURVOX_FIELD(cFreqGainDown), AURVOX_FIELD(cCtrlMode), AURVOX_FIELD(iGainStep), AURVOX_FIELD(iFreqGainDb),
    AURVOX_FIELD(iTimeGainDb), AURVOX_FIELD(iBackGrdGainDb), AURVOX_FIELD(iTimeGainLinPrev),
    AURVOX_FIELD(asXcorrDiffPrev), AURVOX_FIELD(iXcorrCoe), AURVOX_FIELD(iXcorrEnergyPrev),
    AURVOX_FIELD(sLimitSlope), AURVOX_FIELD(sLimitOffset), AURVOX_FIELD(iQuietCnt),
};

#undef AURVOX_FIELD

// The list must cover the record: each field starts where the previous one
// ended, after at most its own alignment padding, and the last one ends where
// the record does (after its final padding). A field added to the record and
// not here breaks this at compile time.
constexpr bool covers_record() {
    size_t end = 0;
    for (const Field &f : kFields) {
        const size_t aligned = (end + f.align - 1) / f.align * f.align;
        if (f.offset != aligned) return false;
        end = f.offset + f.size;
    }
    const size_t whole = (end + alignof(AGC_State) - 1) / alignof(AGC_State) * alignof(AGC_State);
    return whole == sizeof(AGC_State);
}
static_assert(covers_record(), "kFields must list every field of AGC_State in order");

}  // namespace

std::vector<unsigned char> state_bytes_le(const AGC_State &st) {
    const auto *b = reinterpret_cast<const unsigned char *>(&st);
    std::vector<unsigned char> out(b, b + sizeof(AGC_State));
    if constexpr (std::endian::native == std::endian::big) {
        for (const Field &f : kFields) {
            if (f.width == 1) continue;
            for (size_t at = f.offset; at < f.offset + f.size; at += f.width) {
                for (size_t i = 0; i < f.width / 2; ++i) std::swap(out[at + i], out[at + f.width - 1 - i]);
            }
        }
    }
    return out;
}

}  // namespace aurvox::test
