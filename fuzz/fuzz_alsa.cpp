// Fuzz target: the ALSA plugin's configuration. The input becomes a PCM
// definition of type aurvox_agc (any of the catalogue's keys, preset, mode,
// unknown keys, each with an integer, a real, a string or a compound value,
// and a slave given by name, in place or through a pcm_slave block, over
// alsa-lib's null PCM), loaded by alsa-lib's own parser and opened through
// the plugin's own open function; an opened PCM then runs hw_params at a
// rate from the input and a few periods of audio. The plugin must open
// exactly the definitions its parser accepts, and an accepted definition
// must make a record the engine takes at both rates.

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "byte_reader.h"
#include "params.h"
#include "pcm_aurvox_agc_config.h"

extern "C" int _snd_pcm_aurvox_agc_open(snd_pcm_t **pcmp, const char *name, snd_config_t *root, snd_config_t *conf,
                                        snd_pcm_stream_t stream, int mode);

namespace fe = aurvox::frontend;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

extern "C" void quiet(const char *, int, const char *, int, const char *, ...) {}

using Reader = aurvox::fuzz::ByteReader;

// Up to max printable characters, safe inside the configuration's quotes.
std::string text(Reader &r, size_t max) {
    std::string s;
    const size_t len = r.u8() % (max + 1);
    for (size_t i = 0; i < len; ++i) {
        const char c = static_cast<char>(r.u8());
        s += c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '\'' ? c : '_';
    }
    return s;
}

std::string quoted(const std::string &s) { return "\"" + s + "\""; }

// A value the way a user might write one for this parameter, or anything.
std::string value(Reader &r, const fe::ParamSpec *spec) {
    switch (r.u8() % 8) {
        case 0: return std::to_string(static_cast<int32_t>(r.u32()));
        case 1: return std::to_string(static_cast<int8_t>(r.u8()));
        case 2: {
            char buf[40];
            std::snprintf(buf, sizeof buf, "%.6f", static_cast<int16_t>(r.u16()) / 1024.0);
            return buf;
        }
        case 3: {
            char buf[40];
            std::snprintf(buf, sizeof buf, "%.4f", static_cast<int16_t>(r.u16()) / 10000.0);
            return buf;
        }
        case 4:
            if (spec && !spec->choices.empty()) return quoted(spec->choices[r.u8() % spec->choices.size()].text);
            return quoted(r.u8() & 1 ? "on" : "off");
        case 5: {
            const auto presets = fe::presets();
            const uint8_t k = r.u8();
            if (k % 4 == 0) return quoted(k & 4 ? "bypass" : k & 8 ? "no-voice" : "full");
            return quoted(presets[k % presets.size()].name);
        }
        case 6: return "{ a " + std::to_string(r.u8()) + " }";
        default: return quoted(text(r, 12));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    snd_lib_error_set_handler(&quiet);
    Reader r{data, size};
    const auto catalogue = fe::param_catalogue();
    std::string def = "pcm.nul { type null }\npcm_slave.nulslave { pcm \"nul\" }\npcm.agc {\n type aurvox_agc\n";
    const uint8_t slave = r.u8();
    switch (slave % 5) {
        case 0: def += " slave.pcm \"nul\"\n"; break;
        case 1: def += " slave { pcm { type null } }\n"; break;
        case 2: def += " slave \"nulslave\"\n"; break;
        case 3: def += " slave.pcm \"missing\"\n"; break;
        default: break;  // no slave
    }
    const int entries = r.u8() % 10;
    for (int i = 0; i < entries; ++i) {
        const uint8_t k = r.u8();
        const fe::ParamSpec *spec = nullptr;
        std::string key;
        if (k < 3 * catalogue.size()) {
            spec = &catalogue[k % catalogue.size()];
            key = k < catalogue.size() ? aurvox::alsa::key_name(*spec) : spec->name;
        } else {
            static const char *const kOthers[] = {"preset", "mode", "comment", "hint", "type", "level__ceil"};
            key = k % 8 < 6 ? kOthers[k % 8] : "k" + text(r, 6);
        }
        def += " " + quoted(key) + " " + value(r, spec) + "\n";
    }
    def += "}\n";

    snd_config_t *root = nullptr;
    snd_input_t *in = nullptr;
    if (snd_config_top(&root) < 0) return 0;
    if (snd_input_buffer_open(&in, def.data(), static_cast<ssize_t>(def.size())) < 0) {
        snd_config_delete(root);
        return 0;
    }
    const int loaded = snd_config_load(root, in);
    snd_input_close(in);
    snd_config_t *conf = nullptr;
    if (loaded < 0 || snd_config_search(root, "pcm.agc", &conf) < 0) {
        snd_config_delete(root);
        return 0;
    }

    aurvox::alsa::Settings settings;
    snd_config_t *slave_conf = nullptr;
    const bool parsed = aurvox::alsa::parse_config(conf, &settings, &slave_conf) == 0;
    if (parsed) {
        for (const int8_t rate : {int8_t{0}, int8_t{1}}) {
            Aurvox_AGC_Params p{};
            check(settings.record(rate, &p));
            check(Aurvox_AGC_Check(&p) == AURVOX_AGC_OK);
        }
    }

    const snd_pcm_stream_t stream = r.u8() & 1 ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
    snd_pcm_t *pcm = nullptr;
    const int opened = _snd_pcm_aurvox_agc_open(&pcm, "agc", root, conf, stream, r.u8() & 1 ? SND_PCM_NONBLOCK : 0);
    check(opened < 0 || parsed);
    check(opened < 0 || slave % 5 < 3);
    check(opened == 0 || pcm == nullptr);
    if (opened == 0) {
        snd_pcm_hw_params_t *hw = nullptr;
        snd_pcm_hw_params_alloca(&hw);
        const uint8_t pick = r.u8();
        const unsigned rate = pick % 4 == 0 ? 8000 : pick % 4 == 1 ? 16000 : pick % 4 == 2 ? 44100 : r.u32() % 200000;
        snd_pcm_uframes_t period = 16 + r.u16() % 2048;
        if (snd_pcm_hw_params_any(pcm, hw) >= 0 && snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
            snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16) >= 0 &&
            snd_pcm_hw_params_set_channels(pcm, hw, 1) >= 0 && snd_pcm_hw_params_set_rate(pcm, hw, rate, 0) >= 0) {
            snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr);
            if (snd_pcm_hw_params(pcm, hw) >= 0) {
                check(rate == 8000 || rate == 16000);
                std::vector<int16_t> buf(period);
                for (auto &s : buf) s = static_cast<int16_t>(r.u16());
                for (int k = 0; k < 3; ++k) {
                    if (stream == SND_PCM_STREAM_PLAYBACK) {
                        snd_pcm_writei(pcm, buf.data(), buf.size());
                    } else {
                        snd_pcm_start(pcm);
                        snd_pcm_readi(pcm, buf.data(), buf.size());
                    }
                }
                snd_pcm_drop(pcm);
            }
        }
        snd_pcm_close(pcm);
    }
    snd_config_delete(root);
    return 0;
}
