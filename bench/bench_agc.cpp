// The engine's cost per 10 ms frame on real speech, stage by stage, with the
// AGCs users would otherwise pick beside it in the same run: WebRTC's gain
// control (adaptive digital) and SpeexDSP's preprocessor AGC. Prints ns per
// frame, the multiple of real time, and the ratio of our cost to each peer.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "aurvox_agc_dsp.h"
#include "engine/param_fields.h"

#if AURVOX_HAVE_WEBRTC
#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>
#endif
#if AURVOX_HAVE_SPEEX
#include <speex/speex_preprocess.h>
#endif

#ifndef AURVOX_BENCH_DATA
#error "AURVOX_BENCH_DATA must name the folder with speech_8k.raw and speech_16k.raw"
#endif

namespace {

// Reads the whole file as bytes and copies them unchanged into 16-bit samples, so the data must be
// in the machine's own byte order. The halved size drops an odd last byte. A file that cannot be
// opened gives an empty vector and a message on stderr; the program goes on.
std::vector<int16_t> load(int rate) {
    const std::string path = std::string(AURVOX_BENCH_DATA) + (rate == 8000 ? "/speech_8k.raw" : "/speech_16k.raw");
    std::ifstream f(path, std::ios::binary);
    // The extra parentheses around the first iterator stop the line from being parsed as the
    // declaration of a function named b.
    std::vector<char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<int16_t> x(b.size() / 2);
    std::memcpy(x.data(), b.data(), x.size() * 2);
    if (x.empty()) std::fprintf(stderr, "bench: cannot read %s\n", path.c_str());
    return x;
}

// The first call loads both clips, whichever rate it asks for, and the references stay valid until
// the program ends. The benchmarks call this before their timed loop, so file reading stays out of
// the figures.
const std::vector<int16_t> &speech(int rate) {
    static const std::vector<int16_t> s8 = load(8000), s16 = load(16000);
    return rate == 8000 ? s8 : s16;
}

// Real-time multiple: 10 ms of audio per iteration.
void realtime(benchmark::State &state) {
    // The flag multiplies 0.01 s by the number of iterations and divides by the elapsed time. A
    // frame that takes 10 us therefore shows as 0.01 / 0.00001 = 1000 times real time. It holds
    // only for loops that process one frame per iteration.
    state.counters["x_realtime"] = benchmark::Counter(0.01, benchmark::Counter::kIsIterationInvariantRate);
}

// The rate code goes into the copied defaults before a profile function receives them, so the
// profile starts from a record with the right rate. A name other than the two profiles gives the
// plain defaults without a message.
Aurvox_AGC_Params params(int rate, const std::string &profile) {
    Aurvox_AGC_Params p = g_stAurvox_AGC_Params;
    p.cSampleRate = rate == 16000 ? 1 : 0;
    if (profile == "profile1") return aurvox::host_profile1(p);
    if (profile == "profile2") return aurvox::host_profile2(p);
    return p;
}

// Keeps the engine's memory and the handle obtained from it in one object, so both live equally
// long. A copy of the object would still carry the handle made for the first object's buffer, so
// the benchmarks hold it by unique_ptr and pass only st around.
struct Engine {
    alignas(8) unsigned char mem[AURVOX_AGC_INSTANCE_BYTES];
    AGC_State *st = nullptr;
    explicit Engine(const Aurvox_AGC_Params &p) { Aurvox_AGC_Init(&st, mem, sizeof mem, &p); }
};

// Runs the complete engine on consecutive frames of the clip. One instance serves the whole run
// and is not initialised again when the clip wraps, so the cost is that of a running stream and
// not of a fresh start.
void BM_Apply(benchmark::State &state, int rate, uint32_t mode, std::string profile) {
    const auto &x = speech(rate);
    auto engine = std::make_unique<Engine>(params(rate, profile));
    const size_t f = static_cast<size_t>(rate / 100);
    // Sized for the longer frame: 16000 / 100 = 160 samples. At 8 kHz a frame has 80.
    int16_t out[160];
    size_t pos = 0;
    for (auto _ : state) {
        // Restarts the clip when less than a whole frame is left. With 400 samples at 16 kHz, pos
        // takes 0 and 160; at 320 the test sees 480 > 400 and returns to 0. The clip must hold at
        // least one frame.
        if (pos + f > x.size()) pos = 0;
        // 32767 is the control value that means none was given, so the gains are not held back
        // from outside.
        Aurvox_AGC_Apply(engine->st, &x[pos], nullptr, nullptr, 0, mode, 32767, 0, 0, out, nullptr);
        benchmark::DoNotOptimize(out);
        pos += f;
    }
    realtime(state);
}

// ---- stages (16 kHz, full processing, on the evolving state of real speech) --

enum class Stage { PreProc, TransformPair, Analysis, Gains, FreqGain, Synthesis, Limiter, Amplitudes };

// Times one stage in isolation by calling the engine's inner functions directly. The inputs of the
// later stages are computed before the loop, while small fills and copies inside a case are part
// of its time.
void BM_Stage(benchmark::State &state, Stage stage) {
    const int rate = 16000;
    const auto &x = speech(rate);
    auto engine = std::make_unique<Engine>(params(rate, "default"));
    AGC_State *st = engine->st;
    // The mode is set by hand because the stages bypass Aurvox_AGC_Apply, which receives it as an
    // argument. The value matches mode 1, the full processing of the summary table.
    st->cProcMode = 1;
    // Spectra of the clip, prepared once, so the analysis runs on real frames.
    const size_t f = 160, frames = std::min<size_t>(x.size() / f, 400);
    // 514 words are 257 complex bins, 0 to 256, which is what a 512-point transform of real data
    // needs. The amplitude buffer below has one entry for each of these bins.
    std::vector<std::vector<int32_t>> spectra(frames, std::vector<int32_t>(514));
    std::vector<std::vector<int16_t>> anas(frames, std::vector<int16_t>(512));
    std::vector<int16_t> shifts(frames);
    {
        // A second engine does the preparation, so the measured one still has its initial state
        // when the loop begins. It is released at the end of the block.
        auto prep = std::make_unique<Engine>(params(rate, "default"));
        prep->st->cProcMode = 1;
        for (size_t i = 0; i < frames; ++i) {
            AGC_PreProc(prep->st, &x[i * f], anas[i].data());
            // The scaling shift belongs to this one spectrum and must be kept with it: the
            // analysis and the amplitude stage need both to read the bins at the right level.
            shifts[i] = AGC_FFTPro(anas[i].data(), spectra[i].data(), 512);
        }
    }
    int16_t ana[512] = {};
    int32_t work[514];
    int8_t flags[108];
    int16_t out[160];
    int16_t amp[257];
    size_t i = 0;
    for (auto _ : state) {
        // Cycles through the prepared frames, at most 400 or 4 s of speech. The clip must give at
        // least one frame, since the remainder by zero is undefined.
        const size_t k = i++ % frames;
        switch (stage) {
            case Stage::PreProc: AGC_PreProc(st, &x[k * f], ana); break;
            case Stage::TransformPair: {
                // The forward result goes to the scratch buffer, which the inverse is then handed,
                // so the prepared spectra stay intact for later rounds. The shift returned by the
                // forward transform must go to the inverse.
                const int16_t s = AGC_FFTPro(anas[k].data(), work, 512);
                AGC_IFFTPro(work, 512, s);
                break;
            }
            case Stage::Analysis:
                // No transform runs in this case, so its shift is put into the state by hand. It
                // must come from the same frame k as the spectrum.
                st->sFftShift = shifts[k];
                AGC_VoiceParaCalc(st, spectra[k].data(), 32767, flags);
                break;
            case Stage::Gains:
                // No frame is passed in: both calls take their input from the engine's state and
                // are timed together as one stage.
                AGC_GainCalc(st);
                AGC_CtrlModeJudge(st, 0);
                break;
            case Stage::FreqGain:
                // Each round starts from a fresh copy, so gains applied in one iteration cannot
                // pile up in the next. The copy of 514 words is part of the measured time.
                std::memcpy(work, spectra[k].data(), sizeof work);
                AGC_FreqGainControl(st, work);
                break;
            case Stage::Synthesis:
                // Fills two frame lengths with frame k repeated: j = 0 and j = 160 both read x[k *
                // 160]. The remainder keeps the reads inside frame k, even for the last frame of
                // the clip.
                for (int j = 0; j < 320; ++j) work[j] = x[k * f + static_cast<size_t>(j) % f];
                AGC_FrameOverlap(work, st, 0);
                AGC_TimeGainControl(st, work, 160);
                break;
            case Stage::Limiter:
                // Doubling pushes loud samples past the 16-bit range, so the limiter has peaks to
                // work on: 20000 becomes 40000, above 32767. The 32-bit buffer holds the largest
                // case, -65536, without overflow.
                for (int j = 0; j < 160; ++j) work[j] = 2 * x[k * f + static_cast<size_t>(j)];
                AGC_PostProc(st, work, out);
                break;
            case Stage::Amplitudes:
                // The bin amplitudes and frame power alone (part of the analysis).
                out[0] = static_cast<int16_t>(AGC_GetFFTAmplitude(spectra[k].data(), amp, 257, shifts[k]));
                benchmark::DoNotOptimize(amp);
                break;
        }
        benchmark::DoNotOptimize(work);
        benchmark::DoNotOptimize(out);
    }
    realtime(state);
}

// ---- kernels in their hot-loop use -------------------------------------------

void BM_Kernels(benchmark::State &state) {
    // Times three arithmetic kernels together on 256 operand pairs. The figure is per pass over
    // the array, not per frame, so no real-time multiple is reported.
    std::vector<int32_t> a(256), b(256);
    uint32_t s = 1;
    for (size_t i = 0; i < a.size(); ++i) {
        // Unsigned arithmetic wraps by definition, so the fixed start value 1 gives the same
        // operands in every run.
        s = s * 1664525u + 1013904223u;
        // The shift leaves 24 bits, so a is never negative. The first s is 1015568748, which gives
        // a = 3967065.
        a[i] = static_cast<int32_t>(s >> 8);
        // The top 12 bits plus one give 1 to 4096, so b is never zero. The first value is 968 + 1
        // = 969.
        b[i] = static_cast<int32_t>((s >> 20) + 1);
    }
    int32_t acc = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < a.size(); ++i) {
            // Adding all three results to acc makes each of them needed, so none of the calls can
            // be dropped as unused.
            acc += Aurvox_AGC_L_divide_Q(b[i], a[i], 10) + Aurvox_AGC_Log10(a[i], 23) + Aurvox_AGC_L_sqrt32x32(a[i]);
        }
        benchmark::DoNotOptimize(acc);
    }
    // One item is a divide, a logarithm and a square root together, so the items per second count
    // triples and not single calls.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 256);
}

// ---- peers ----------------------------------------------------------------------

#if AURVOX_HAVE_WEBRTC
void BM_WebRtc(benchmark::State &state, int rate, bool agc_on) {
    // With agc_on false the same loop runs without the gain control being enabled. That gives the
    // cost of the surrounding module alone, to be read beside the figure with gain control.
    const auto &x = speech(rate);
    webrtc::Config cfg;
    // Version 0.3 turns on an "experimental AGC" by default, which silently
    // switches the mode to analog: off, so that adaptive digital runs.
    cfg.Set<webrtc::ExperimentalAgc>(new webrtc::ExperimentalAgc(false));
    std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create(cfg));
    if (agc_on) {
        apm->gain_control()->set_mode(webrtc::GainControl::kAdaptiveDigital);
        apm->gain_control()->Enable(true);
    }
    webrtc::AudioFrame frame;
    const size_t f = static_cast<size_t>(rate / 100);
    size_t pos = 0;
    for (auto _ : state) {
        if (pos + f > x.size()) pos = 0;
        // ProcessStream works on the frame in place, so the header fields and the samples are
        // written anew for each call. This copy counts in the time, whereas BM_Apply reads
        // straight from the clip.
        frame.sample_rate_hz_ = rate;
        frame.num_channels_ = 1;
        frame.samples_per_channel_ = f;
        std::memcpy(frame.data_, &x[pos], f * sizeof(int16_t));
        apm->ProcessStream(&frame);
        benchmark::DoNotOptimize(frame.data_);
        pos += f;
    }
    realtime(state);
}
#endif

#if AURVOX_HAVE_SPEEX
// Measures the preprocessor with only its gain control requested. The state is built for one frame
// length and rate, so each run must pass exactly f samples.
void BM_Speex(benchmark::State &state, int rate) {
    const auto &x = speech(rate);
    const int f = rate / 100;
    SpeexPreprocessState *pp = speex_preprocess_state_init(f, rate);
    // The control call reads its argument through a pointer to int, so the two settings need
    // variables.
    int off = 0, on = 1;
    speex_preprocess_ctl(pp, SPEEX_PREPROCESS_SET_DENOISE, &off);
    speex_preprocess_ctl(pp, SPEEX_PREPROCESS_SET_VAD, &off);
    speex_preprocess_ctl(pp, SPEEX_PREPROCESS_SET_DEREVERB, &off);
    speex_preprocess_ctl(pp, SPEEX_PREPROCESS_SET_AGC, &on);
    std::vector<int16_t> buf(static_cast<size_t>(f));
    size_t pos = 0;
    for (auto _ : state) {
        if (pos + static_cast<size_t>(f) > x.size()) pos = 0;
        // The preprocessor overwrites its buffer with the output. Without the copy the clip itself
        // would change, and later rounds would process audio that was already levelled.
        std::memcpy(buf.data(), &x[pos], buf.size() * sizeof(int16_t));
        speex_preprocess_run(pp, buf.data());
        benchmark::DoNotOptimize(buf.data());
        pos += static_cast<size_t>(f);
    }
    // The state comes from a C library and has no owner object, so it must be released by hand
    // after the loop.
    speex_preprocess_state_destroy(pp);
    realtime(state);
}
#endif

// Collects CPU time per iteration by name for the ratio table.
class Collector : public benchmark::ConsoleReporter {
public:
    // Tabular output prints user counters such as x_realtime in columns of their own.
    Collector() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run> &runs) override {
        // The median of repetitions where there are some, else the fastest run.
        for (const Run &r : runs) {
            // This is the name given at registration, without suffixes for repetitions or
            // aggregates, so main can look results up by the same strings.
            const std::string &name = r.run_name.function_name;
            // CPU time per iteration in the benchmark's time unit. That is nanoseconds here,
            // because no registration chooses another unit.
            const double ns = r.GetAdjustedCPUTime();
            if (r.run_type == Run::RT_Aggregate) {
                // Other aggregates, such as mean and deviation, are passed over. Marking the name
                // keeps later single runs from replacing its median.
                if (r.aggregate_name == "median") {
                    ns_[name] = ns;
                    median_.insert(name);
                }
            } else if (!median_.count(name)) {
                // Without a median the smallest time wins: runs of 900, 850 and 870 ns leave 850.
                auto it = ns_.find(name);
                if (it == ns_.end() || ns < it->second) ns_[name] = ns;
            }
        }
        // Passes the runs on, so the usual console lines still appear.
        ConsoleReporter::ReportRuns(runs);
    }
    const std::map<std::string, double> &ns() const { return ns_; }

private:
    std::map<std::string, double> ns_;
    std::set<std::string> median_;
};

}  // namespace

int main(int argc, char **argv) {
    for (int rate : {8000, 16000}) {
        const std::string r = rate == 8000 ? "8k" : "16k";
        for (uint32_t mode : {1u, 2u, 4u}) {
            for (const char *profile : {"default", "profile1", "profile2"}) {
                // Only mode 1 runs with all three parameter sets; modes 2 and 4 use the defaults.
                // That makes five engine benchmarks per rate.
                if (mode != 1 && std::strcmp(profile, "default") != 0) continue;
                // The summary below finds its figures by these exact names, so a change here must
                // be repeated in the lookups.
                benchmark::RegisterBenchmark(("aurvox/" + r + "/mode" + std::to_string(mode) + "/" + profile).c_str(),
                                             BM_Apply, rate, mode, std::string(profile));
            }
        }
#if AURVOX_HAVE_WEBRTC
        benchmark::RegisterBenchmark(("webrtc_agc_adaptive_digital/" + r).c_str(), BM_WebRtc, rate, true);
        benchmark::RegisterBenchmark(("webrtc_all_off/" + r).c_str(), BM_WebRtc, rate, false);
#endif
#if AURVOX_HAVE_SPEEX
        benchmark::RegisterBenchmark(("speexdsp_agc/" + r).c_str(), BM_Speex, rate);
#endif
    }
    const struct { const char *name; Stage s; } stages[] = {
        {"stage16k/preproc", Stage::PreProc},     {"stage16k/transform_pair", Stage::TransformPair},
        {"stage16k/analysis", Stage::Analysis},   {"stage16k/gains", Stage::Gains},
        {"stage16k/freq_gain", Stage::FreqGain},  {"stage16k/synthesis", Stage::Synthesis},
        {"stage16k/limiter", Stage::Limiter},     {"stage16k/amplitudes", Stage::Amplitudes}};
    for (const auto &s : stages) benchmark::RegisterBenchmark(s.name, BM_Stage, s.s);
    benchmark::RegisterBenchmark("kernels/divide+log10+sqrt", BM_Kernels);

    benchmark::Initialize(&argc, argv);
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto &ns = reporter.ns();
    // A benchmark that was filtered out on the command line or not compiled in has no entry and
    // reads as 0. The tests for > 0 then leave out ratios that would divide by it.
    const auto get = [&](const std::string &k) { auto it = ns.find(k); return it == ns.end() ? 0.0 : it->second; };
    std::printf("\n%-28s %12s %12s %12s %12s\n", "per 10 ms frame", "aurvox ns", "webrtc ns", "speex ns", "webrtc-off ns");
    for (const char *r : {"8k", "16k"}) {
        const double ours = get(std::string("aurvox/") + r + "/mode1/default");
        const double w = get(std::string("webrtc_agc_adaptive_digital/") + r);
        const double sp = get(std::string("speexdsp_agc/") + r);
        const double off = get(std::string("webrtc_all_off/") + r);
        std::printf("%-28s %12.0f %12.0f %12.0f %12.0f\n", (std::string(r) + " full processing").c_str(), ours, w, sp, off);
        // Below 1 the engine is the cheaper one: 5000 ns against 10000 ns prints 0.50.
        if (w > 0) std::printf("  aurvox / webrtc agc  %.2f\n", ours / w);
        if (sp > 0) std::printf("  aurvox / speexdsp    %.2f\n", ours / sp);
        // Mode 2 is the bypass, so this ratio shows how much of the full cost remains when the
        // processing is skipped.
        const double bypass = get(std::string("aurvox/") + r + "/mode2/default");
        if (ours > 0) std::printf("  bypass / full        %.3f\n", bypass / ours);
    }
    return 0;
}
