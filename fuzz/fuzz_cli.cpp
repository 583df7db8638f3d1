// Fuzz target: the tool's command line. The input is split at NUL bytes into
// the arguments of the real parser (every option, its checks, help and
// errors, "info"), with the step that opens files replaced by checks of what
// the parser let through: the parameters validate or are refused with a
// Failure; what passes validation makes a record the engine accepts at both
// rates, and every option lies in its documented range. No exception may
// leave the tool (an internal error is status 70).

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "aurvox_agc.h"
#include "cli/app.h"
#include "cli/audio.h"

using namespace aurvox::cli;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

int checked_options(Options &o) {
    o.params.validate();  // a refusal throws Failure: status 1
    for (const int8_t rate : {int8_t{0}, int8_t{1}}) {
        const Aurvox_AGC_Params p = o.params.record(rate);
        check(Aurvox_AGC_Check(&p) == AURVOX_AGC_OK);
        check(p.cSampleRate == rate);
    }
    check(!o.input.path.empty() && !o.out_path.empty());
    check(o.mode == "full" || o.mode == "bypass" || o.mode == "no-voice");
    check(o.input.raw_rate == 0 || (o.input.raw_rate >= kMinRate && o.input.raw_rate <= kMaxRate));
    check(o.input.raw_channels >= 1 && o.input.raw_channels <= 64);
    check(o.channel >= 0 && o.channel <= 1024);
    check(!(o.mix && o.channel != 0));
    check(!o.input.force_raw || o.input.raw_rate > 0);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> args{"aurvox-agc"};
    std::string cur;
    for (size_t i = 0; i < size && args.size() < 40; ++i) {
        if (data[i] == 0) {
            args.push_back(cur);
            cur.clear();
        } else {
            cur += static_cast<char>(data[i]);
        }
    }
    if (!cur.empty()) args.push_back(cur);
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = run_tool(static_cast<int>(args.size()), argv.data(), &checked_options);
    check(rc != kInternalError);
    return 0;
}
