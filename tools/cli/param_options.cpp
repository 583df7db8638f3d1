#include "cli/param_options.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "aurvox_agc.h"

namespace aurvox::cli {

namespace {

constexpr size_t kFields = 19;

// The user's value for the two fields that are codes in the record.
const int kHpfHz[6] = {0, 80, 120, 150, 300, 500};

void set_field(Aurvox_AGC_Params &p, size_t i, int32_t v) {
    if (i < 11) {
        (&p.cSampleRate)[i] = static_cast<int8_t>(v);
    } else {
        (&p.sFreqGainUpStep)[i - 11] = static_cast<int16_t>(v);
    }
}

std::string shown(const ParamOption &o, int32_t field) {
    char buf[48];
    if (o.is_switch) return field ? "on" : "off";
    if (std::strcmp(o.flag, "--hpf") == 0) {
        return field >= 0 && field <= 5 ? (field ? std::to_string(kHpfHz[field]) : std::string("off")) : std::to_string(field);
    }
    if (std::strcmp(o.flag, "--freq-gain-max") == 0) return std::to_string(3 * field);
    std::snprintf(buf, sizeof buf, o.scale == 1 ? "%.0f" : "%g", field / o.scale);
    return buf;
}

}  // namespace

const std::vector<ParamOption> &param_options() {
    static const std::vector<ParamOption> options = {
        {"", "", "", "", -7, 1, false},  // cSampleRate: from the file
        {"--level-ceil", "dBFS", "-40 .. -1", "target output level; also sets the output limiter", -8, 1, false},
        {"--vad-level", "dBFS", "-65 .. -20", "lowest level that can count as voice", -9, 1, false},
        {"--max-gain", "dB", "0 .. 30", "largest gain", -10, 1, false},
        {"--min-gain", "dB", "-40 .. 0", "smallest gain", -11, 1, false},
        {"--gain-speed", "0.01 dB/frame", "0 .. 10", "time-gain step per frame; 0 holds the fixed gain", -12, 1, false},
        {"--freq-gain-max", "dB", "0, 3 or 6", "largest gain of the frequency path", -13, 1, false},
        {"--background-atten", "dB", "0 .. 10", "attenuation of background frames; 0 = off", -14, 1, false},
        {"--background-floor", "dBFS", "-50 .. -15", "floor of the background tracker", -15, 1, false},
        {"--hpf", "Hz", "off, 80, 120, 150, 300 or 500", "input high-pass filter cut-off", -16, 1, false},
        {"--auto-gate", "", "on or off", "fade frames whose level without gain is below --vad-level", -17, 1, true},
        {"--freq-gain-up", "dB/frame", "0 .. 1", "raise step of the frequency-path gain", -18, 1024, false},
        {"--freq-gain-down", "dB/frame", "0 .. 3", "lowering step of the frequency-path gain", -19, 1024, false},
        {"--fixed-gain", "dB", "-3 .. 3", "time gain at the start, and while --gain-speed is 0", -20, 1024, false},
        {"--band-weighting", "", "on or off", "per-band noise weighting of the frequency gain", -21, 1, true},
        {"--control-threshold", "", "0 .. 32767", "the control value (32767 here) must exceed it to raise a gain", -22, 1, false},
        {"--level-smoothing", "", "0 .. 1", "weight of the old value in the smoothed level", -23, 1024, false},
        {"--noise-weight", "", "any, 0.9 typical", "strength of the per-band noise weighting", 0, 1024, false},
        {"--quiet-frames-max", "frames", "-32768 .. 32767", "limit of the quiet-frame count", 0, 1, false},
    };
    return options;
}

int32_t field_value(const Aurvox_AGC_Params &p, size_t i) {
    return i < 11 ? (&p.cSampleRate)[i] : (&p.sFreqGainUpStep)[i - 11];
}

Aurvox_AGC_Params preset_params(const std::string &name) {
    Aurvox_AGC_Params p = g_stAurvox_AGC_Params;
    if (name == "profile1") {
        p.cLevelCeil = -2; p.cFreqGainSel = 0; p.sBandWeightOn = 0; p.cGainSpeed = 5; p.cMaxGain = 10; p.sNoiseWeight = 716;
    } else if (name == "profile2") {
        p.cLevelCeil = -2; p.cAutoTimeCtrl = 0; p.cVadLevelThr = -40; p.sBandWeightOn = 1; p.cMaxGain = 15; p.sNoiseWeight = 921;
    }
    return p;
}

void ParamCli::add_to(CLI::App &app) {
    app.add_option("--preset", preset_, "parameter set the options start from: default, profile1, profile2 (the host profiles)")
        ->check(CLI::IsMember({"default", "profile1", "profile2"}))
        ->capture_default_str()
        ->group("Parameters");
    const auto &opts = param_options();
    for (size_t i = 1; i < kFields; ++i) {
        const ParamOption &o = opts[i];
        std::string help = std::string(o.help) + " [" + o.range + (o.unit[0] ? std::string(" ") + o.unit : "") +
                           ", default " + shown(o, field_value(g_stAurvox_AGC_Params, i)) + "]";
        app.add_option(o.flag, values_[i], help)->group("Parameters");
    }
}

std::optional<Aurvox_AGC_Params> ParamCli::build(int8_t sample_rate, std::string *error) const {
    Aurvox_AGC_Params p = preset_params(preset_);
    p.cSampleRate = sample_rate;
    const auto &opts = param_options();
    for (size_t i = 1; i < kFields; ++i) {
        if (!values_[i]) continue;
        const ParamOption &o = opts[i];
        const std::string &text = *values_[i];
        const auto range_error = [&](const char *why) {
            *error = std::string(o.flag) + " " + text + ": " + why + "; valid: " + o.range +
                     (o.unit[0] ? std::string(" ") + o.unit : "") +
                     (o.status ? " (engine status " + std::to_string(o.status) + ")" : "");
            return std::nullopt;
        };
        int64_t v = 0;
        if (o.is_switch) {
            if (text != "on" && text != "off") return range_error("not on or off");
            v = text == "on";
        } else if (std::strcmp(o.flag, "--hpf") == 0) {
            v = -1;
            for (int m = 0; m < 6; ++m) {
                if (text == (m ? std::to_string(kHpfHz[m]) : std::string("off"))) v = m;
            }
            if (v < 0) return range_error("not a supported cut-off");
        } else {
            char *end = nullptr;
            const double d = std::strtod(text.c_str(), &end);
            if (end == text.c_str() || *end != '\0' || !std::isfinite(d)) return range_error("not a number");
            const double scaled = std::round(d * o.scale);
            if (std::strcmp(o.flag, "--freq-gain-max") == 0) {
                if (d != 0 && d != 3 && d != 6) return range_error("out of range");
                v = static_cast<int64_t>(d) / 3;
            } else {
                const double lo = i < 11 ? -128 : -32768, hi = i < 11 ? 127 : 32767;
                if (scaled < lo || scaled > hi) return range_error("out of range");
                v = static_cast<int64_t>(scaled);
            }
        }
        set_field(p, i, static_cast<int32_t>(v));
    }
    const int32_t status = Aurvox_AGC_Check(&p);
    if (status != 0) {
        for (size_t i = 1; i < kFields; ++i) {
            if (opts[i].status != status) continue;
            const ParamOption &o = opts[i];
            *error = std::string(o.flag) + " " + (values_[i] ? *values_[i] : shown(o, field_value(p, i))) +
                     ": out of range; valid: " + o.range + (o.unit[0] ? std::string(" ") + o.unit : "") +
                     " (engine status " + std::to_string(status) + ")";
            return std::nullopt;
        }
        *error = "the parameter record was rejected (engine status " + std::to_string(status) + ")";
        return std::nullopt;
    }
    return p;
}

void print_info() {
    const Aurvox_AGC_Version *v = nullptr;
    Aurvox_AGC_GetVersion(&v);
    std::printf("%s\nbuild tool: %s\nbuild time: %s\n\n", v->acVersion, v->acBuildTool, v->acBuildTime);
    std::printf("%-22s %-14s %-32s %s\n", "option", "default", "valid", "meaning");
    const auto &opts = param_options();
    for (size_t i = 1; i < kFields; ++i) {
        const ParamOption &o = opts[i];
        const std::string def = shown(o, field_value(g_stAurvox_AGC_Params, i)) + (o.unit[0] ? std::string(" ") + o.unit : "");
        std::printf("%-22s %-14s %-32s %s\n", o.flag, def.c_str(), o.range, o.help);
    }
    std::printf("\nsample rates: 8000 and 16000 Hz (others with --resample); frames of 10 ms\n");
}

}  // namespace aurvox::cli
