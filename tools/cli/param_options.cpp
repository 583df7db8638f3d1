/*
 * Turns the parameter catalogue into command-line options and the typed texts into an engine
 * parameter record. The texts, the parsed fields and the catalogue share one index, so the
 * catalogue must keep its order for the whole run. add_to() sizes both lists and comes first, then
 * the parse fills the texts, validate() turns them into fields, and record() lays those over the
 * preset.
 */
#include "cli/param_options.h"

#include <cstdio>

#include "aurvox_project_version.h"

#include "cli/audio.h"
#include "cli/failure.h"
#include "params.h"

namespace aurvox::cli {

namespace fe = aurvox::frontend;

namespace {

const char *type_name(const fe::ParamSpec &s) {
    switch (s.kind) {
        case fe::ParamKind::kSwitch: return "on|off";
        case fe::ParamKind::kChoice: return "CHOICE";
        case fe::ParamKind::kNumber: break;
    }
    return "NUMBER";
}

}  // namespace

void ParamCli::add_to(CLI::App &app) {
    std::string preset_help = "parameter set the options start from:";
    std::vector<std::string> names;
    for (const fe::Preset &p : fe::presets()) {
        // An empty name list marks the first preset, so the name is appended only after this line:
        // " a (x)", then "; b (y)".
        preset_help += std::string(names.empty() ? " " : "; ") + p.name + " (" + p.blurb + ")";
        names.emplace_back(p.name);
    }
    app.add_option("--preset", preset_, preset_help)
        ->check(CLI::IsMember(names))
        ->capture_default_str()
        ->group("Parameters");
    const auto catalogue = fe::param_catalogue();
    // Sized before the loop because each option keeps a reference to its element: resizing the
    // list or moving this object before the parse would leave those references dangling.
    texts_.assign(catalogue.size(), std::nullopt);
    fields_.assign(catalogue.size(), std::nullopt);
    for (size_t i = 0; i < catalogue.size(); ++i) {
        const fe::ParamSpec &s = catalogue[i];
        app.add_option(std::string("--") + s.name, texts_[i], fe::describe(s))
            ->type_name(type_name(s))
            ->group("Parameters");
    }
}

void ParamCli::validate() {
    const auto catalogue = fe::param_catalogue();
    for (size_t i = 0; i < catalogue.size(); ++i) {
        // An option that was not given stays empty in both lists, which lets the preset's value
        // stand.
        if (!texts_[i]) continue;
        std::string error;
        fields_[i] = fe::parse_value(catalogue[i], *texts_[i], &error);
        if (!fields_[i]) fail("--" + error);
    }
    // The catalogue's ranges are the engine's, so the engine accepts any
    // record made of them; a refusal here is the tool's fault, not the user's.
    const Aurvox_AGC_Params p = record(0);
    // Only the record for rate code 0 is checked here; run_process() hands the one for the real
    // rate to the stream's open().
    const int32_t status = Aurvox_AGC_Check(&p);
    if (status != AURVOX_AGC_OK) {
        fail("the engine refused the parameter record (status " + std::to_string(status) +
             "), although every value is in its range");
    }
}

Aurvox_AGC_Params ParamCli::record(int8_t rate_code) const {
    // The pointer must not be null: a typed name has passed IsMember, and the initial "default"
    // has to remain a preset name.
    Aurvox_AGC_Params p = *fe::preset_params(preset_, rate_code);
    const auto catalogue = fe::param_catalogue();
    for (size_t i = 0; i < catalogue.size(); ++i) {
        if (fields_[i]) fe::set_field(p, catalogue[i], *fields_[i]);
    }
    return p;
}

void print_info() {
    const Aurvox_AGC_Version *v = nullptr;
    Aurvox_AGC_GetVersion(&v);
    std::printf("aurvox-agc %s\nengine: %s\nbuild tool: %s\nbuild time: %s\n\n", AURVOX_PROJECT_VERSION, v->acVersion,
                v->acBuildTool, v->acBuildTime);
    // The ranges are too long for a column beside the meaning: it goes below.
    std::printf("%-22s %-19s %s\n", "option", "default", "valid");
    for (const fe::ParamSpec &s : fe::param_catalogue()) {
        const std::string flag = std::string("--") + s.name;
        // Defaults come from the engine's global record, so --preset has no effect on this table.
        std::string def = fe::format_value(s, fe::get_field(g_stAurvox_AGC_Params, s));
        if (s.unit[0] && s.kind == fe::ParamKind::kNumber) {
            // "10 (0.01 dB/frame)" where the unit starts with a number.
            def += s.unit[0] >= '0' && s.unit[0] <= '9' ? std::string(" (") + s.unit + ")" : std::string(" ") + s.unit;
        } else if (s.unit[0] && def != "off") {
            def += std::string(" ") + s.unit;
        }
        // The empty string padded to 23 places, 22 for the option column and one space, starts the
        // blurb under the default.
        std::printf("%-22s %-19s %s\n%23s%s\n", flag.c_str(), def.c_str(), fe::range_text(s).c_str(), "", s.blurb);
    }
    std::printf("\npresets (--preset):");
    for (const fe::Preset &p : fe::presets()) std::printf("\n  %-10s %s", p.name, p.blurb);
    std::printf("\n\nsample rates: 8000 and 16000 Hz; 32000 and 48000 Hz in full band (the engine at 16000 Hz up to "
                "8 kHz, the band above given its gain); %s with --resample; frames of 10 ms\n",
                rate_range_text().c_str());
}

}  // namespace aurvox::cli
