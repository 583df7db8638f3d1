// The parameter catalogue as command-line options: --NAME for every entry,
// with the catalogue's help, ranges and errors, and --preset.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

#include "aurvox_agc.h"

namespace aurvox::cli {

class ParamCli {
public:
    void add_to(CLI::App &app);

    // Checks every value given; throws Failure naming the option, the value
    // and the valid range. Call once after parsing.
    void validate();

    // The record for a stream at this rate code (0 = 8 kHz, 1 = 16 kHz):
    // the preset with the options on top. validate() first.
    Aurvox_AGC_Params record(int8_t rate_code) const;

private:
    std::string preset_ = "default";
    std::vector<std::optional<std::string>> texts_;  // per catalogue entry, as typed
    std::vector<std::optional<int32_t>> fields_;     // per catalogue entry, after validate()
};

// "aurvox-agc info": the version, then every option with its default, its
// range and what it does.
void print_info();

}  // namespace aurvox::cli
