/*
 * Turns parameter text and user-unit numbers into the integer fields of the engine's record and
 * back, driven by one table of specs, and builds named sets of parameters from the engine's
 * defaults. Text goes through parse_value, which settles switches and choices itself and hands
 * numbers to from_user for the range check and scaling; the resulting field is stored with
 * set_field. get_field, then format_value or to_user, go the other way. Error messages and help
 * both take their wording of the valid values from range_text. Nothing here keeps state between
 * calls: the tables are constant and the defaults are only read.
 */
#include "params.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/param_fields.h"

namespace aurvox::frontend {

namespace {

// Each text is what the user types and sees, each number the code stored in the record. to_user
// reads the text as a number, except that a leading 'o' means 0, so a new entry must be "off" or a
// plain number that differs from the others.
constexpr ParamChoice kHpfChoices[] = {{"off", 0}, {"80", 1}, {"120", 2}, {"150", 3}, {"300", 4}, {"500", 5}};
// The stored code is not the gain: 6 dB is stored as 2. The min and max of a choice entry in the
// catalogue play no part in checking, since from_user decides by this list and returns before the
// range test.
constexpr ParamChoice kFreqCapChoices[] = {{"0", 0}, {"3", 1}, {"6", 2}};
constexpr std::span<const ParamChoice> kNone{};

using K = ParamKind;

// Entry i is record field i + 1 (cSampleRate is left out) in the engine's
// field list, whose last field, cRiseHold, came later.
const std::array<ParamSpec, 19> kCatalogue = {{
    {"level-ceil", "cLevelCeil", "dBFS",
     "target of the output's 100 ms peak hold, which the gains steer towards, not a ceiling of the samples: speech "
     "comes out about 14 dB below it and its sample peaks land several dB above it; also sets the output limiter's "
     "line. At -20 and below, louder input can come out quieter",
     K::kNumber, -40, -1, 1, kNone, AURVOX_AGC_ERR_LEVEL_CEIL, 1},
    {"vad-level", "cVadLevelThr", "dBFS", "lowest input level that can count as voice; below it the gains are not raised",
     K::kNumber, -65, -20, 1, kNone, AURVOX_AGC_ERR_VAD_LEVEL_THR, 2},
    {"max-gain", "cMaxGain", "dB", "largest gain of the time-domain and frequency paths", K::kNumber, 0, 30, 1, kNone,
     AURVOX_AGC_ERR_MAX_GAIN, 3},
    {"min-gain", "cMinGain", "dB", "smallest gain of the time-domain and frequency paths", K::kNumber, -40, 0, 1, kNone,
     AURVOX_AGC_ERR_MIN_GAIN, 4},
    {"gain-speed", "cGainSpeed", "0.01 dB/frame",
     "step of the time-domain gain per 10 ms frame; 0 holds the time gain at fixed-gain and the frequency-path gain at 0 dB",
     K::kNumber, 0, 10, 1, kNone, AURVOX_AGC_ERR_GAIN_SPEED, 5},
    {"freq-gain-max", "cFreqGainSel", "dB", "largest gain of the frequency path", K::kChoice, 0, 6, 1,
     kFreqCapChoices, AURVOX_AGC_ERR_FREQ_GAIN_SEL, 6},
    {"background-atten", "cBackGrdAtten", "dB",
     "attenuation of background (non-voice) frames; 0 switches background tracking off", K::kNumber, 0, 10, 1, kNone,
     AURVOX_AGC_ERR_BACKGRD_ATTEN, 7},
    {"background-floor", "cBackGrdFloor", "dBFS", "floor level of the background tracker", K::kNumber, -50, -15, 1,
     kNone, AURVOX_AGC_ERR_BACKGRD_FLOOR, 8},
    {"hpf", "cHpfMode", "Hz", "cut-off of the input high-pass filter, or off", K::kChoice, 0, 500, 1, kHpfChoices,
     AURVOX_AGC_ERR_HPF_MODE, 9},
    {"auto-gate", "cAutoTimeCtrl", "",
     "fade to silence the frames whose smoothed level without the time gain is below vad-level", K::kSwitch, 0, 1, 1,
     kNone, AURVOX_AGC_ERR_AUTO_TIME_CTRL, 10},
    {"freq-gain-up", "sFreqGainUpStep", "dB/frame",
     "step by which the frequency-path gain rises in one frame; 0 stops it from ever rising, so after a loud "
     "passage it stays down", K::kNumber, 0, 1, 1024,
     kNone, AURVOX_AGC_ERR_FREQ_GAIN_UP, 11},
    {"freq-gain-down", "sFreqGainDownStep", "dB/frame", "step by which the frequency-path gain falls in one frame",
     K::kNumber, 0, 3, 1024, kNone, AURVOX_AGC_ERR_FREQ_GAIN_DOWN, 12},
    {"fixed-gain", "sFixedGainDb", "dB", "time-domain gain at the start, and all along while gain-speed is 0",
     K::kNumber, -3, 3, 1024, kNone, AURVOX_AGC_ERR_FIXED_GAIN, 13},
    {"band-weighting", "sBandWeightOn", "", "per-band noise weighting of the frequency-path gain", K::kSwitch, 0, 1, 1,
     kNone, AURVOX_AGC_ERR_BAND_WEIGHT_ON, 14},
    {"control-threshold", "sExtCtrlThr", "",
     "the smoothed per-frame control value must exceed it before a gain may rise; with no control value given "
     "(32767) the smoothed value settles at 32716, so 32716 and above stop the gains from rising",
     K::kNumber, 0, 32767, 1, kNone, AURVOX_AGC_ERR_EXT_CTRL_THR, 15},
    {"level-smoothing", "sLevelSmthWeight", "",
     "weight of the old value in the smoothed level that the automatic gate compares; no effect unless auto-gate is on",
     K::kNumber, 0, 1, 1024, kNone, AURVOX_AGC_ERR_LEVEL_SMTH, 16},
    {"noise-weight", "sNoiseWeight", "", "strength of the per-band noise weighting (0.9 typical); up to about 1.1 it holds noise in pauses further "
     "down, above that the hold-down fades; at 0 and at 2 noise in pauses is no longer held down", K::kNumber,
     -32768.0 / 1024, 32767.0 / 1024, 1024, kNone, 0, 17},
    {"quiet-frames-max", "sQuietCntMax", "frames", "limit of the count of quiet frames in the time-gain decision",
     K::kNumber, -32768, 32767, 1, kNone, 0, 18},
    {"rise-hold", "cRiseHold", "dB",
     "0 = off. Otherwise the gains rise only on frames within this many dB of the talker's recent peak and, more "
     "than 3 dB under it, only on frames 20 dB or more clear of the noise floor, so that voices in the pauses "
     "(babble) are not raised; after a sharp transient in a pause (a click, a slam) the time gain goes back to "
     "where it was, and the talker comes back at the level it had; in steady noise close under the talker the "
     "gains steer the level after the noise weighting, so a talker in loud noise keeps its level; on a sustained "
     "sound (music) the frequency path is held at 0 dB and the band weights are left off, so the gain does not "
     "follow the notes. Under 25 "
     "a talker that turns 15 dB quieter stays low for a second and more; 30 is the measured choice",
     K::kNumber, 0, 30, 1, kNone, AURVOX_AGC_ERR_RISE_HOLD, 19},
}};

// preset_names lists these in this order, but the values come from the chain of names in
// preset_params. The two must be changed together: a name with no branch there would be offered
// and then yield nullopt.
constexpr Preset kPresets[] = {
    {"default", "the engine's defaults"},
    {"profile1", "host profile 1: gentle, 10 dB at most, no frequency-path gain, no band weighting"},
    {"profile2", "host profile 2: the defaults with 15 dB at most"},
    {"steady", "an even output level whatever the talker: within 2 dB for speech at -40 .. -10 dBFS, peaks near "
               "-2 dBFS, noise in pauses held about 9 dB below speech; 300 Hz high-pass, output about -21 dBFS"},
    {"noisy", "steady with the rise hold at 30 dB: after a click, a slam or a beep in a pause the talker comes back "
              "at the level it had, not 20 to 30 dB down, background voices in the pauses are not raised above "
              "the talker, a talker in loud steady noise keeps its level, and the gain holds steady on music "
              "(docs/tuning.md, Noisy rooms)"},
};

// Chosen by measurement on real speech at both rates (aurvox-evaluate): a
// lower ceiling leaves room for the peaks of loud talkers, the 30 dB gain and
// the lower voice threshold reach quiet ones, the 300 Hz high-pass and the
// 3 dB cap of the frequency path keep low rumble and pauses from steering the
// level, and the slower fall of the frequency path holds the level between
// words.
Aurvox_AGC_Params steady_params(Aurvox_AGC_Params p) {
    // The values here and below are record codes written directly, without from_user's checks, so
    // they must already lie in the fields' ranges. Fields not named keep what the caller's record
    // held.
    p.cLevelCeil = -8;
    p.cVadLevelThr = -50;
    p.cMaxGain = 30;
    p.cFreqGainSel = 1;          // 3 dB
    p.cHpfMode = 4;              // 300 Hz
    p.sFreqGainDownStep = 512;   // 0.5 dB per frame
    return p;
}

// Measured on the noisy-room scenes (aurvox-evaluate --rooms): at 30 dB the
// rise hold keeps the time gain across sharp transients and the babble in
// the pauses down (by the frame SNR, not by the margin), a talker in loud
// steady noise at its level and the gain on music still, which costs none of
// steady's goals (the noise in pauses is held a little less far down, still
// over 5 dB); a smaller margin would leave a talker who moves away low for
// seconds and buys nothing more.
Aurvox_AGC_Params noisy_params(Aurvox_AGC_Params p) {
    // Built on steady, so a change to steady_params changes this preset too.
    p = steady_params(p);
    p.cRiseHold = 30;
    return p;
}

// '-' and '_' count as the same character, so "max_gain" finds "max-gain". Case still matters, and
// the lengths must agree.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] == '_' ? '-' : a[i], y = b[i] == '_' ? '-' : b[i];
        if (x != y) return false;
    }
    return true;
}

// Six significant digits are enough for a Q10 field to survive being printed and read again: 32767
// / 1024 prints as 31.999, and 31.999 * 1024 = 32766.976 rounds back to 32767.
std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

// The index is the last number of a catalogue entry and is not bounds-checked, so a wrong one
// would silently read and write another parameter's field.
const RecordField &record_field(const ParamSpec &spec) { return kRecordFields[spec.index]; }

std::string with_unit(const ParamSpec &spec) {
    return spec.unit[0] ? std::string(" ") + spec.unit : std::string();
}

}  // namespace

std::span<const ParamSpec> param_catalogue() { return kCatalogue; }

// Looks up the user's name for a parameter, not the record's field name. The pointer leads into
// the constant catalogue, so the caller does not own it; null means the name is unknown.
const ParamSpec *find_param(std::string_view name) {
    for (const ParamSpec &s : kCatalogue) {
        if (same_name(s.name, name)) return &s;
    }
    return nullptr;
}

int32_t get_field(const Aurvox_AGC_Params &p, const ParamSpec &spec) { return record_field(spec).get(p); }

// Takes the stored code, not the user's value, and checks no range here; from_user and parse_value
// are what yield a checked code.
void set_field(Aurvox_AGC_Params &p, const ParamSpec &spec, int32_t field) { record_field(spec).set(p, field); }

double to_user(const ParamSpec &spec, int32_t field) {
    if (spec.kind == ParamKind::kChoice) {
        for (const ParamChoice &c : spec.choices) {
            // Code 4 of the high-pass gives "300" and so 300; code 0 gives "off" and so 0.
            if (c.field == field) return c.text[0] == 'o' ? 0 : std::atof(c.text);
        }
        // A code outside the list comes back as it is rather than as an error.
        return field;
    }
    return field / spec.scale;
}

// Checks a value in user units and returns the code to store, or nullopt with the reason in
// *error. error may be null, and is left untouched on success.
std::optional<int32_t> from_user(const ParamSpec &spec, double value, std::string *error) {
    const auto fail = [&](const char *why) -> std::optional<int32_t> {
        // parse_value cuts this message at its first colon to swap in the user's own text, so
        // nothing before that colon may contain another.
        if (error) *error = std::string(spec.name) + " " + number(value) + ": " + why + "; valid: " + range_text(spec);
        return std::nullopt;
    };
    // This has to come first: a NaN compares false with both limits and would pass the range test
    // below, then reach lround.
    if (!std::isfinite(value)) return fail("not a number");
    switch (spec.kind) {
        case ParamKind::kSwitch:
            if (value != 0 && value != 1) return fail("not on (1) or off (0)");
            return static_cast<int32_t>(value);
        case ParamKind::kChoice:
            for (const ParamChoice &c : spec.choices) {
                // Exact comparison works because the choices are small whole numbers: 300 selects
                // code 4 of the high-pass, 0 selects "off", and 299 is refused.
                if (to_user(spec, c.field) == value) return c.field;
            }
            return fail("not one of the choices");
        case ParamKind::kNumber:
            break;
    }
    // Testing before scaling also keeps the product small enough for the conversion to int32_t.
    if (value < spec.min || value > spec.max) return fail("out of range");
    if (spec.integral() && value != std::floor(value)) return fail("not a whole number");
    // Rounds to the nearest step, halves away from zero: 0.3 at scale 1024 is 307.2 and is stored
    // as 307, a little under what was asked.
    const int32_t field = static_cast<int32_t>(std::lround(value * spec.scale));
    const RecordField &rf = record_field(spec);
    // The record's table has limits of its own, in stored codes; the value must satisfy both
    // tables.
    if (field < rf.lo || field > rf.hi) return fail("out of range");
    return field;
}

// Reads text as a user types it and returns the code to store. Only numbers pass through
// from_user; switches and choices are matched as words, case included.
std::optional<int32_t> parse_value(const ParamSpec &spec, std::string_view text, std::string *error) {
    // strtod needs a terminated string, which a string_view does not promise.
    const std::string t(text);
    const auto fail = [&](const char *why) -> std::optional<int32_t> {
        if (error) *error = std::string(spec.name) + " " + t + ": " + why + "; valid: " + range_text(spec);
        return std::nullopt;
    };
    if (spec.kind == ParamKind::kSwitch) {
        if (t == "on" || t == "1" || t == "true" || t == "yes") return 1;
        if (t == "off" || t == "0" || t == "false" || t == "no") return 0;
        return fail("not on or off");
    }
    if (spec.kind == ParamKind::kChoice) {
        for (const ParamChoice &c : spec.choices) {
            // Matched as text, so "300.0" is refused although from_user would take 300.0, and the
            // high-pass is turned off by "off", not by "0".
            if (t == c.text) return c.field;
        }
        return fail("not one of the choices");
    }
    // Decimal numbers only: strtod alone would also take "0x1e" (30),
    // "inf", "nan" and leading blanks.
    if (t.find_first_not_of("0123456789+-.eE") != std::string::npos) return fail("not a number");
    char *end = nullptr;
    const double d = std::strtod(t.c_str(), &end);
    // Empty text needs its own test, since strtod then stops at the start, which is also the end.
    // The other test catches a partly read number such as "3-2". An overflow such as "1e999"
    // passes here as infinity and is refused by from_user.
    if (t.empty() || end != t.c_str() + t.size()) return fail("not a number");
    std::string why;
    auto field = from_user(spec, d, &why);
    if (!field) {
        // Report the text as given, not as strtod read it.
        const size_t colon = why.find(':');
        // For max-gain given as "1e2", from_user reports "max-gain 100: out of range"; the user
        // sees "max-gain 1e2: out of range" with the same list of valid values.
        if (error) *error = std::string(spec.name) + " " + t + why.substr(colon);
    }
    return field;
}

std::string format_value(const ParamSpec &spec, int32_t field) {
    switch (spec.kind) {
        case ParamKind::kSwitch:
            // A nonzero field of whatever value shows as "on".
            return field ? "on" : "off";
        case ParamKind::kChoice:
            for (const ParamChoice &c : spec.choices) {
                if (c.field == field) return c.text;
            }
            // An unlisted code is shown as its bare number, so a record filled in elsewhere can
            // still be printed.
            return std::to_string(field);
        case ParamKind::kNumber:
            break;
    }
    return number(field / spec.scale);
}

std::string range_text(const ParamSpec &spec) {
    switch (spec.kind) {
        case ParamKind::kSwitch:
            return "on or off";
        case ParamKind::kChoice: {
            std::string s;
            for (size_t i = 0; i < spec.choices.size(); ++i) {
                // Joins with commas and a final "or", as in "0, 3 or 6"; the unit follows once,
                // after the last choice.
                s += i == 0 ? "" : i + 1 == spec.choices.size() ? " or " : ", ";
                s += spec.choices[i].text;
            }
            return s + with_unit(spec);
        }
        case ParamKind::kNumber:
            break;
    }
    std::string s = "[";
    s += number(spec.min);
    s += " .. ";
    s += number(spec.max);
    s += "]";
    if (spec.unit[0]) s += std::string(" in ") + spec.unit;
    // The divisor is the field's scale, so the user learns that finer values are accepted but
    // rounded.
    if (!spec.integral()) s += ", in steps of 1/" + number(spec.scale) + " (rounded to the nearest)";
    return s;
}

// The default is read from the engine's own default record at each call, so the catalogue holds no
// second copy to keep in step.
std::string describe(const ParamSpec &spec) {
    return std::string(spec.blurb) + "; " + range_text(spec) + ", default " +
           format_value(spec, get_field(g_stAurvox_AGC_Params, spec));
}

std::span<const Preset> presets() { return kPresets; }

// Starts from a copy of the engine's defaults and applies the preset on top. The name must match
// exactly, without the '-' and '_' folding of find_param; an unknown one gives nullopt.
std::optional<Aurvox_AGC_Params> preset_params(std::string_view name, int8_t sample_rate) {
    Aurvox_AGC_Params p = g_stAurvox_AGC_Params;
    // Stored unchecked, so the -1 that rate_code returns for other rates would go into the record
    // as it is.
    p.cSampleRate = sample_rate;
    if (name == "default") return p;
    if (name == "profile1") return host_profile1(p);
    if (name == "profile2") return host_profile2(p);
    if (name == "steady") return steady_params(p);
    if (name == "noisy") return noisy_params(p);
    return std::nullopt;
}

std::string preset_names() {
    std::string s;
    const size_t n = std::size(kPresets);
    for (size_t i = 0; i < n; ++i) {
        s += i == 0 ? "" : i + 1 == n ? " or " : ", ";
        s += kPresets[i].name;
    }
    return s;
}

// 32000 and 48000 Hz also give -1: FullBandStream takes those rates itself and sets the record's
// code to 1.
int8_t rate_code(uint32_t hz) { return hz == 8000 ? 0 : hz == 16000 ? 1 : -1; }

}  // namespace aurvox::frontend
