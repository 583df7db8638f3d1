/*
 * Turns one processed frame into a trace row: the two levels are measured from the samples, the
 * rest is copied unscaled from the engine state as that frame left it.
 */
#include "trace.h"

#include <cmath>

namespace aurvox::frontend {

double rms_dbfs(const int16_t *x, size_t n) {
    double acc = 0;
    for (size_t i = 0; i < n; ++i) acc += double(x[i]) * x[i];
    // Guards the logarithm against a zero sum; a constant 16384 gives 0.25 of full-scale power,
    // about -6.02.
    return acc > 0 ? 10.0 * std::log10(acc / double(n) / (32768.0 * 32768.0)) : -120.0;
}

TraceRow trace_row(const AGC_State &st, const int16_t *in, const int16_t *out, size_t n) {
    TraceRow r{};
    r.in_db = rms_dbfs(in, n);
    r.out_db = rms_dbfs(out, n);
    r.envelope = st.iEnvelope;
    r.frame_level = st.iFrameLevel;
    r.noise_level = st.iNoiseLevel;
    r.background_level = st.iBackGrdLevel;
    r.snr = st.iFrameSnr;
    r.freq_gain = st.iFreqGainDb;
    r.time_gain = st.iTimeGainDb;
    r.background_gain = st.iBackGrdGainDb;
    r.vad = st.cFrameVad;
    r.ctrl_mode = st.cCtrlMode;
    r.spec_vad = st.iSpecVad;
    return r;
}

}  // namespace aurvox::frontend
