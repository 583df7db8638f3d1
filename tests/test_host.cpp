// A small host framework: loads the shared library with dlopen, finds the
// registration record by name and drives the adapter through its pointers,
// with configuration, user-settings and buffer records it owns.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "aurvox_agc_dsp.h"
#include "aurvox_agc_host.h"
#include "support/fixture.h"
#include "support/signals.h"

#ifndef AURVOX_LIB_PATH
#error "AURVOX_LIB_PATH must name the shared library"
#endif

using namespace aurvox::test;

namespace {

// Each test loads the library afresh and works through two pointers looked up by name: the
// registration record, which carries the init, process and de-init functions, and the parameter
// reader that shows what an init chose. Both pointers belong to the library, so they and the
// handles made through them must not be used after TearDown.
class Host : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW resolves undefined functions at load, so a missing one fails here and not in
        // the middle of a test. RTLD_LOCAL keeps the library's symbols out of the global scope,
        // which is why both lookups go through lib_.
        lib_ = dlopen(AURVOX_LIB_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib_, nullptr) << dlerror();
        rec_ = static_cast<const ZU_AGC_WorkHandle *>(dlsym(lib_, "g_Audio_AGC_WorkHandle"));
        ASSERT_NE(rec_, nullptr);
        get_params_ = reinterpret_cast<decltype(get_params_)>(dlsym(lib_, "Aurvox_AGC_GetParams"));
        ASSERT_NE(get_params_, nullptr);
    }
    void TearDown() override {
        // A fatal assertion in SetUp skips the test body but still runs TearDown, so lib_ can be
        // null here.
        if (lib_) dlclose(lib_);
    }

    // Runs f with the standard error stream captured; returns what was written.
    template <typename F>
    std::string capture_stderr(F f) {
        // Text already buffered must reach the real stderr before the switch, or it would show up
        // in the capture.
        std::fflush(stderr);
        char path[] = "/tmp/aurvox_host_XXXXXX";
        const int fd = mkstemp(path);
        const int saved = dup(2);
        // Redirecting descriptor 2 itself, not the stdio stream, also catches what the library
        // writes.
        dup2(fd, 2);
        f();
        // Flush before descriptor 2 is restored, otherwise buffered text would miss the file.
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
        std::string text;
        // Descriptor 2 shared this file offset while f ran, so it now stands at the end of the
        // text and must be rewound before reading.
        lseek(fd, 0, SEEK_SET);
        char buf[512];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
        close(fd);
        unlink(path);
        return text;
    }

    void *lib_ = nullptr;
    const ZU_AGC_WorkHandle *rec_ = nullptr;
    int32_t (*get_params_)(const AGC_State *, Aurvox_AGC_Params *) = nullptr;
};

// The exact report format: prefix, entry point, line, two blanks, message.
void expect_report(const std::string &err, const char *entry, const std::string &msg, const char *id = nullptr) {
    const std::string head = std::string("\n\n\033[40m\033[31m\033[1m**Err In ") + entry + "-";
    // A mismatch returns from this helper only; the calling test goes on. The return also keeps i
    // within err for the scan and substr below.
    ASSERT_EQ(err.compare(0, head.size(), head), 0) << err;
    size_t i = head.size();
    while (i < err.size() && std::isdigit(static_cast<unsigned char>(err[i]))) ++i;
    std::string tail = ":  " + msg + "**\033[0m\n\n";
    if (id) tail += std::string("ERROR ID: ") + id + "\n";
    // The digits after the dash are skipped, so a report may move to another source line.
    // Everything after them must match to the end, so a second report or stray text fails.
    EXPECT_EQ(err.substr(i), tail);
}

TEST_F(Host, RecordAndProfiles) {
    EXPECT_STREQ(rec_->acName, "AGC");
    // Index 3 is the terminator of "AGC"; the bytes after it up to index 27 must be zero as well.
    for (int i = 3; i < 28; ++i) EXPECT_EQ(rec_->acName[i], 0);
    struct Case { uint32_t profile; bool user; int8_t ceil, maxg, speed, sel; int16_t bw, nw; };
    ZU_AGC_UserParams user{};
    user.iEnable = 1;
    user.cLevelCeil = -5; user.cVadLevelThr = -50; user.cMaxGain = 20; user.cGainSpeed = 7;
    user.cFreqGainSel = 1; user.cHpfMode = 2; user.cAutoTimeCtrl = 1; user.sBandWeightOn = 0;
    // Profile 7 must give the same values as profile 2. In the last case the user record replaces
    // the ceiling, gain, speed, selection and band weight of profile 1, while the noise weight
    // stays at 716.
    const Case cases[] = {{1, false, -2, 10, 5, 0, 0, 716}, {2, false, -2, 15, 10, 2, 1, 921},
                          {7, false, -2, 15, 10, 2, 1, 921}, {1, true, -5, 20, 7, 1, 0, 716}};
    for (const Case &c : cases) {
        ZU_AGC_Config cfg{0, 0, c.profile, c.user ? &user : nullptr};
        ZU_AGC_Handle *h = nullptr;
        ASSERT_EQ(rec_->pfnInit(&h, 16000, &cfg), 0);
        Aurvox_AGC_Params p{};
        ASSERT_EQ(get_params_(h->pstInst, &p), 0);
        EXPECT_EQ(p.cLevelCeil, c.ceil);
        EXPECT_EQ(p.cMaxGain, c.maxg);
        EXPECT_EQ(p.cGainSpeed, c.speed);
        EXPECT_EQ(p.cFreqGainSel, c.sel);
        EXPECT_EQ(p.sBandWeightOn, c.bw);
        EXPECT_EQ(p.sNoiseWeight, c.nw);
        EXPECT_EQ(p.cSampleRate, 1);
        if (c.user) {
            EXPECT_EQ(p.cVadLevelThr, -50);
            EXPECT_EQ(p.cHpfMode, 2);
            EXPECT_EQ(p.cAutoTimeCtrl, 1);
        }
        // 160 samples are 10 ms at 16 kHz.
        EXPECT_EQ(h->uFrameLen, 160u);
        EXPECT_EQ(rec_->pfnDeInit(h), 0);
    }
    EXPECT_EQ(rec_->pfnDeInit(nullptr), 0);
}

TEST_F(Host, InitFailuresReportAndFreeEverything) {
    ZU_AGC_UserParams user{};
    user.iEnable = 1;
    user.cLevelCeil = -2; user.cVadLevelThr = -40; user.cMaxGain = 31; user.cGainSpeed = 5; user.cHpfMode = 3;
    ZU_AGC_Config bad_user{0, 0, 1, &user};
    // No user settings here, and profile 2 initialises at 8 and 16 kHz in the other tests, so the
    // sample rate alone causes the two rate failures.
    ZU_AGC_Config plain{0, 0, 2, nullptr};
    // Compared but never dereferenced. Unlike a null start value, it also exposes an init that
    // clears the handle before failing.
    ZU_AGC_Handle *sentinel = reinterpret_cast<ZU_AGC_Handle *>(0x5678);
    struct Case { const char *what; uint32_t rate; const ZU_AGC_Config *cfg; int32_t result; const char *msg; const char *id; };
    const Case cases[] = {
        {"null config", 16000, nullptr, -1, "pstConfig is NULL!", nullptr},
        {"48 kHz", 48000, &plain, -1, "AGC Unsupport 48k samplerate!\n", nullptr},
        {"44.1 kHz", 44100, &plain, -1, "AGC Unsupport 44100 samplerate!\n", nullptr},
        {"invalid user setting", 8000, &bad_user, -10, "Aurvox_AGC_Init Fail!", "-10"},
    };
    for (const Case &c : cases) {
        ZU_AGC_Handle *h = sentinel;
        int32_t r = 0;
        const std::string err = capture_stderr([&] { r = rec_->pfnInit(&h, c.rate, c.cfg); });
        EXPECT_EQ(r, c.result) << c.what;
        EXPECT_EQ(h, sentinel) << c.what << ": handle written on failure";
        expect_report(err, "ZU_AGC_Init", c.msg, c.id);
    }
    const std::string err = capture_stderr([&] { EXPECT_EQ(rec_->pfnInit(nullptr, 8000, &plain), -1); });
    expect_report(err, "ZU_AGC_Init", "handle is NULL!");
    const std::string perr = capture_stderr([&] { EXPECT_EQ(rec_->pfnProcess(nullptr, nullptr, nullptr), -1); });
    expect_report(perr, "ZU_AGC_Process", "handle or buffer record is NULL!");
}

TEST_F(Host, FrameCountsAndLengths) {
    // Byte counts become samples, then whole frames. At 8 kHz, 170 bytes are 85 samples: one frame
    // of 80 gives 160 bytes and 5 samples are left over.
    struct Case { uint32_t rate; uint32_t in_width, out_width; uint32_t bytes; uint32_t out_bytes; };
    const Case cases[] = {
        {16000, 0, 0, 640, 640},   // two engine calls of 160
        {8000, 0, 1, 160, 640},    // one call, 160 words of 32-bit output
        {16000, 0, 0, 0, 0},       // nothing to do
        {8000, 0, 0, 170, 160},    // a remainder is left untouched
        {8000, 1, 0, 640, 320},    // 4 bytes per sample in the count: 160 samples
    };
    for (const Case &c : cases) {
        ZU_AGC_Config cfg{c.in_width, c.out_width, 2, nullptr};
        ZU_AGC_Handle *h = nullptr;
        ASSERT_EQ(rec_->pfnInit(&h, c.rate, &cfg), 0);
        std::vector<int16_t> in(1024, 1000);
        std::vector<uint8_t> out(8192, 0xAB);
        ZU_AGC_Buffer ib{in.data(), 0x77, {11, 12}, c.bytes};
        ZU_AGC_Buffer ob{out.data(), 0, {21, 22}, 0};
        EXPECT_EQ(rec_->pfnProcess(h, &ib, &ob), 0);
        EXPECT_EQ(ob.uLength, c.out_bytes) << c.rate << " " << c.bytes;
        // The companion word travels from input to output, but the output's reserved words keep
        // their own 21 and 22 and do not take the input's 11 and 12.
        EXPECT_EQ(ob.uCompanion, 0x77u);
        EXPECT_EQ(ob.auReserved[0], 21u);
        EXPECT_EQ(ob.auReserved[1], 22u);
        // Starts at the expected length, so the case with no input requires the whole buffer to
        // keep its fill.
        for (size_t i = c.out_bytes; i < out.size(); ++i) ASSERT_EQ(out[i], 0xAB) << "written past the output length";
        rec_->pfnDeInit(h);
    }
}

TEST_F(Host, RealSpeechMatchesTheEngineFrameByFrame) {
    const Pcm speech = speech8k("hts1a");
    // Reference: the engine directly, frame by frame, with the adapter's profile 2.
    Aurvox_AGC_Params p = params_with_rate(0);
    // Must stay in step with the profile 2 row in RecordAndProfiles: ceiling -2, maximum gain 15,
    // band weight 1, noise weight 921.
    p.cLevelCeil = -2; p.cAutoTimeCtrl = 0; p.cVadLevelThr = -40; p.sBandWeightOn = 1; p.cMaxGain = 15; p.sNoiseWeight = 921;
    Instance ref(p);
    // Frames are 80 samples, 10 ms at 8 kHz. The division drops a partial frame at the end of the
    // clip.
    const size_t frames = speech.size() / 80;
    Pcm want(frames * 80);
    for (size_t f = 0; f < frames; ++f) ASSERT_EQ(ref.apply16(&speech[f * 80], &want[f * 80], 1), 0);

    for (uint32_t chunk_frames : {1u, 3u, 7u}) {
        // The remainder is in bytes: 22 bytes are 11 samples. With 3 frames a call offers 251
        // samples, 240 are consumed, and the last 11 are offered again at the start of the next
        // call.
        for (uint32_t extra : {0u, 22u}) {
            ZU_AGC_Config cfg{0, 0, 2, nullptr};
            ZU_AGC_Handle *h = nullptr;
            ASSERT_EQ(rec_->pfnInit(&h, 8000, &cfg), 0);
            Pcm got;
            size_t pos = 0;
            while (pos + 80 <= frames * 80) {
                // Whole frames, plus a remainder the adapter must leave alone.
                const size_t n = std::min<size_t>(chunk_frames * 80 + extra / 2, frames * 80 - pos);
                std::vector<int16_t> in(speech.begin() + static_cast<long>(pos), speech.begin() + static_cast<long>(pos + n));
                std::vector<int16_t> out(n, 0);
                ZU_AGC_Buffer ib{in.data(), 0, {0, 0}, static_cast<uint32_t>(2 * n)};
                ZU_AGC_Buffer ob{out.data(), 0, {0, 0}, 0};
                ASSERT_EQ(rec_->pfnProcess(h, &ib, &ob), 0);
                const size_t done = ob.uLength / 2;
                got.insert(got.end(), out.begin(), out.begin() + static_cast<long>(done));
                // Advance by what the adapter reports as written, not by n, or the remainder would
                // be lost and later frames would shift against the reference.
                pos += done;
                // Without progress the loop would never end; the size check below then reports the
                // shortfall.
                if (done == 0) break;
            }
            rec_->pfnDeInit(h);
            ASSERT_EQ(got.size(), want.size());
            EXPECT_EQ(got, want) << "chunks of " << chunk_frames << " frames, remainder " << extra;
        }
    }
}

}  // namespace
