// Fuzz target: the front-end framing (FrameStream) against a model of its
// stated rules. The input is a sequence of operations: chunks of any size
// (processed apart or in place), mode, mute and control changes, parameter
// records of the same rate (valid or not) and of the other rate, resets,
// drains and flushes, at every position inside a frame. The model runs its
// own engine instance frame by frame through the engine's interface:
// - n samples in, n out; output sample j since the stream (re)started is the
//   engine's result for input sample j - latency(), zeros before;
// - a change applies from the first frame that begins after the call (the
//   frame being collected once it holds a sample, else the next), every
//   change at its own frame, in the order made; a refused record changes
//   nothing;
// - a record of the other rate re-opens the stream at once: fresh engine,
//   empty buffers, the latest controls;
// - reset(): the same, with the latest record asked for;
// - drain(): the partial frame completed with zeros and the latency() owed
//   samples out (nothing when no sample came since the stream started),
//   then as reset();
// - flush(): one frame of silence through the engine in bypass, the
//   high-pass memory cleared, the latest controls and record for the first
//   frame of the new stream, nothing owed but the collecting delay;
// - restore() of a snapshot save() took since the stream opened: from then
//   on the stream does exactly what it did after the save.
// Every output sample, the frame count, the samples taken and the record in
// force are compared; the frame hook sees each frame once.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "aurvox_agc_dsp.h"
#include "byte_reader.h"
#include "stream.h"

namespace fe = aurvox::frontend;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

using Reader = aurvox::fuzz::ByteReader;

struct Controls {
    uint32_t mode = AURVOX_AGC_MODE_FULL;
    int32_t control = 32767;
    bool mute = false;
};

// One change made while streaming, and the frame (counted since the stream
// started) from which it applies.
struct Change {
    uint64_t frame;
    int kind;  // 0 mode, 1 mute, 2 control, 3 record
    int32_t value;
    Aurvox_AGC_Params record;
};

class Model {
public:
    void open(const Aurvox_AGC_Params &p) {
        uint32_t size = 0, reserved = 0;
        Aurvox_AGC_GetSize(&size, &reserved);
        if (!mem_) mem_ = std::make_unique<unsigned char[]>(size), size_ = size;
        check(Aurvox_AGC_Init(&inst_, mem_.get(), size_, &p) == AURVOX_AGC_OK);
        in_force_ = latest_ = p;
        f_ = p.cSampleRate == 0 ? 80 : 160;
        apply_pending_controls();
        pending_.clear();
        restart();
    }
    // The latest record asked for, whether or not its frame has come.
    const Aurvox_AGC_Params &latest() const { return latest_; }
    const Aurvox_AGC_Params &in_force() const { return in_force_; }
    size_t frame_len() const { return f_; }
    uint64_t frames() const { return frames_; }
    uint64_t taken() const { return taken_; }

    void change(int kind, int32_t value, const Aurvox_AGC_Params *record) {
        Change c{frames_ + (frame_.empty() ? 0 : 1), kind, value, {}};
        if (record) c.record = *record, latest_ = *record;
        pending_.push_back(c);
    }
    void set_params(const Aurvox_AGC_Params &p) {
        if (p.cSampleRate != in_force_.cSampleRate) {
            open(p);
        } else {
            change(3, 0, &p);
        }
    }
    void reset() { open(latest_); }

    int16_t process(int16_t x) {
        ++taken_;
        frame_.push_back(x);
        if (frame_.size() == f_) run_frame();
        // Output j is engine sample j - (f - 1): the engine's one frame plus
        // one frame less a sample of collecting.
        const uint64_t j = out_index_++;
        if (j + 1 < f_) return 0;
        check(!engine_out_.empty());
        const int16_t y = engine_out_.front();
        engine_out_.pop_front();
        return y;
    }
    std::vector<int16_t> drain() {
        if (taken_ == 0) return {};
        std::vector<int16_t> y;
        for (size_t i = 0; i < 2 * f_ - 1; ++i) y.push_back(process(0));
        reset();
        return y;
    }
    void flush() {
        const int16_t zeros[160] = {};
        int16_t out[160];
        check(Aurvox_AGC_Apply(inst_, zeros, nullptr, nullptr, 0, AURVOX_AGC_MODE_BYPASS, 32767, 0, 0, out, nullptr) ==
              AURVOX_AGC_OK);
        std::memset(inst_->asHpfXMem, 0, sizeof inst_->asHpfXMem);
        std::memset(inst_->aiHpfYMem, 0, sizeof inst_->aiHpfYMem);
        // Records still waiting: the latest goes to the engine at the new
        // stream's first frame; controls apply at once.
        bool record_waiting = false;
        for (const Change &c : pending_) record_waiting = record_waiting || c.kind == 3;
        apply_pending_controls();
        pending_.clear();
        if (record_waiting) pending_.push_back({0, 3, 0, latest_});
        restart();
    }
    std::vector<std::vector<int16_t>> frames_seen;

    // Everything but the frames seen (the hook's record goes on).
    struct Saved {
        std::vector<unsigned char> memory;
        Aurvox_AGC_Params in_force, latest;
        size_t f;
        Controls now;
        std::vector<Change> pending;
        std::vector<int16_t> frame;
        std::deque<int16_t> engine_out;
        uint64_t frames, taken, out_index;
    };
    Saved save() const {
        return {std::vector<unsigned char>(mem_.get(), mem_.get() + size_), in_force_, latest_, f_, now_, pending_,
                frame_, engine_out_, frames_, taken_, out_index_};
    }
    void restore(const Saved &v) {
        std::memcpy(mem_.get(), v.memory.data(), size_);
        in_force_ = v.in_force, latest_ = v.latest, f_ = v.f, now_ = v.now, pending_ = v.pending;
        frame_ = v.frame, engine_out_ = v.engine_out;
        frames_ = v.frames, taken_ = v.taken, out_index_ = v.out_index;
    }

private:
    void restart() {
        frames_ = 0;
        taken_ = 0;
        out_index_ = 0;
        frame_.clear();
        engine_out_.clear();
    }
    void apply(const Change &c) {
        switch (c.kind) {
            case 0: now_.mode = static_cast<uint32_t>(c.value); break;
            case 1: now_.mute = c.value != 0; break;
            case 2: now_.control = c.value; break;
            default:
                check(Aurvox_AGC_SetParams(inst_, &c.record) == AURVOX_AGC_OK);
                in_force_ = c.record;
        }
    }
    void apply_pending_controls() {
        for (const Change &c : pending_) {
            if (c.kind != 3) apply(c);
        }
    }
    void run_frame() {
        std::vector<Change> later;
        for (const Change &c : pending_) {
            if (c.frame <= frames_) {
                check(c.frame == frames_);  // no change may miss its frame
                apply(c);
            } else {
                later.push_back(c);
            }
        }
        pending_ = later;
        int16_t out[160];
        check(Aurvox_AGC_Apply(inst_, frame_.data(), nullptr, nullptr, 0, now_.mode, now_.control, now_.mute ? 1 : 0,
                               0, out, nullptr) == AURVOX_AGC_OK);
        engine_out_.insert(engine_out_.end(), out, out + f_);
        frames_seen.emplace_back(out, out + f_);
        ++frames_;
        frame_.clear();
    }

    std::unique_ptr<unsigned char[]> mem_;
    uint32_t size_ = 0;
    AGC_State *inst_ = nullptr;
    Aurvox_AGC_Params in_force_{}, latest_{};
    size_t f_ = 160;
    Controls now_;
    std::vector<Change> pending_;
    std::vector<int16_t> frame_;
    std::deque<int16_t> engine_out_;
    uint64_t frames_ = 0, taken_ = 0, out_index_ = 0;
};

struct Hook {
    std::vector<std::vector<int16_t>> frames;
    size_t frame_len = 0;
    static void on_frame(void *user, const AGC_State &, const int16_t *, const int16_t *out, size_t n) {
        Hook &h = *static_cast<Hook *>(user);
        check(n == h.frame_len);
        h.frames.emplace_back(out, out + n);
    }
};

Aurvox_AGC_Params record(Reader &r, int8_t rate) {
    Aurvox_AGC_Params p = g_stAurvox_AGC_Params;
    p.cSampleRate = rate;
    const uint8_t what = r.u8();
    if (what & 1) p.cMaxGain = static_cast<int8_t>(r.u8() % 34);      // 31 .. 33 refused
    if (what & 2) p.cGainSpeed = static_cast<int8_t>(r.u8() % 11);
    if (what & 4) p.cHpfMode = static_cast<int8_t>(r.u8() % 6);
    if (what & 8) p.sFixedGainDb = static_cast<int16_t>(static_cast<int16_t>(r.u16()) % 3200);
    if (what & 16) p.cLevelCeil = static_cast<int8_t>(-static_cast<int>(r.u8() % 42));  // 0, -41 refused
    if (what & 32) p.cBackGrdAtten = static_cast<int8_t>(r.u8() % 11);
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Reader r{data, size};
    int8_t rate = static_cast<int8_t>(r.u8() & 1);
    fe::FrameStream s;
    Model m;
    Aurvox_AGC_Params first = g_stAurvox_AGC_Params;
    first.cSampleRate = rate;
    check(s.open(first) == AURVOX_AGC_OK);
    m.open(first);
    Hook hook;
    hook.frame_len = m.frame_len();
    s.set_hook(&Hook::on_frame, &hook);
    uint32_t lcg = 1;
    std::vector<int16_t> in, out;
    auto snapshot = std::make_unique<fe::FrameStream::Snapshot>();
    Model::Saved model_saved;
    bool saved = false;
    for (int op = 0; op < 64 && !r.empty(); ++op) {
        const uint8_t code = r.u8();
        switch (code % 14) {
            case 0: case 1: case 2: case 3: {
                // A chunk of any length: noise at a level from the input.
                const size_t n = code % 14 == 0 ? r.u8() % 4 : r.u16() % 1200;
                const int shift = r.u8() % 16;
                in.resize(n);
                for (auto &x : in) {
                    lcg = lcg * 1664525u + 1013904223u;
                    x = static_cast<int16_t>(static_cast<int32_t>(lcg) >> (16 + shift));
                }
                out.assign(n, 0x5555);
                const bool in_place = code & 16;
                if (in_place) {
                    out = in;
                    s.process(out.data(), out.data(), n);
                } else {
                    s.process(in.data(), out.data(), n);
                }
                for (size_t i = 0; i < n; ++i) check(out[i] == m.process(in[i]));
                break;
            }
            case 4: {
                const uint32_t mode = r.u8() % 5;
                s.set_mode(mode);
                m.change(0, static_cast<int32_t>(mode), nullptr);
                break;
            }
            case 5: {
                const bool mute = r.u8() & 1;
                s.set_mute(mute);
                m.change(1, mute, nullptr);
                break;
            }
            case 6: {
                const auto control = static_cast<int32_t>(r.u32());
                s.set_control(control);
                m.change(2, control, nullptr);
                break;
            }
            case 7: case 8: {
                const int8_t to = code % 14 == 8 && (r.u8() & 3) == 0 ? static_cast<int8_t>(!rate) : rate;
                const Aurvox_AGC_Params p = record(r, to);
                const int32_t status = s.set_params(p);
                check(status == Aurvox_AGC_Check(&p));
                if (status == AURVOX_AGC_OK) {
                    if (to != rate) saved = false;  // the stream opened again
                    m.set_params(p);
                    rate = to;
                    hook.frame_len = m.frame_len();
                }
                break;
            }
            case 9:
                s.reset();
                m.reset();
                saved = false;
                break;
            case 10: {
                std::vector<int16_t> y(2 * 160, 0x5555);
                const size_t k = s.drain(y.data());
                const std::vector<int16_t> want = m.drain();
                check(k == want.size());
                check(std::equal(want.begin(), want.end(), y.begin()));
                for (size_t i = k; i < y.size(); ++i) check(y[i] == 0x5555);  // nothing written beyond
                if (k > 0) saved = false;  // reset after the drain
                break;
            }
            case 11:
                s.flush();
                m.flush();
                break;
            case 12:
                check(s.save(snapshot.get()));
                model_saved = m.save();
                saved = true;
                break;
            default:
                if (saved) {
                    s.restore(*snapshot);
                    m.restore(model_saved);
                    hook.frame_len = m.frame_len();
                }
                break;
        }
        check(s.frame_len() == m.frame_len());
        check(s.latency() == 2 * m.frame_len() - 1);
        check(s.frames_run() == m.frames());
        check(s.samples_in() == m.taken());
        check(std::memcmp(&s.params(), &m.in_force(), sizeof(Aurvox_AGC_Params)) == 0);
    }
    // The hook saw every frame the engine ran, with the engine's output.
    check(hook.frames == m.frames_seen);
    return 0;
}
