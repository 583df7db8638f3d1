// Fuzz target: the host adapter with any configuration words, user settings,
// sample rate and buffer lengths. Buffers are allocated at exactly the size
// the host record describes, so any read or write beyond them is caught.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "aurvox_agc_host.h"
#include "byte_reader.h"

using Reader = aurvox::fuzz::ByteReader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Reader r{data, size};
    const uint32_t rates[] = {8000, 16000, 48000, 44100, 0};
    const uint8_t pick = r.u8();
    const uint32_t rate = pick < 250 ? rates[pick % 3] : (pick == 250 ? r.u32() : rates[pick % 5]);
    ZU_AGC_UserParams user{};
    user.iEnable = static_cast<int32_t>(r.u8() % 3 == 0 ? 0 : r.u32());
    user.cLevelCeil = static_cast<int8_t>(r.u8());
    user.cVadLevelThr = static_cast<int8_t>(r.u8());
    user.cMaxGain = static_cast<int8_t>(r.u8());
    user.cGainSpeed = static_cast<int8_t>(r.u8());
    user.cFreqGainSel = static_cast<int8_t>(r.u8());
    user.cHpfMode = static_cast<int8_t>(r.u8());
    user.cAutoTimeCtrl = static_cast<int8_t>(r.u8());
    user.sBandWeightOn = static_cast<int16_t>(r.u16());
    const uint8_t cfg_flags = r.u8();
    ZU_AGC_Config cfg{cfg_flags & 1u, cfg_flags & 2u, r.u32(), (cfg_flags & 4) ? &user : nullptr};

    ZU_AGC_Handle *h = nullptr;
    const int32_t init = ZU_AGC_Init(&h, rate, (cfg_flags & 8) ? nullptr : &cfg);
    if (init != 0) {
        if (h != nullptr) std::abort();  // a failed init never writes the handle
        return 0;
    }
    for (int call = 0; call < 8 && r.n > 0; ++call) {
        const uint32_t in_bytes = r.u16() % 4096;
        std::vector<uint8_t> in(in_bytes);
        for (auto &b : in) b = r.u8();
        const uint32_t count = in_bytes / (h->cInWidth ? 4u : 2u);
        const size_t out_bytes = static_cast<size_t>(count) * (h->cOutSel ? 8u : 2u);
        std::vector<uint8_t> out(out_bytes);
        ZU_AGC_Buffer ib{in.data(), r.u32(), {0, 0}, in_bytes};
        ZU_AGC_Buffer ob{out.data(), 0, {0, 0}, 0};
        if (ZU_AGC_Process(h, &ib, &ob) != 0) std::abort();
        if (ob.uLength > out_bytes || ob.uCompanion != ib.uCompanion) std::abort();
    }
    ZU_AGC_DeInit(h);
    return 0;
}
