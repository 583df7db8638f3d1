/*
 * Formats an AGC instance in memory the test object owns, so that a test can set its fields and
 * run a single stage or a whole frame. Construction throws when the init call fails, so a
 * constructed object has a formatted record. The two apply calls differ only in the format flag
 * and in which output pointer is null.
 */
#include "support/fixture.h"

#include <stdexcept>

namespace aurvox::test {

Aurvox_AGC_Params params_with_rate(int8_t sampleRate) {
    Aurvox_AGC_Params p = g_stAurvox_AGC_Params;
    p.cSampleRate = sampleRate;
    return p;
}

void voiced_under_target(AGC_State &s) {
    s.cProcMode = 1;
    s.cFrameVad = 1;
    s.iFrameLevel = -12 * 1024;
    s.iEnvelope = -12 * 1024;
    s.iEnvelopeDelta = 0;
    // The SNR counts 2048 to the dB, the levels 1024.
    s.iFrameSnr = 20 * 2048;
    s.iXcorrCoe = 30000;
    s.sExtCtrlSmth = 100;
}

Instance::Instance(const Aurvox_AGC_Params &p) {
    if (Aurvox_AGC_Init(&st_, mem_, sizeof mem_, &p) != 0) throw std::runtime_error("Aurvox_AGC_Init failed");
}

Instance::Instance(int8_t sampleRate) : Instance(params_with_rate(sampleRate)) {}

std::vector<unsigned char> Instance::bytes() const {
    const auto *b = reinterpret_cast<const unsigned char *>(st_);
    return {b, b + sizeof(AGC_State)};
}

int32_t Instance::apply16(const int16_t *in, int16_t *out, uint32_t mode, int32_t mute) {
    return Aurvox_AGC_Apply(st_, in, nullptr, nullptr, 0, mode, 32767, mute, 0, out, nullptr);
}

int32_t Instance::apply32(const int16_t *in, int32_t *out, uint32_t mode, int32_t mute) {
    return Aurvox_AGC_Apply(st_, in, nullptr, nullptr, 0, mode, 32767, mute, 1, nullptr, out);
}

}  // namespace aurvox::test
