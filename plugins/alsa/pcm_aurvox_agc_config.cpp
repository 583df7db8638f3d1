/*
 * Turns the plugin's ALSA configuration block into a Settings record and a borrowed slave node,
 * then opens the PCM which that node describes. parse_config comes first: it walks the keys, sends
 * each tuning key through parse_field to the shared parameter catalogue, and finally has the
 * engine check the combined record. open_slave takes the node found there and resolves it to a PCM
 * name or an inline definition. Errors are reported through SNDERR where they are found, and
 * callers see only a negative code.
 */
#include "pcm_aurvox_agc_config.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace aurvox::alsa {

namespace {

using frontend::ParamKind;
using frontend::ParamSpec;

// One table serves both directions, name to code in parse_config and code to name in mode_name, so
// a new mode needs an entry here and in the text of the unknown-mode error.
struct Mode {
    const char *name;
    uint32_t code;
};
constexpr Mode kModes[] = {
    {"full", AURVOX_AGC_MODE_FULL},
    {"bypass", AURVOX_AGC_MODE_BYPASS},
    {"no-voice", AURVOX_AGC_MODE_NO_VOICE},
};

// Built from the catalogue at the time of the error, so the list follows the parameters; only the
// three leading keys are written by hand.
std::string key_list() {
    std::string s = "slave, preset, mode";
    for (const ParamSpec &spec : frontend::param_catalogue()) s += ", " + key_name(spec);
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
            // The shortest text that reads back as the same double: the
            // value as the user wrote it (3.0001, not 3.0001000000000002).
            char buf[40];
            // Seventeen significant digits are enough to reproduce any double, so the loop ends
            // with a text that reads back equal. For 3.0001, one to four digits give "3", which
            // differs, and five give "3.0001", which matches.
            for (int digits = 1; digits <= 17; ++digits) {
                std::snprintf(buf, sizeof buf, "%.*g", digits, v);
                if (std::strtod(buf, nullptr) == v) break;
            }
            text = buf;
            break;
        }
        case SND_CONFIG_TYPE_STRING: {
            const char *s = nullptr;
            snd_config_get_string(node, &s);
            // A number in quotes arrives as a string and is refused here, even if its text would
            // parse.
            if (spec.kind == ParamKind::kNumber) {
                SNDERR("aurvox_agc: %s takes a number, not the string \"%s\"; valid: %s", key, s ? s : "",
                       frontend::range_text(spec).c_str());
                return false;
            }
            text = s ? s : "";
            break;
        }
        default:
            SNDERR("aurvox_agc: %s takes a single value, not a compound; valid: %s", key,
                   frontend::range_text(spec).c_str());
            return false;
    }
    const auto v = frontend::parse_value(spec, text, &error);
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

}  // namespace

// *slave must be null on entry, because the missing-slave test below relies on it. The node stored
// there still belongs to conf, so conf has to outlive its use. On failure settings may be partly
// filled.
int parse_config(snd_config_t *conf, Settings *settings, snd_config_t **slave) {
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t *node = snd_config_iterator_entry(i);
        const char *key = nullptr;
        if (snd_config_get_id(node, &key) < 0) continue;
        // These keys are not parameters; without the skip they would go on to the catalogue lookup
        // like any other key.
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
            // Used only to test that the name exists; the values are fetched again by record()
            // once a rate is given.
            if (!frontend::preset_params(s, 1)) {
                SNDERR("aurvox_agc: preset \"%s\" is not known; valid: %s", s,
                       frontend::preset_names().c_str());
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
        const ParamSpec *spec = frontend::find_param(key);
        if (!spec) {
            SNDERR("aurvox_agc: unknown key \"%s\"; keys: %s", key, key_list().c_str());
            return -EINVAL;
        }
        int32_t field = 0;
        if (!parse_field(node, key, *spec, &field)) return -EINVAL;
        // Only collected here, not applied: record() starts from the preset and then sets these
        // fields, so an explicit key overrides the preset even when it is written before it.
        settings->fields.push_back({spec, field});
    }
    if (!*slave) {
        SNDERR("aurvox_agc: no slave PCM: add slave.pcm \"name\"");
        return -EINVAL;
    }
    // Each value is in its range; the record as a whole must pass too, at
    // either rate, so that hw_params cannot fail on it later.
    for (int8_t rate = 0; rate <= 1; ++rate) {
        // A fresh record per pass, since a preset is looked up by rate and its values may pass at
        // one rate and not the other.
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


std::string key_name(const ParamSpec &spec) {
    std::string s = spec.name;
    std::replace(s.begin(), s.end(), '-', '_');
    return s;
}

// A code that is not in the table is reported as "full".
const char *mode_name(uint32_t mode) {
    for (const Mode &m : kModes) {
        if (m.code == mode) return m.name;
    }
    return "full";
}

// Returns a negative error code on failure. *name receives a label for the slave: its PCM name, or
// "of type " and the type for an inline definition.
int open_slave(snd_config_t *root, snd_config_t *slave, snd_pcm_stream_t stream, int mode, snd_pcm_t **out,
               std::string *name) {
    snd_config_t *def = nullptr;  // an expanded pcm_slave block, deleted at the end
    const char *s = nullptr;
    if (snd_config_get_string(slave, &s) >= 0) {
        // The search returns a newly expanded tree that this function owns. The pcm node found
        // later may point into it, so it is deleted only after the open.
        const int err = snd_config_search_definition(root, "pcm_slave", s, &def);
        if (err < 0) {
            SNDERR("aurvox_agc: no pcm_slave \"%s\"; for a PCM write slave.pcm \"%s\"", s, s);
            return err;
        }
        slave = def;
    }
    snd_config_t *pcm = nullptr;
    int err = 0;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, slave) {
        snd_config_t *node = snd_config_iterator_entry(i);
        const char *key = nullptr;
        if (snd_config_get_id(node, &key) < 0) continue;
        if (std::strcmp(key, "pcm") == 0) {
            pcm = node;
        } else {
            // The loop goes on after a bad key, so each one gets its own line; err stays set and
            // blocks the open.
            SNDERR("aurvox_agc: slave takes only pcm (the slave PCM's name or definition), not %s; "
                   "the slave runs S16 mono at the application's rate",
                   key);
            err = -EINVAL;
        }
    }
    if (err == 0 && !pcm) {
        SNDERR("aurvox_agc: no slave PCM: add slave.pcm \"name\"");
        err = -EINVAL;
    }
    mode |= SND_PCM_NONBLOCK;
    if (err == 0 && snd_config_get_string(pcm, &s) >= 0) {
        *name = s;
        err = snd_pcm_open_lconf(out, s, stream, mode, root);
    } else if (err == 0) {
        // A definition in place: opened by name from a copy of the
        // configuration that holds it as one more PCM.
        snd_config_t *type = nullptr;
        const char *t = nullptr;
        *name = "of type ";
        *name += snd_config_search(pcm, "type", &type) >= 0 && snd_config_get_string(type, &t) >= 0 ? t : "?";
        constexpr const char *kId = "aurvox_agc_slave";
        snd_config_t *conf = nullptr, *pcms = nullptr, *copy = nullptr;
        // The extra PCM is added to a private copy, which leaves the caller's root untouched.
        if ((err = snd_config_copy(&conf, root)) >= 0) {
            // A configuration without a "pcm" compound gets an empty one, to have a place for the
            // definition.
            if (snd_config_search(conf, "pcm", &pcms) < 0 && (err = snd_config_make_compound(&pcms, "pcm", 0)) >= 0) {
                err = snd_config_add(conf, pcms);
            }
            // An entry with this id is already there when root is itself such a copy, as with one
            // inline slave inside another. It must go before the add, which refuses duplicate ids.
            // The pcm node lives outside conf, so this cannot free it.
            if (err >= 0 && snd_config_search(pcms, kId, &copy) >= 0) snd_config_delete(copy);
            // The copy still carries the id "pcm" from its source; renaming it is what lets the
            // open below find it under kId.
            if (err >= 0 && (err = snd_config_copy(&copy, pcm)) >= 0 && (err = snd_config_set_id(copy, kId)) >= 0) {
                err = snd_config_add(pcms, copy);
            }
            if (err >= 0) err = snd_pcm_open_lconf(out, kId, stream, mode, conf);
            // Also frees the nodes that were added to it, whether or not the open succeeded.
            snd_config_delete(conf);
        }
    }
    if (def) snd_config_delete(def);
    return err;
}


}  // namespace aurvox::alsa
