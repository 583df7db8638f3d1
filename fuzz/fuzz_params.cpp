// Fuzz target: the parameter catalogue's value parsing, as the tool's
// options, the element's properties and the ALSA plugin's keys take it. The
// input is a parameter, a preset and any text. A value that is accepted
// must lie within its record field, pass the engine's check on top of every
// preset at both rates, read back through the record unchanged, and come
// back the same from its formatted text and from its value in the user's
// unit; a refusal must name the parameter and the valid range.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "aurvox_agc.h"
#include "params.h"

namespace fe = aurvox::frontend;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const auto catalogue = fe::param_catalogue();
    const fe::ParamSpec &spec = catalogue[data[0] % catalogue.size()];
    const std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);

    // The name lookup: any text, and the same rule both ways.
    if (const fe::ParamSpec *found = fe::find_param(text)) {
        check(fe::find_param(found->name) == found);
    }

    std::string error;
    const std::optional<int32_t> field = fe::parse_value(spec, text, &error);
    if (!field) {
        check(error.rfind(std::string(spec.name) + " ", 0) == 0);
        check(error.find("; valid: " + fe::range_text(spec)) != std::string::npos);
        return 0;
    }
    for (const fe::Preset &preset : fe::presets()) {
        for (const int8_t rate : {int8_t{0}, int8_t{1}}) {
            Aurvox_AGC_Params p = *fe::preset_params(preset.name, rate);
            check(Aurvox_AGC_Check(&p) == AURVOX_AGC_OK);
            fe::set_field(p, spec, *field);
            check(Aurvox_AGC_Check(&p) == AURVOX_AGC_OK);
            check(fe::get_field(p, spec) == *field);
            // Nothing but the field changed.
            Aurvox_AGC_Params q = *fe::preset_params(preset.name, rate);
            fe::set_field(q, spec, *field);
            check(std::memcmp(&p, &q, sizeof p) == 0);
        }
    }
    const std::string shown = fe::format_value(spec, *field);
    std::string again_error;
    const std::optional<int32_t> again = fe::parse_value(spec, shown, &again_error);
    check(again && *again == *field);
    const std::optional<int32_t> from_unit = fe::from_user(spec, fe::to_user(spec, *field), nullptr);
    check(from_unit && *from_unit == *field);
    check(!fe::describe(spec).empty());
    return 0;
}
