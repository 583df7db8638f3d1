// Processes a number of 10 ms frames of real speech and exits: the workload
// for instruction counts (callgrind on the host, qemu on the target). Run it
// with 0 frames for the baseline that is subtracted.
//
//   aurvox_frames RATE MODE FRAMES SPEECH.raw [default|profile1|profile2]
//     RATE 8000|16000, MODE 1|2|4, SPEECH 16-bit little-endian raw PCM at RATE;
//     the last argument picks the parameter set (the defaults, or one of the
//     host framework's two profiles). Build with -Iinclude -Isrc.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "aurvox_agc.h"
#include "engine/param_fields.h"

int main(int argc, char **argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: aurvox_frames RATE MODE FRAMES SPEECH.raw [default|profile1|profile2]\n");
        return 2;
    }
    const int rate = std::atoi(argv[1]);
    const auto mode = static_cast<uint32_t>(std::atoi(argv[2]));
    const long frames = std::atol(argv[3]);
    FILE *f = std::fopen(argv[4], "rb");
    if (!f || (rate != 8000 && rate != 16000)) {
        std::fprintf(stderr, "aurvox_frames: cannot read %s or unsupported rate %d\n", argv[4], rate);
        return 1;
    }
    std::vector<int16_t> speech;
    int16_t buf[4096];
    for (size_t n; (n = std::fread(buf, 2, 4096, f)) > 0;) speech.insert(speech.end(), buf, buf + n);
    std::fclose(f);
    const size_t len = static_cast<size_t>(rate / 100);
    if (speech.size() < len) return 1;
    Aurvox_AGC_Params p = g_stAurvox_AGC_Params;
    p.cSampleRate = rate == 16000 ? 1 : 0;
    const char *profile = argc > 5 ? argv[5] : "default";
    if (std::strcmp(profile, "profile1") == 0) {
        p = aurvox::host_profile1(p);
    } else if (std::strcmp(profile, "profile2") == 0) {
        p = aurvox::host_profile2(p);
    } else if (std::strcmp(profile, "default") != 0) {
        std::fprintf(stderr, "aurvox_frames: unknown parameter set %s (default, profile1 or profile2)\n", profile);
        return 2;
    }
    static unsigned char mem[AURVOX_AGC_INSTANCE_BYTES];
    AGC_State *agc = nullptr;
    if (Aurvox_AGC_Init(&agc, mem, sizeof mem, &p) != 0) return 1;
    int16_t out[160];
    long checksum = 0;
    size_t pos = 0;
    for (long i = 0; i < frames; ++i) {
        if (pos + len > speech.size()) pos = 0;
        Aurvox_AGC_Apply(agc, &speech[pos], nullptr, nullptr, 0, mode, 32767, 0, 0, out, nullptr);
        checksum += out[i % static_cast<long>(len)];
        pos += len;
    }
    std::printf("%ld\n", checksum);
    return 0;
}
