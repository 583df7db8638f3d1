// The parameter record as readable command-line options: one option per
// field, in the user's units, with its range and default from the engine.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

#include "aurvox_agc.h"

namespace aurvox::cli {

struct ParamOption {
    const char *flag;     // "--max-gain"
    const char *unit;     // "dB"
    const char *range;    // "0 .. 30"
    const char *help;
    int32_t status;       // the engine's code for this field
    double scale;         // user value * scale = field value (1024 for dB Q10)
    bool is_switch;       // on/off
};

// Options in record order; index i belongs to record field i (11 bytes, then
// 8 halfwords), except cSampleRate, which comes from the file.
const std::vector<ParamOption> &param_options();

class ParamCli {
public:
    void add_to(CLI::App &app);
    // The record for a stream at this rate, presets and options applied, or
    // an error text naming the option, its value, its range and the code.
    std::optional<Aurvox_AGC_Params> build(int8_t sample_rate, std::string *error) const;

private:
    std::string preset_ = "default";
    std::vector<std::optional<std::string>> values_ = std::vector<std::optional<std::string>>(19);
};

// The two host profiles of the adapter, on top of the defaults.
Aurvox_AGC_Params preset_params(const std::string &name);

// Field i of the record as a number.
int32_t field_value(const Aurvox_AGC_Params &p, size_t i);

// "aurvox-agc info": the version and the defaults with their ranges.
void print_info();

}  // namespace aurvox::cli
