// Processes a number of 10 ms frames through the full-band stream, or the
// same speech through the 16 kHz engine alone, and exits: the workload for
// the instruction counts of the band split and merge (callgrind on the host,
// qemu on the target; scripts/fullband-cost.sh). Run with 0 frames for the
// baseline that is subtracted.
//
//   aurvox_fullband_frames RATE WHAT FRAMES SPEECH16.raw
//     RATE 32000|48000; WHAT fullband (split, engine, merge) or engine (the
//     engine alone on 16 kHz speech, for the difference); SPEECH16 16-bit
//     little-endian raw PCM at 16 kHz, brought to RATE through the mode's
//     interpolator and given hiss over the whole band.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "aurvox_agc.h"
#include "bandsplit.h"
#include "fullband.h"
#include "stream.h"

using namespace aurvox::frontend;

int main(int argc, char **argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: aurvox_fullband_frames RATE fullband|engine FRAMES SPEECH16.raw\n");
        return 2;
    }
    const auto rate = static_cast<uint32_t>(std::atoi(argv[1]));
    const bool full = std::strcmp(argv[2], "fullband") == 0;
    const long frames = std::atol(argv[3]);
    const BandSplit *split = band_split(rate);
    FILE *f = std::fopen(argv[4], "rb");
    if (!f || !split) {
        std::fprintf(stderr, "aurvox_fullband_frames: cannot read %s or unsupported rate %u\n", argv[4], rate);
        return 1;
    }
    std::vector<int32_t> speech(2 * split->k - 1, 0);
    int16_t buf[4096];
    for (size_t n; (n = std::fread(buf, 2, 4096, f)) > 0;) speech.insert(speech.end(), buf, buf + n);
    std::fclose(f);
    const size_t n16 = speech.size() - (2 * split->k - 1);
    if (n16 < 160) return 1;
    std::vector<int16_t> x16(speech.begin() + (2 * split->k - 1), speech.end());
    std::vector<int32_t> wide(n16 * split->m);
    merge_interpolate(*split, speech.data() + 2 * split->k - 1, wide.data(), n16);
    std::vector<int16_t> x(wide.size());
    uint32_t s = 1;
    for (size_t i = 0; i < x.size(); ++i) {
        s = s * 1664525u + 1013904223u;
        const int32_t v = wide[i] + (static_cast<int32_t>(s >> 16) - 32768) / 128;
        x[i] = static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
    }
    long checksum = 0;
    if (full) {
        static FullBandStream st;
        if (st.open(rate, g_stAurvox_AGC_Params) != 0) return 1;
        const size_t len = st.frame_len();
        std::vector<int16_t> out(len);
        size_t pos = 0;
        for (long i = 0; i < frames; ++i) {
            if (pos + len > x.size()) pos = 0;
            st.process(&x[pos], out.data(), len);
            checksum += out[static_cast<size_t>(i) % len];
            pos += len;
        }
    } else {
        static FrameStream st;
        if (st.open(g_stAurvox_AGC_Params) != 0) return 1;
        int16_t out[160];
        size_t pos = 0;
        for (long i = 0; i < frames; ++i) {
            if (pos + 160 > x16.size()) pos = 0;
            st.process(&x16[pos], out, 160);
            checksum += out[i % 160];
            pos += 160;
        }
    }
    std::printf("%ld\n", checksum);
    return 0;
}
