/*
 * Describes the fields of AGC_State in one table (offset, element size, count, owning group) and
 * serialises a record from it in a byte order that does not depend on the host. The whole-record
 * form walks the table and fills the gaps between fields from memory, while the group form picks
 * matching rows and leaves padding out. Both write elements through append_le. The whole-record
 * walk depends on the table being in record order.
 */
#include "support/state_fields.h"

#include <cstring>

namespace aurvox::test {

namespace {

// Name, offset and size all come from the member itself, so a row follows a change of the field's
// type or position in its values, though not in its place in the table.
#define F(field, group) \
    StateField { #field, group, offsetof(AGC_State, field), sizeof(AGC_State::field), 1 }
// For arrays: the size is that of one element and the count is the total divided by it, so ten
// 16-bit values give elem 2 and count 10. Using F on an array would treat it as one large element.
#define A(field, group)                                                                                      \
    StateField {                                                                                             \
        #field, group, offsetof(AGC_State, field), sizeof(AGC_State::field[0]),                             \
            sizeof(AGC_State::field) / sizeof(AGC_State::field[0])                                           \
    }

// Groups are matched by text, so a caller may pass its own string with the same spelling.
constexpr const char *kParams = "parameters";
constexpr const char *kCond = "conditioning";
constexpr const char *kTransform = "transform";
constexpr const char *kFeatures = "spectral features";
constexpr const char *kNoise = "noise analysis";
constexpr const char *kLevel = "level and voice";
constexpr const char *kGains = "gains";
constexpr const char *kSynthesis = "synthesis";

// The rise hold's fields are a group of their own, outside kGroups: while it
// is off they are all zero, and leaving them out of the group digests (and
// out of the record image, see state_bytes_le) keeps every digest of the
// cases without it as it was.
constexpr const char *kRiseHold = "rise hold";

// A new group must be listed here too, or callers that loop over state_groups() will not see it.
constexpr const char *kGroups[] = {kParams, kCond, kTransform, kFeatures, kNoise, kLevel, kGains, kSynthesis};

// Rows stand in order of offset, not of group. A row out of order would give state_bytes_le a gap
// that ends before it starts, and a field without a row would be copied as padding, in host byte
// order.
const StateField kFields[] = {
    F(uTag, kParams), F(cSampleRate, kParams), F(cLevelCeil, kParams), F(cVadLevelThr, kParams),
    F(cMaxGain, kParams), F(cMinGain, kParams), F(cGainSpeed, kParams), F(cFreqGainSel, kParams),
    F(cBackGrdFloor, kParams), F(cBackGrdAtten, kParams), F(cHpfMode, kParams), F(cAutoTimeCtrl, kParams),
    F(cRiseHold, kRiseHold),
    F(iFreqGainUpStep, kParams), F(iFreqGainDownStep, kParams), F(iFixedGainDb, kParams),
    F(sBandWeightOn, kParams), F(sExtCtrlThr, kParams), F(sLevelSmthWeight, kParams), F(sNoiseWeight, kParams),
    F(sQuietCntMax, kParams), F(cBackGrdTrack, kParams), F(cRiseHoldCnt, kRiseHold), F(sSilenceCntLimit, kParams), F(cProcMode, kParams), F(cWeakVoiceCnt, kRiseHold),
    F(sFreqGainMax, kParams), F(sFftLen, kParams), F(sFftShift, kTransform), F(sSpecLen, kParams),
    F(sFrameLen, kParams), F(sHistLen, kParams), F(sAnaLen, kParams), F(sSubBandNum, kParams),
    A(asHpfXMem, kCond), A(aiHpfYMem, kCond), A(asAnaHist, kCond), F(iMeanLevelPrev, kCond),
    F(iEnvelopePrev, kCond), F(iEnvelope, kCond), A(aiOlaTail, kSynthesis),
    A(aiLevelHist, kLevel), F(iFrameLevel, kLevel), F(iEnvelopeDelta, kLevel), F(iLevelSmth, kLevel),
    F(iBackGrdLevel, kLevel), F(sSilenceCnt, kLevel), F(sFrameAlpha, kLevel),
    A(asBandAmpSmth, kNoise), A(asBandAmpPrev, kNoise), A(asBandMinSub, kNoise), A(asBandMinHist, kNoise),
    A(asBandNoiseFloor, kNoise), A(asBandNoise, kNoise), A(asBandNoiseRatio, kNoise), A(asBandWeight, kNoise),
    F(sMinSubCnt, kNoise), F(sMinHistIdx, kNoise), F(sNoiseScale, kNoise), F(iFrameSnr, kNoise),
    F(iNoiseLevel, kNoise), F(cFrameVad, kLevel), A(acVadHist, kLevel), F(iSpecVad, kNoise),
    F(sExtCtrlSmth, kLevel),
    F(cFreqGainDown, kGains), F(cCtrlMode, kGains), F(iGainStep, kParams), F(iFreqGainDb, kGains),
    F(iTimeGainDb, kGains), F(iBackGrdGainDb, kGains), F(iTimeGainLinPrev, kGains),
    A(asXcorrDiffPrev, kFeatures), F(iXcorrCoe, kFeatures), F(iXcorrEnergyPrev, kFeatures),
    F(sLimitSlope, kParams), F(sLimitOffset, kParams), F(iQuietCnt, kGains),
    F(sTalkerLevel, kRiseHold), F(sHeldGainDb, kRiseHold),
};

// Where the record ended before the rise hold's halfwords.
constexpr size_t kImageWithoutRiseHold = offsetof(AGC_State, sTalkerLevel);

#undef F
#undef A

// Appends n elements of e bytes from p, least significant byte first.
void append_le(std::vector<unsigned char> &out, const unsigned char *p, size_t e, size_t n) {
    for (size_t i = 0; i < n; ++i, p += e) {
        // Each element is loaded as a host integer and then split by shifts, so 0x1234 gives 34 12
        // on any host. memcpy avoids alignment and aliasing trouble. Only sizes 1, 2 and 4 are
        // handled; a wider field needs its own branch and a wider v.
        uint32_t v = 0;
        if (e == 1) v = p[0];
        if (e == 2) { uint16_t h; std::memcpy(&h, p, 2); v = h; }
        if (e == 4) std::memcpy(&v, p, 4);
        for (size_t b = 0; b < e; ++b) out.push_back(static_cast<unsigned char>(v >> (8 * b)));
    }
}

}  // namespace

// The span views the static table, so it stays valid for the whole run.
std::span<const StateField> state_fields() { return kFields; }

std::span<const char *const> state_groups() { return kGroups; }

std::vector<unsigned char> state_bytes_le(const AGC_State &st) {
    const auto *base = reinterpret_cast<const unsigned char *>(&st);
    std::vector<unsigned char> out;
    out.reserve(sizeof st);
    size_t at = 0;
    for (const StateField &f : kFields) {
        // `at` is where the previous field ended: if that is 13 and this field starts at 14, one
        // padding byte is copied; adjacent fields copy none. Padding therefore counts in a digest,
        // and two records with equal fields can still differ here.
        out.insert(out.end(), base + at, base + f.offset);  // padding, as it is
        append_le(out, base + f.offset, f.elem, f.count);
        at = f.offset + f.elem * f.count;
    }
    // Padding after the last field, which brings the output to exactly sizeof st bytes.
    out.insert(out.end(), base + at, base + sizeof st);
    // Every record byte has been written once and in place, so an offset in the record is also a
    // length of the output. The hold's single-byte fields lie before the cut and stay in the
    // image.
    if (st.cRiseHold == 0) out.resize(kImageWithoutRiseHold);  // the halfwords are zero while it is off
    return out;
}

std::vector<unsigned char> group_bytes_le(const AGC_State &st, const char *group) {
    const auto *base = reinterpret_cast<const unsigned char *>(&st);
    std::vector<unsigned char> out;
    for (const StateField &f : kFields) {
        // An unknown group name matches no row and gives an empty result, not an error. The rise
        // hold's group can be asked for by name although state_groups() does not list it.
        if (std::strcmp(f.group, group) == 0) append_le(out, base + f.offset, f.elem, f.count);
    }
    return out;
}

}  // namespace aurvox::test
