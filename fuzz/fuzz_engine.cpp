// Fuzz target: the engine interface. The input bytes become a parameter
// record, an Init at any offset and size, and a sequence of SetParams,
// GetParams and Apply calls with any mode, selector, control and mute value,
// pointer alignment and audio. Every result is checked against the
// interface's rules: status codes by their order, a failing call leaves the
// instance byte for byte unchanged, and the state's documented ranges hold.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "aurvox_agc_dsp.h"
#include "engine/param_fields.h"
#include "support/invariants.h"

namespace {

// Hands out the input from front to back and yields zeros once it is used up, so an input of any
// length still decodes to a complete record and complete calls.
class Reader {
public:
    Reader(const uint8_t *d, size_t n) : d_(d), n_(n) {}
    bool empty() const { return n_ == 0; }
    uint8_t u8() { return n_ ? (--n_, *d_++) : 0; }
    uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
    uint32_t u32() { return u16() | static_cast<uint32_t>(u16()) << 16; }
    void bytes(void *out, size_t n) {
        auto *o = static_cast<uint8_t *>(out);
        for (size_t i = 0; i < n; ++i) o[i] = u8();
    }

private:
    const uint8_t *d_;
    size_t n_;
};

// Aborts, so the fuzzer keeps the input as a crash. The do-while makes it a single statement that
// can follow an if without braces.
#define REQUIRE(cond)                                                                   \
    do {                                                                                \
        if (!(cond)) {                                                                  \
            __builtin_printf("violated: %s (%s:%d)\n", #cond, __FILE__, __LINE__);      \
            std::abort();                                                               \
        }                                                                               \
    } while (0)

// Mostly valid records: start from the defaults and change a few fields.
Aurvox_AGC_Params record(Reader &r) {
    Aurvox_AGC_Params p = g_stAurvox_AGC_Params;
    // Zero to four edits; two of them may hit the same field, and then the later one stands.
    const uint8_t edits = r.u8() % 5;
    for (uint8_t i = 0; i < edits; ++i) {
        const aurvox::RecordField &f = aurvox::kRecordFields[r.u8() % aurvox::kRecordFields.size()];
        // Takes the field's full width, so out-of-range values arise too and the status codes get
        // exercised.
        f.set(p, f.byte ? static_cast<int8_t>(r.u8()) : static_cast<int16_t>(r.u16()));
    }
    // Half the time the rate is forced back to 0 or 1, so that an edited rate does not always end
    // the run at Init; 7 becomes 1.
    if (r.u8() & 1) p.cSampleRate = static_cast<int8_t>(p.cSampleRate & 1);
    return p;
}

}  // namespace

// Works out the status each call must return from its arguments, then compares. One input drives
// one instance, and an Init refused as predicted ends the run early.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Reader r(data, size);
    // The 16 spare bytes cover the largest offset: 7 + 10716 stays inside 10732.
    alignas(8) static thread_local unsigned char mem[AURVOX_AGC_INSTANCE_BYTES + 16];
    alignas(8) static thread_local unsigned char before[AURVOX_AGC_INSTANCE_BYTES + 16];

    Aurvox_AGC_Params p = record(r);
    const int32_t check = Aurvox_AGC_Check(&p);
    const size_t offset = r.u8() % 8;
    const uint32_t bytes = (r.u8() & 1) ? AURVOX_AGC_INSTANCE_BYTES : AURVOX_AGC_INSTANCE_BYTES - (r.u8() % 3);
    // A known fill lets the comparison after a failed Init reveal a write anywhere in the block,
    // margins included.
    std::memset(mem, 0x5A, sizeof mem);
    std::memcpy(before, mem, sizeof mem);
    AGC_State *st = nullptr;
    const int32_t init = Aurvox_AGC_Init(&st, mem + offset, bytes, &p);
    // The record is judged before the size: cLevelCeil 5 with a block of 10714 bytes must give -8,
    // not -6.
    const int32_t want_init = check != 0 ? check : (bytes < AURVOX_AGC_INSTANCE_BYTES ? -6 : 0);
    REQUIRE(init == want_init);
    if (init != 0) {
        REQUIRE(st == nullptr);
        REQUIRE(std::memcmp(mem, before, sizeof mem) == 0);
        // An unformatted block is refused by the frame call.
        alignas(8) int16_t in[160] = {};
        alignas(8) int16_t out[160];
        // Apply looks at alignment, pointers, selector and mode before the tag, so all of these
        // must be valid here for -30 to be the answer.
        auto *raw = reinterpret_cast<AGC_State *>(mem + (8 - reinterpret_cast<uintptr_t>(mem) % 8) % 8);
        REQUIRE(Aurvox_AGC_Apply(raw, in, nullptr, nullptr, 0, 1, 0, 0, 0, out, nullptr) == -30);
        return 0;
    }
    REQUIRE(reinterpret_cast<uintptr_t>(st) % 8 == 0);

    // The four extra elements leave room to shift a pointer by one or two bytes without running
    // past the end.
    alignas(8) int16_t in_buf[AGC_MAX_FRAME_LEN + 4];
    alignas(8) int16_t out16_buf[AGC_MAX_FRAME_LEN + 4];
    alignas(8) int32_t out32_buf[AGC_MAX_ANA_LEN + 4];
    for (int op = 0; op < 64 && !r.empty(); ++op) {
        const uint8_t kind = r.u8() % 8;
        // Taken afresh before each operation, so a later comparison shows only what that one call
        // changed.
        std::memcpy(before, st, sizeof(AGC_State));
        if (kind == 0) {
            Aurvox_AGC_Params q = record(r);
            const int32_t c = Aurvox_AGC_Check(&q);
            const int32_t s = Aurvox_AGC_SetParams(st, &q);
            // The instance is valid here, so the record is the only possible cause of a refusal
            // and both codes must agree.
            REQUIRE(s == c);
            if (s != 0) REQUIRE(std::memcmp(before, st, sizeof(AGC_State)) == 0);
        } else if (kind == 1) {
            Aurvox_AGC_Params q{};
            REQUIRE(Aurvox_AGC_GetParams(st, &q) == 0);
            REQUIRE(Aurvox_AGC_Check(&q) == 0);
            REQUIRE(std::memcmp(before, st, sizeof(AGC_State)) == 0);
        } else {
            // The low three bits pick at most one pointer fault, so these never combine; the top
            // three bits widen mode, selector and mute independently. 0x83 means any 32-bit mode
            // with an odd input address.
            const uint8_t flags = r.u8();
            const uint32_t mode = (flags & 0x80) ? r.u32() : r.u8() % 6;
            const int32_t sel = (flags & 0x40) ? static_cast<int32_t>(r.u32()) : static_cast<int32_t>(r.u8() % 2);
            const auto ctrl = static_cast<int32_t>(r.u32());
            const int32_t mute = (flags & 0x20) ? static_cast<int32_t>(r.u8() % 3) : 0;
            const bool null_in = (flags & 0x07) == 1, null_out = (flags & 0x07) == 2;
            const bool odd_in = (flags & 0x07) == 3, odd_out = (flags & 0x07) == 4;
            const bool misaligned = (flags & 0x07) == 5;
            // 2 mod 4: allowed for both outputs (the 32-bit one is stored bytewise).
            const size_t out_offset = (flags & 0x07) == 4 ? 1 : (flags & 0x07) == 6 ? 2 : 0;
            auto *in = reinterpret_cast<int16_t *>(reinterpret_cast<unsigned char *>(in_buf) + (odd_in ? 1 : 0));
            // Read from the state for each call, as an accepted SetParams record may name the
            // other rate.
            const int n = st->sFrameLen;
            for (int i = 0; i < n; ++i) {
                const uint16_t v = r.u16();
                // Copied bytewise because the input may sit at an odd address, where a 16-bit
                // store would be undefined.
                std::memcpy(reinterpret_cast<unsigned char *>(in) + 2 * i, &v, 2);
            }
            int16_t *o16 = null_out ? nullptr : reinterpret_cast<int16_t *>(reinterpret_cast<unsigned char *>(out16_buf) + out_offset);
            int32_t *o32 = null_out ? nullptr : reinterpret_cast<int32_t *>(reinterpret_cast<unsigned char *>(out32_buf) + out_offset);
            // An 8-byte aligned address plus 4 is never 8-byte aligned.
            AGC_State *target = misaligned ? reinterpret_cast<AGC_State *>(reinterpret_cast<unsigned char *>(st) + 4) : st;
            int32_t want = 0;
            // The tests follow Apply's own order, since several faults can meet in one call. With
            // selector 9 and an odd output the answer is -28, because alignment only counts for a
            // valid selector; with selector 0, an odd output and mode 5 it is -27.
            if (misaligned) want = -26;
            else if (null_in) want = -24;
            else if (sel == 0 && null_out) want = -25;
            else if (sel == 0 && (odd_in || odd_out)) want = -27;
            else if (sel != 0 && sel != 1) want = -28;
            else if (sel == 1 && null_out) want = -25;
            else if (sel == 1 && (odd_in || odd_out)) want = -27;
            else if (mode > 4) want = -29;
            const int32_t s = Aurvox_AGC_Apply(target, null_in ? nullptr : in, nullptr, nullptr, 0, mode, ctrl, mute,
                                               sel, o16, o32);
            REQUIRE(s == want);
            if (s != 0) {
                // Compares the real instance even when the call was given the shifted address.
                REQUIRE(std::memcmp(before, st, sizeof(AGC_State)) == 0);
            } else {
                const char *broken = aurvox::test::state_violation(*st);
                // Printed first, because REQUIRE reports only the text of its condition and not
                // which range broke.
                if (broken) __builtin_printf("state range broken: %s\n", broken);
                REQUIRE(broken == nullptr);
            }
        }
    }
    return 0;
}
