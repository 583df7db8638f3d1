/*
 * Routes one stream interface to fs_ or fb_: open() picks the side and records it in full_, which
 * the later calls follow. The record's rate code is overwritten from the real rate before either
 * side sees it.
 */
#include "rate_stream.h"

namespace aurvox::frontend {

size_t RateStream::latency_at(uint32_t rate) {
    if (rate == 8000 || rate == 16000) return 2 * static_cast<size_t>(rate / 100) - 1;  // FrameStream's
    return FullBandStream::latency_at(rate);
}

int32_t RateStream::open(uint32_t rate, const Aurvox_AGC_Params &params) {
    if (!supports(rate)) return kErrRate;
    const bool full = FullBandStream::supports(rate);
    Aurvox_AGC_Params p = params;
    p.cSampleRate = engine_rate_code(rate);
    const int32_t status = full ? fb_.open(rate, p) : fs_.open(p);
    if (status != AURVOX_AGC_OK) return status;
    // Set only after success, so that after a failed open calls still go to the stream in use
    // before.
    full_ = full;
    rate_ = rate;
    return AURVOX_AGC_OK;
}

int32_t RateStream::set_params(const Aurvox_AGC_Params &params) {
    if (!is_open()) return kErrRate;
    Aurvox_AGC_Params p = params;
    p.cSampleRate = engine_rate_code(rate_);
    return full_ ? fb_.set_params(p) : fs_.set_params(p);
}

bool RateStream::save(Snapshot *to) const {
    to->full = full_;
    return full_ ? fb_.save(&to->wide) : fs_.save(&to->narrow);
}

void RateStream::restore(const Snapshot &from) {
    // save() fills only the member of its own kind; the other holds nothing to restore.
    if (from.full != full_) return;  // not this stream's
    if (full_) {
        fb_.restore(from.wide);
    } else {
        fs_.restore(from.narrow);
    }
}

}  // namespace aurvox::frontend
