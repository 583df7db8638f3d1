// ALSA filter plugin: the AGC on any PCM, by device name.
//
//   pcm.agc { type aurvox_agc  slave.pcm "plughw:0"  preset "profile1"  max_gain 20 }
//
// Built on alsa-lib's extplug: alsa-lib moves the samples between the
// application and the slave, and hands each stretch to transfer(), which
// runs it through a FrameStream: any number of samples in, as many out,
// 2 * frame - 1 samples later. The client side is S16 mono at 8000 or
// 16000 Hz; wrap the PCM in `plug` (with slave.rate) for anything else.
//
// Every key of the parameter catalogue is accepted with '_' for '-'
// (level_ceil, max_gain, hpf, ...), in the catalogue's units and ranges. A
// key, value or type that is not accepted fails the open with an SNDERR line
// naming the key and what it takes: a typo never falls back to a default.
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "params.h"
#include "stream.h"

namespace {

using aurvox::frontend::FrameStream;
using aurvox::frontend::ParamKind;
using aurvox::frontend::ParamSpec;

struct Mode {
    const char *name;
    uint32_t code;
};
constexpr Mode kModes[] = {
    {"full", AURVOX_AGC_MODE_FULL},
    {"bypass", AURVOX_AGC_MODE_BYPASS},
    {"no-voice", AURVOX_AGC_MODE_NO_VOICE},
};

// What the configuration asked for, kept until hw_params fixes the rate.
struct Settings {
    std::string preset = "default";
    uint32_t mode = AURVOX_AGC_MODE_FULL;
    struct Field {
        const ParamSpec *spec;
        int32_t value;
    };
    std::vector<Field> fields;  // in configuration order; a later key wins

    // The record for a stream at this rate code (0 = 8 kHz, 1 = 16 kHz).
    bool record(int8_t rate, Aurvox_AGC_Params *out) const {
        auto p = aurvox::frontend::preset_params(preset, rate);
        if (!p) return false;
        for (const Field &f : fields) aurvox::frontend::set_field(*p, *f.spec, f.value);
        *out = *p;
        return true;
    }
};

struct Plugin {
    snd_pcm_extplug_t ext{};
    Settings settings;
    FrameStream stream;
    // Staging for areas that are not plain S16 mono (step other than 16 bits).
    int16_t scratch_in[1024];
    int16_t scratch_out[1024];
};

// The configuration key of a parameter: its name with '_' for '-'.
std::string key_name(const ParamSpec &spec) {
    std::string s = spec.name;
    std::replace(s.begin(), s.end(), '-', '_');
    return s;
}

Plugin *plugin_of(snd_pcm_extplug_t *ext) { return static_cast<Plugin *>(ext->private_data); }

// Address of sample `offset` of a one-channel area.
int16_t *area_at(const snd_pcm_channel_area_t &a, snd_pcm_uframes_t offset) {
    return reinterpret_cast<int16_t *>(static_cast<char *>(a.addr) + (a.first + offset * a.step) / 8);
}

snd_pcm_sframes_t agc_transfer(snd_pcm_extplug_t *ext, const snd_pcm_channel_area_t *dst_areas,
                               snd_pcm_uframes_t dst_offset, const snd_pcm_channel_area_t *src_areas,
                               snd_pcm_uframes_t src_offset, snd_pcm_uframes_t size) {
    Plugin *pl = plugin_of(ext);
    const snd_pcm_channel_area_t &src = src_areas[0], &dst = dst_areas[0];
    if (src.step == 16 && dst.step == 16 && src.first % 8 == 0 && dst.first % 8 == 0) {
        pl->stream.process(area_at(src, src_offset), area_at(dst, dst_offset), size);
        return static_cast<snd_pcm_sframes_t>(size);
    }
    // Any other layout (alsa-lib hands packed mono areas today): gather,
    // process, scatter, a chunk at a time.
    for (snd_pcm_uframes_t done = 0; done < size;) {
        const snd_pcm_uframes_t n = std::min<snd_pcm_uframes_t>(size - done, std::size(pl->scratch_in));
        for (snd_pcm_uframes_t i = 0; i < n; ++i) pl->scratch_in[i] = *area_at(src, src_offset + done + i);
        pl->stream.process(pl->scratch_in, pl->scratch_out, n);
        for (snd_pcm_uframes_t i = 0; i < n; ++i) *area_at(dst, dst_offset + done + i) = pl->scratch_out[i];
        done += n;
    }
    return static_cast<snd_pcm_sframes_t>(size);
}

// Format and channels are constrained at open, so only the rate can be
// wrong here: extplug has no rate constraint, the slave's rates pass through.
int agc_hw_params(snd_pcm_extplug_t *ext, snd_pcm_hw_params_t *) {
    Plugin *pl = plugin_of(ext);
    const int8_t rate = aurvox::frontend::rate_code(ext->rate);
    if (rate < 0) {
        SNDERR("aurvox_agc: %u Hz is not supported: the AGC runs at 8000 or 16000 Hz; "
               "wrap the PCM in a plug with slave.rate 16000 to convert",
               ext->rate);
        return -EINVAL;
    }
    if (ext->format != SND_PCM_FORMAT_S16 || ext->channels != 1) {
        SNDERR("aurvox_agc: %s, %u channels is not supported: the AGC takes S16 mono; "
               "wrap the PCM in a plug to convert",
               snd_pcm_format_name(ext->format), ext->channels);
        return -EINVAL;
    }
    Aurvox_AGC_Params p{};
    pl->settings.record(rate, &p);  // validated at open for both rates
    int32_t status;
    try {
        status = pl->stream.open(p);  // the instance memory, of the engine's size
    } catch (const std::bad_alloc &) {
        return -ENOMEM;  // no exception may cross into alsa-lib
    }
    if (status != AURVOX_AGC_OK) {
        SNDERR("aurvox_agc: the engine refused the parameters (status %" PRId32 ")", status);
        return -EINVAL;
    }
    pl->stream.set_mode(pl->settings.mode);
    return 0;
}

// Called at every prepare (after hw_params, after an xrun, after drop):
// the stream starts afresh, as a newly opened one.
int agc_init(snd_pcm_extplug_t *ext) {
    plugin_of(ext)->stream.reset();
    return 0;
}

int agc_close(snd_pcm_extplug_t *ext) {
    delete plugin_of(ext);
    return 0;
}

void agc_dump(snd_pcm_extplug_t *ext, snd_output_t *out) {
    Plugin *pl = plugin_of(ext);
    const char *mode = "full";
    for (const Mode &m : kModes) {
        if (m.code == pl->settings.mode) mode = m.name;
    }
    snd_output_printf(out, "Aurvox AGC, preset %s, mode %s\n", pl->settings.preset.c_str(), mode);
    for (const Settings::Field &f : pl->settings.fields) {
        snd_output_printf(out, "  %s %s\n", key_name(*f.spec).c_str(),
                          aurvox::frontend::format_value(*f.spec, f.value).c_str());
    }
    if (pl->stream.is_open()) {
        snd_output_printf(out, "  added delay %zu frames (not included in snd_pcm_delay)\n", pl->stream.latency());
        snd_output_printf(out, "Its setup is:\n");
        snd_pcm_dump_setup(ext->pcm, out);
    }
}

const snd_pcm_extplug_callback_t kCallbacks = [] {
    snd_pcm_extplug_callback_t cb{};
    cb.transfer = agc_transfer;
    cb.close = agc_close;
    cb.hw_params = agc_hw_params;
    cb.init = agc_init;
    cb.dump = agc_dump;
    return cb;
}();

std::string key_list() {
    std::string s = "slave, preset, mode";
    for (const ParamSpec &spec : aurvox::frontend::param_catalogue()) s += ", " + key_name(spec);
    return s;
}

// The catalogue's error names the parameter as "level-ceil"; name it as the
// user wrote the key.
std::string as_keyed(const std::string &error, const ParamSpec &spec, const char *key) {
    const size_t n = std::strlen(spec.name);
    if (error.compare(0, n, spec.name) == 0) return key + error.substr(n);
    return error;
}

// One parameter key: its value in the user's unit, as an integer, a real or
// (for switches and choices) a string.
bool parse_field(snd_config_t *node, const char *key, const ParamSpec &spec, int32_t *field) {
    std::string text;
    std::string error;
    switch (snd_config_get_type(node)) {
        case SND_CONFIG_TYPE_INTEGER: {
            long v = 0;
            snd_config_get_integer(node, &v);
            text = std::to_string(v);
            break;
        }
        case SND_CONFIG_TYPE_INTEGER64: {
            long long v = 0;
            snd_config_get_integer64(node, &v);
            text = std::to_string(v);
            break;
        }
        case SND_CONFIG_TYPE_REAL: {
            double v = 0;
            snd_config_get_real(node, &v);
            if (spec.kind == ParamKind::kSwitch) {
                SNDERR("aurvox_agc: %s takes on or off, not the number %g", key, v);
                return false;
            }
            char buf[40];
            std::snprintf(buf, sizeof buf, "%.17g", v);
            text = buf;
            break;
        }
        case SND_CONFIG_TYPE_STRING: {
            const char *s = nullptr;
            snd_config_get_string(node, &s);
            if (spec.kind == ParamKind::kNumber) {
                SNDERR("aurvox_agc: %s takes a number, not the string \"%s\"; valid: %s", key, s ? s : "",
                       aurvox::frontend::range_text(spec).c_str());
                return false;
            }
            text = s ? s : "";
            break;
        }
        default:
            SNDERR("aurvox_agc: %s takes a single value, not a compound; valid: %s", key,
                   aurvox::frontend::range_text(spec).c_str());
            return false;
    }
    const auto v = aurvox::frontend::parse_value(spec, text, &error);
    if (!v) {
        SNDERR("aurvox_agc: %s", as_keyed(error, spec, key).c_str());
        return false;
    }
    *field = *v;
    return true;
}

bool parse_string(snd_config_t *node, const char *key, const char **out) {
    if (snd_config_get_string(node, out) < 0) {
        SNDERR("aurvox_agc: %s takes a string", key);
        return false;
    }
    return true;
}

// The whole definition; on success settings holds every key and slave the
// slave's definition.
int parse_config(snd_config_t *conf, Settings *settings, snd_config_t **slave) {
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t *node = snd_config_iterator_entry(i);
        const char *key = nullptr;
        if (snd_config_get_id(node, &key) < 0) continue;
        if (std::strcmp(key, "comment") == 0 || std::strcmp(key, "type") == 0 || std::strcmp(key, "hint") == 0) {
            continue;
        }
        if (std::strcmp(key, "slave") == 0) {
            *slave = node;
            continue;
        }
        if (std::strcmp(key, "preset") == 0) {
            const char *s = nullptr;
            if (!parse_string(node, key, &s)) return -EINVAL;
            if (!aurvox::frontend::preset_params(s, 1)) {
                SNDERR("aurvox_agc: preset \"%s\" is not known; valid: %s", s,
                       aurvox::frontend::preset_names().c_str());
                return -EINVAL;
            }
            settings->preset = s;
            continue;
        }
        if (std::strcmp(key, "mode") == 0) {
            const char *s = nullptr;
            if (!parse_string(node, key, &s)) return -EINVAL;
            const Mode *found = nullptr;
            for (const Mode &m : kModes) {
                if (std::strcmp(m.name, s) == 0) found = &m;
            }
            if (!found) {
                SNDERR("aurvox_agc: mode \"%s\" is not known; valid: full, bypass or no-voice", s);
                return -EINVAL;
            }
            settings->mode = found->code;
            continue;
        }
        const ParamSpec *spec = aurvox::frontend::find_param(key);
        if (!spec) {
            SNDERR("aurvox_agc: unknown key \"%s\"; keys: %s", key, key_list().c_str());
            return -EINVAL;
        }
        int32_t field = 0;
        if (!parse_field(node, key, *spec, &field)) return -EINVAL;
        settings->fields.push_back({spec, field});
    }
    if (!*slave) {
        SNDERR("aurvox_agc: no slave PCM: add slave.pcm \"name\"");
        return -EINVAL;
    }
    // Each value is in its range; the record as a whole must pass too, at
    // either rate, so that hw_params cannot fail on it later.
    for (int8_t rate = 0; rate <= 1; ++rate) {
        Aurvox_AGC_Params p{};
        settings->record(rate, &p);
        const int32_t status = Aurvox_AGC_Check(&p);
        if (status != AURVOX_AGC_OK) {
            SNDERR("aurvox_agc: the engine refuses these parameters (status %" PRId32 ")", status);
            return -EINVAL;
        }
    }
    return 0;
}

}  // namespace

// The module is built with hidden visibility: only alsa-lib's entry point
// and its version tag are exported.
#pragma GCC visibility push(default)
extern "C" {

SND_PCM_PLUGIN_DEFINE_FUNC(aurvox_agc) {
    // No exception may cross into alsa-lib: the configuration's strings and
    // lists are the only allocations that can throw.
    Plugin *pl = nullptr;
    snd_config_t *slave = nullptr;
    int err;
    try {
        Settings settings;
        err = parse_config(conf, &settings, &slave);
        if (err < 0) return err;
        pl = new Plugin;
        pl->settings = std::move(settings);
    } catch (const std::bad_alloc &) {
        delete pl;
        return -ENOMEM;
    }
    pl->ext.version = SND_PCM_EXTPLUG_VERSION;
    pl->ext.name = "Aurvox AGC";
    pl->ext.callback = &kCallbacks;
    pl->ext.private_data = pl;
    err = snd_pcm_extplug_create(&pl->ext, name, root, slave, stream, mode);
    if (err < 0) {
        delete pl;
        return err;
    }
    // From here on closing the PCM frees pl (agc_close).
    static const unsigned int kFormats[] = {SND_PCM_FORMAT_S16};
    static const unsigned int kChannels[] = {1};
    if ((err = snd_pcm_extplug_set_param_list(&pl->ext, SND_PCM_EXTPLUG_HW_FORMAT, 1, kFormats)) < 0 ||
        (err = snd_pcm_extplug_set_param_list(&pl->ext, SND_PCM_EXTPLUG_HW_CHANNELS, 1, kChannels)) < 0) {
        snd_pcm_extplug_delete(&pl->ext);
        return err;
    }
    *pcmp = pl->ext.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(aurvox_agc)

}  // extern "C"
#pragma GCC visibility pop
