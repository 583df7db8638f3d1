// The parameter catalogue: every field of the engine's parameter record in
// the user's units, with its range, default, step and meaning, and the named
// presets. The command-line tool's options, the GStreamer element's
// properties and the ALSA plugin's configuration keys are all made from it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "aurvox_agc.h"

namespace aurvox::frontend {

enum class ParamKind : uint8_t {
    kNumber,  // a number in the user's unit: field = round(value * scale)
    kSwitch,  // on/off: field 1/0
    kChoice,  // one of a few named values (the high-pass cut-off, the frequency-path cap)
};

struct ParamChoice {
    const char *text;  // "off", "150"
    int32_t field;     // the record's code for it
};

struct ParamSpec {
    const char *name;   // "level-ceil": the option --level-ceil, the property level-ceil, the key level_ceil
    const char *field;  // the record's field, "cLevelCeil"
    const char *unit;   // "dBFS", "dB", "dB/frame", "" for none
    const char *blurb;  // what it does, one or two sentences
    ParamKind kind;
    double min, max;    // inclusive range in the user's unit (kNumber)
    double scale;       // user value * scale = field value; 1 for whole-unit fields
    std::span<const ParamChoice> choices;  // kChoice only
    int32_t status;     // the engine's code for an out-of-range field, 0 = never checked
    size_t index;       // position in the record (0 is cSampleRate, which is not in the catalogue)

    // Whole-unit fields take whole numbers only; scaled ones are rounded to
    // the nearest step of 1/scale.
    bool integral() const { return scale == 1; }
};

// Every field but cSampleRate (which follows from the stream), in record order.
std::span<const ParamSpec> param_catalogue();

// By name; '-' and '_' are the same ("level_ceil" finds level-ceil).
const ParamSpec *find_param(std::string_view name);

int32_t get_field(const Aurvox_AGC_Params &p, const ParamSpec &spec);
void set_field(Aurvox_AGC_Params &p, const ParamSpec &spec, int32_t field);

// A field's value in the user's unit (kNumber: field / scale; kSwitch: 0/1;
// kChoice: the choice's number, 0 for "off").
double to_user(const ParamSpec &spec, int32_t field);

// A value in the user's unit to the field, or nullopt with an error text that
// names the parameter, the value and the allowed range.
std::optional<int32_t> from_user(const ParamSpec &spec, double value, std::string *error);

// Text as a user writes it ("-3", "0.5", "on", "off", "150") to the field;
// errors as from_user.
std::optional<int32_t> parse_value(const ParamSpec &spec, std::string_view text, std::string *error);

// The field as a user reads it: "-2", "0.9", "on", "150", "off".
std::string format_value(const ParamSpec &spec, int32_t field);

// "-40 .. -1", "on or off", "off, 80, 120, 150, 300 or 500".
std::string range_text(const ParamSpec &spec);

// "target output level ... [-40 .. -1] in dBFS, default -2" - for help texts.
std::string describe(const ParamSpec &spec);

struct Preset {
    const char *name;   // "default", "profile1", "profile2", "steady", "noisy"
    const char *blurb;
};

std::span<const Preset> presets();

// The preset's record for a stream at this rate (0 = 8 kHz, 1 = 16 kHz), or
// nullopt for an unknown name.
std::optional<Aurvox_AGC_Params> preset_params(std::string_view name, int8_t sample_rate);

// "default, profile1, profile2, steady or noisy".
std::string preset_names();

// The record code of a sample rate in Hz: 0 for 8000, 1 for 16000, -1 otherwise.
int8_t rate_code(uint32_t hz);

}  // namespace aurvox::frontend
