#include "fullband.h"

#include <algorithm>
#include <cstring>

#include "aurvox_agc_dsp.h"
#include "math/kernels_internal.h"
#include "ramp.h"

namespace aurvox::frontend {

namespace {

// The engine's time-gain target of the frame just run, linear Q10: zero
// when the frame was silenced, else 10^(g/20) of the time and background
// gains, formed with the engine's own kernels and roundings.
int32_t time_target_q10(const AGC_State &st) {
    if (st.cCtrlMode == 1) return 0;
    const int32_t g = add_w(st.iTimeGainDb, st.iBackGrdGainDb);
    if (g >= 0) return db_to_lin_q10(g);
    return divide_q(32768, Aurvox_AGC_L_exp10_i(mul_w(g, -819) >> 9), 10);
}

// The factor (Q10) the frequency path gave the engine's highest sub-band in
// the frame just run: the path's gain on the band's speech part, its noise
// part at unity, times the band's noise weight when weighting is on. Unity
// when the frame was silenced (the path leaves the spectrum alone then).
int32_t top_band_factor_q10(const AGC_State &st) {
    if (st.cCtrlMode != 0) return 1024;
    const int32_t f = st.iFreqGainDb;
    const int32_t gain = f >= 0 ? wrap16(db_to_lin_q10(f)) : sat16(divide_q(1024, db_to_lin_q10(neg_w(f)), 10));
    const int32_t b = st.sSubBandNum - 1;
    const int32_t r = st.asBandNoiseRatio[b];
    const int32_t g = r + ((gain * (1024 - r)) >> 10);
    const int32_t w = st.sBandWeightOn != 0 ? st.asBandWeight[b] : 1024;
    return wrap16((g * w) >> 10);
}

// Rings of a power-of-two size: n samples copied in at most two pieces.
template <size_t N>
void ring_put(int16_t (&ring)[N], uint64_t at, const int16_t *from, size_t n) {
    static_assert((N & (N - 1)) == 0);
    const size_t p = static_cast<size_t>(at & (N - 1)), k = std::min(n, N - p);
    std::memcpy(ring + p, from, k * sizeof *from);
    std::memcpy(ring, from + k, (n - k) * sizeof *from);
}

template <size_t N>
void ring_get(const int16_t (&ring)[N], uint64_t at, int16_t *to, size_t n) {
    static_assert((N & (N - 1)) == 0);
    const size_t p = static_cast<size_t>(at & (N - 1)), k = std::min(n, N - p);
    std::memcpy(to, ring + p, k * sizeof *to);
    std::memcpy(to + k, ring, (n - k) * sizeof *to);
}

}  // namespace

int32_t FullBandStream::open(uint32_t rate, const Aurvox_AGC_Params &params) {
    const BandSplit *split = band_split(rate);
    if (!split) return kErrRate;
    Aurvox_AGC_Params p = params;
    p.cSampleRate = 1;
    const int32_t status = fs_.open(p);
    if (status != AURVOX_AGC_OK) return status;
    split_ = split;
    frame_len_ = static_cast<size_t>(split->m) * 160;
    fs_.set_hook(&FullBandStream::on_frame, this);
    a_.time_prev_q10_ = 1024;
    a_.freq_prev_q10_ = 1024;
    a_.params_seen_ = fs_.params_applied();
    std::fill(std::begin(a_.gain_q10_), std::end(a_.gain_q10_), 1024);
    clear_audio();
    return AURVOX_AGC_OK;
}

int32_t FullBandStream::set_params(const Aurvox_AGC_Params &params) {
    if (!is_open()) return kErrRate;
    Aurvox_AGC_Params p = params;
    p.cSampleRate = 1;
    return fs_.set_params(p);
}

void FullBandStream::clear_audio() {
    std::fill(std::begin(a_.xin_), std::end(a_.xin_), int16_t{0});
    std::fill(std::begin(a_.xring_), std::end(a_.xring_), int16_t{0});
    std::fill(std::begin(a_.d_prev_), std::end(a_.d_prev_), int16_t{0});
    std::fill(std::begin(a_.e_), std::end(a_.e_), 0);
    std::fill(std::begin(a_.oring_), std::end(a_.oring_), int16_t{0});
    a_.fill_ = 0;
    a_.x_count_ = 0;
    a_.blocks_ = 0;
    a_.samples_in_ = 0;
    a_.o_read_ = 0;
    a_.o_count_ = frame_len_ - static_cast<size_t>(split_->m);  // owed before the first frame is made
}

void FullBandStream::reset() {
    if (!is_open()) return;
    const uint32_t r = rate();
    open(r, fs_.params());  // validated before, cannot fail
}

void FullBandStream::flush() {
    if (!is_open()) return;
    fs_.flush();
    clear_audio();
}

void FullBandStream::on_frame(void *user, const AGC_State &st, const int16_t *in, const int16_t *out, size_t n) {
    auto &self = *static_cast<FullBandStream *>(user);
    self.merge_frame(st, in, out);
    if (self.hook_) self.hook_(self.hook_user_, st, in, out, n);
}

void FullBandStream::merge_frame(const AGC_State &st, const int16_t *in16, const int16_t *out16) {
    const BandSplit &s = *split_;
    const int32_t m = s.m;
    const size_t c = static_cast<size_t>(s.delay());
    const size_t f = frame_len_;

    // ---- the upper band's gain over the frame ------------------------------
    // The engine's sample i of this frame meets the full-rate output K M + M i
    // samples after the frame's start (the interpolator's delay): the ramp
    // runs from there, through the engine's own values at every M-th sample,
    // and the first K M samples finish the previous frame's ramp.
    std::memmove(a_.gain_q10_, a_.gain_q10_ + f, c * sizeof a_.gain_q10_[0]);
    const bool restarted = fs_.params_applied() != a_.params_seen_;
    a_.params_seen_ = fs_.params_applied();
    const bool spectral = st.cProcMode != AURVOX_AGC_MODE_BYPASS && st.cProcMode != AURVOX_AGC_MODE_BYPASS_B;
    int32_t *gain = a_.gain_q10_ + c;
    if (spectral) {
        // Time gain: P + ((i + 1) inc) >> 5 at the engine's sample i, so
        // P + floor((j + M) inc / (32 M)) at the full-rate sample j.
        const int32_t start = restarted ? 1024 : a_.time_prev_q10_;
        const int32_t inc = divide_q(sub_w(time_target_q10(st), start), 160, 5);
        const RampSpec time{start, inc, 32 * m, m};
        // The highest band's factor: this frame's grows in as the previous
        // one's fades out, across the frame.
        const int32_t top = top_band_factor_q10(st);
        const RampSpec freq{a_.freq_prev_q10_, top - a_.freq_prev_q10_, static_cast<int32_t>(f), m};
        gain_ramp(gain, f, time, freq);
        a_.freq_prev_q10_ = top;
    } else {
        std::fill(gain, gain + f, 1024);  // bypass: no gain
        a_.freq_prev_q10_ = 1024;
    }
    a_.time_prev_q10_ = st.iTimeGainLinPrev;

    // ---- the lower band's difference from that gain, back at the full rate --
    int32_t *e = a_.e_ + kBranch - 1;
    for (size_t i = 0; i < 160; ++i) {
        const int32_t scaled = static_cast<int32_t>((int64_t{gain[m * static_cast<int32_t>(i)]} * a_.d_prev_[i]) >> 10);
        e[i] = out16[i] - scaled;
    }
    std::memcpy(a_.d_prev_, in16, sizeof a_.d_prev_);
    merge_interpolate(s, e, a_.merged_, 160);
    std::memmove(a_.e_, a_.e_ + 160, (kBranch - 1) * sizeof a_.e_[0]);

    // ---- the whole band at the upper gain, plus the difference, limited -----
    // Output sample j of this frame is input sample j - (2 K M + frame).
    const uint64_t first = a_.blocks_ * f - (2 * c + f);  // wraps for the first frames: they read zeros
    int16_t *x = a_.limited_;                              // the delayed input, until the limiter writes there
    ring_get(a_.xring_, first, x, f);
#pragma GCC unroll 4
    for (size_t j = 0; j < f; ++j) a_.merged_[j] = wrap32(((int64_t{a_.gain_q10_[j]} * x[j]) >> 10) + a_.merged_[j]);
    for (int32_t k = 0; k < m; ++k) AGC_PostProc(&st, a_.merged_ + 160 * k, a_.limited_ + 160 * k);
    ++a_.blocks_;
    ring_put(a_.oring_, a_.o_read_ + a_.o_count_, a_.limited_, f);
    a_.o_count_ += f;
}

void FullBandStream::process(const int16_t *in, int16_t *out, size_t n) {
    if (!is_open()) {
        if (out != in) std::memset(out, 0, n * sizeof *out);
        return;
    }
    a_.samples_in_ += n;
    const size_t m = static_cast<size_t>(split_->m);
    const size_t hist = 2 * static_cast<size_t>(split_->delay()) - 1;
    // A piece at a time, up to the end of the frame being collected: every
    // input sample of it is taken before its output is written (out may be in).
    while (n > 0) {
        const size_t k = std::min(n, frame_len_ - a_.fill_);
        ring_put(a_.xring_, a_.x_count_, in, k);
        a_.x_count_ += k;
        std::memcpy(a_.xin_ + hist + a_.fill_, in, k * sizeof *in);
        // The 16 kHz samples whose newest input came in: the first of every
        // M, so that the engine's frame begins with this frame.
        const size_t first = (a_.fill_ + m - 1) / m, end = (a_.fill_ + k + m - 1) / m;
        if (end > first) {
            int16_t d[160], unused[160];
            split_decimate_block(*split_, a_.xin_ + hist + first * m, d, end - first);
            fs_.process(d, unused, end - first);  // runs the engine (and merge_frame) on the 160th
        }
        a_.fill_ += k;
        if (a_.fill_ == frame_len_) {
            std::memmove(a_.xin_, a_.xin_ + frame_len_, hist * sizeof a_.xin_[0]);
            a_.fill_ = 0;
        }
        ring_get(a_.oring_, a_.o_read_, out, k);
        a_.o_read_ = (a_.o_read_ + k) & (kOutRing - 1);
        a_.o_count_ -= k;
        in += k;
        out += k;
        n -= k;
    }
}

size_t FullBandStream::latency_at(uint32_t rate) {
    const BandSplit *s = band_split(rate);
    if (!s) return 0;
    const size_t f = static_cast<size_t>(s->m) * 160;
    return f + 2 * static_cast<size_t>(s->delay()) + f - static_cast<size_t>(s->m);
}

bool FullBandStream::save(Snapshot *to) const {
    if (!fs_.save(&to->engine)) return false;
    to->audio = a_;
    return true;
}

void FullBandStream::restore(const Snapshot &from) {
    fs_.restore(from.engine);
    a_ = from.audio;
    // The count of records handed to the engine goes on: a record waiting in
    // the snapshot is counted when it reaches the engine.
    a_.params_seen_ = fs_.params_applied();
}

size_t FullBandStream::drain(int16_t *out) {
    if (!is_open() || a_.samples_in_ == 0) return 0;
    const size_t owed = latency();
    feed_zeros(*this, out, owed);
    reset();
    return owed;
}

}  // namespace aurvox::frontend
