/*
 * Measures the level of a stream sample by sample without storing the audio. Each sample adds to
 * the total energy and moves a twice-smoothed envelope, whose maximum over the hangover is counted
 * in a histogram of threshold steps. The level is worked out only when asked for, by summing the
 * histogram from the top and searching for the threshold that lies the margin below the mean
 * active power. Block boundaries do not matter, because all state is carried between calls until
 * reset.
 */
#include "levels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace aurvox::frontend {

namespace {

constexpr double kTimeConstant = 0.03;  // s, envelope
constexpr double kHangover = 0.2;       // s
constexpr double kMargin = 15.9;        // dB
constexpr double kLowest = -120;        // dBFS, the first threshold
constexpr double kStep = 0.05;          // dB between thresholds
// 126 dB in steps of 0.05 dB are 2520 steps, plus one for the first threshold.
constexpr size_t kThresholds = 2521;    // -120 .. +6 dBFS
constexpr double kFullScale = 32768;

}  // namespace

// Maximum of the envelope over the last hang + 1 samples: a ring of
// (index, value) pairs with decreasing values, the oldest candidate first.
struct ActiveLevel::Window {
    // One slot more than the window length, because push adds the new entry before it removes the
    // expired one.
    explicit Window(size_t hang) : span(hang + 1), ring(hang + 2) {}

    // Smaller or equal values at the back can never become the maximum again, so they are dropped:
    // after 5, 3, 4 the ring holds 5, 4. The index must rise by one per call, since at most one
    // entry expires each time.
    double push(uint64_t i, double v) {
        while (count > 0 && ring[(head + count - 1) % ring.size()].v <= v) --count;
        ring[(head + count) % ring.size()] = {i, v};
        ++count;
        if (ring[head].i + span <= i) {  // left the window
            head = (head + 1) % ring.size();
            --count;
        }
        return ring[head].v;
    }

    struct Entry {
        uint64_t i;
        double v;
    };
    size_t span;
    std::vector<Entry> ring;
    size_t head = 0, count = 0;
};

ActiveLevel::ActiveLevel(uint32_t rate_hz)
    : g_(std::exp(-1.0 / (rate_hz * kTimeConstant))),
      window_(std::make_unique<Window>(static_cast<size_t>(std::lround(rate_hz * kHangover)))),
      hist_(kThresholds, 0) {}

ActiveLevel::~ActiveLevel() = default;
ActiveLevel::ActiveLevel(ActiveLevel &&) noexcept = default;
ActiveLevel &ActiveLevel::operator=(ActiveLevel &&) noexcept = default;

// Keeps the rate: the smoothing factor stays, and the hangover is recovered from the old window as
// span - 1.
void ActiveLevel::reset() {
    p_ = q_ = sum_sq_ = 0;
    n_ = 0;
    *window_ = Window(window_->span - 1);
    std::fill(hist_.begin(), hist_.end(), uint64_t{0});
}

void ActiveLevel::add_one(double x) {
    sum_sq_ += x * x;
    p_ = g_ * p_ + (1 - g_) * std::fabs(x);
    q_ = g_ * q_ + (1 - g_) * p_;
    const double held = window_->push(n_, q_);
    ++n_;
    // Before the first non-zero sample the envelope is 0 and has no logarithm. The sample still
    // counts in n_ and so in the long-term level.
    if (held <= 0) return;
    // The sample is active for every threshold at or below the held envelope.
    const double db = 20 * std::log10(held / kFullScale);
    // A held level of -19.98 dBFS gives 100.02 / 0.05 = 2000.4 and lands in step 2000, active for
    // thresholds 0 to 2000.
    const double k = std::floor((db - kLowest) / kStep);
    if (k < 0) return;
    // Levels above the last threshold count in the top step. The comparison comes before the cast,
    // so the index stays in range.
    ++hist_[k >= kThresholds ? kThresholds - 1 : static_cast<size_t>(k)];
}

void ActiveLevel::add(const int16_t *x, size_t n) {
    for (size_t i = 0; i < n; ++i) add_one(x[i]);
}

void ActiveLevel::add(const double *x, size_t n) {
    for (size_t i = 0; i < n; ++i) add_one(x[i]);
}

double ActiveLevel::long_term_dbfs() const {
    if (n_ == 0 || sum_sq_ <= 0) return kSilenceDbfs;
    return 10 * std::log10(sum_sq_ / n_ / (kFullScale * kFullScale));
}

double ActiveLevel::active_dbfs() const {
    // a: active samples for threshold j, counted from the top down.
    std::vector<uint64_t> a(kThresholds);
    uint64_t run = 0;
    for (size_t j = kThresholds; j-- > 0;) {
        run += hist_[j];
        a[j] = run;
    }
    if (a[0] == 0 || sum_sq_ <= 0) return kSilenceDbfs;
    // Divides the energy of the whole stream, pauses included, by the active samples only. Fewer
    // active samples at a higher threshold therefore mean a higher level.
    const auto power_db = [&](size_t j) { return 10 * std::log10(sum_sq_ / a[j] / (kFullScale * kFullScale)); };
    const auto threshold_db = [](size_t j) { return kLowest + kStep * j; };
    double prev_a = power_db(0), prev_d = prev_a - threshold_db(0);
    if (prev_d <= kMargin) return prev_a;
    for (size_t j = 1; j < kThresholds && a[j] > 0; ++j) {
        const double aj = power_db(j), dj = aj - threshold_db(j);
        if (dj <= kMargin) {
            // Here prev_d is above the margin and dj is not, so the divisor is positive and t lies
            // between 0 and 1. Differences of 15.92 and 15.88 give t = 0.5, halfway between the
            // two levels.
            const double t = (prev_d - kMargin) / (prev_d - dj);
            return prev_a + t * (aj - prev_a);
        }
        prev_a = aj;
        prev_d = dj;
    }
    return prev_a;  // the margin was never reached: every threshold up to the peak counts
}

double ActiveLevel::activity() const {
    const double act = active_dbfs();
    if (act == kSilenceDbfs) return 0;
    // A long-term level 3 dB below the active one gives 10^-0.3, about 0.50. The limit of 1
    // absorbs rounding.
    return std::min(1.0, std::pow(10, (long_term_dbfs() - act) / 10));
}

void LevelMeter::add(const int16_t *x, size_t n) {
    active_.add(x, n);
    for (size_t i = 0; i < n; ++i) {
        // Widened first, because the magnitude of -32768 does not fit in 16 bits.
        const int32_t v = std::abs(int32_t{x[i]});
        peak_ = std::max(peak_, v);
        if (v >= 32767) ++clipped_;
    }
}

void LevelMeter::reset() {
    active_.reset();
    peak_ = 0;
    clipped_ = 0;
}

double LevelMeter::peak_dbfs() const { return peak_ == 0 ? kSilenceDbfs : 20 * std::log10(peak_ / kFullScale); }

}  // namespace aurvox::frontend
