// A formatted instance in test-owned memory, with access to its fields, so
// that a test can set up a state and drive a single stage.
#pragma once

#include <cstring>
#include <vector>

#include "aurvox_agc_dsp.h"

namespace aurvox::test {

class Instance {
public:
    explicit Instance(const Aurvox_AGC_Params &p = g_stAurvox_AGC_Params);
    explicit Instance(int8_t sampleRate);

    AGC_State *get() { return st_; }
    AGC_State *operator->() { return st_; }
    AGC_State &operator*() { return *st_; }

    // Byte image of the record, to prove that a failing call changed nothing.
    std::vector<unsigned char> bytes() const;

    // One frame through Aurvox_AGC_Apply with the usual caller values.
    int32_t apply16(const int16_t *in, int16_t *out, uint32_t mode = 1, int32_t mute = 0);
    int32_t apply32(const int16_t *in, int32_t *out, uint32_t mode = 1, int32_t mute = 0);

private:
    alignas(8) unsigned char mem_[AURVOX_AGC_INSTANCE_BYTES];
    AGC_State *st_ = nullptr;
};

Aurvox_AGC_Params params_with_rate(int8_t sampleRate);

// A voiced frame 10 dB under the default target (envelope and frame level
// -12 dBFS) with every raise condition of the gain calculation met.
void voiced_under_target(AGC_State &s);

}  // namespace aurvox::test
