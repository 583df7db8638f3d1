// The ALSA plugin's definition: the AGC's keys, made from the parameter
// catalogue, and the slave PCM the plugin opens.
//
// Every key of the catalogue is accepted with '_' for '-' (level_ceil,
// max_gain, hpf, ...), in the catalogue's units and ranges, plus preset and
// mode. A key, value or type that is not accepted fails the open with an
// SNDERR line naming the key and what it takes: a typo never falls back to
// a default.
#pragma once

#include <alsa/asoundlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "params.h"

namespace aurvox::alsa {

// What the configuration asked for, kept until hw_params fixes the rate.
struct Settings {
    std::string preset = "default";
    uint32_t mode = AURVOX_AGC_MODE_FULL;
    struct Field {
        const frontend::ParamSpec *spec;
        int32_t value;
    };
    std::vector<Field> fields;  // in configuration order; a later key wins

    // The record for a stream at this rate code (0 = 8 kHz, 1 = 16 kHz).
    bool record(int8_t rate, Aurvox_AGC_Params *out) const {
        auto p = frontend::preset_params(preset, rate);
        if (!p) return false;
        for (const Field &f : fields) frontend::set_field(*p, *f.spec, f.value);
        *out = *p;
        return true;
    }
};

// The configuration key of a parameter: its name with '_' for '-'.
std::string key_name(const frontend::ParamSpec &spec);

// The mode key's name for an AURVOX_AGC_MODE_* code.
const char *mode_name(uint32_t mode);

// The whole definition; on success settings holds every key and slave the
// slave's definition. Refusals are SNDERR lines and -EINVAL.
int parse_config(snd_config_t *conf, Settings *settings, snd_config_t **slave);

// How many of this plugin's PCMs may be opened one inside another (as
// each other's slaves) before the open is taken for a loop; alsa-lib's
// own limit of definition levels.
constexpr int kMaxNesting = 64;

// The slave PCM of the definition's `slave` (slave.pcm "name", slave.pcm
// { definition }, or the name of a pcm_slave block), opened non-blocking:
// the plugin waits on it itself where the application blocks.
int open_slave(snd_config_t *root, snd_config_t *slave, snd_pcm_stream_t stream, int mode, snd_pcm_t **out,
               std::string *name);

}  // namespace aurvox::alsa
