// Noisy rooms: the scenes a device meets every day, built deterministically
// from Debian-packaged recordings (codec2-examples, alsa-utils) and synthesis
// (espeak-ng talkers, seeded noise, synthesised transients and music), and
// measured from input and output samples alone, so that the engine and its
// peers (WebRTC's and SpeexDSP's AGCs) are measured the same way in the same
// run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "evaluate.h"

namespace aurvox::evaluate {

// Eight espeak-ng talkers (several languages and voices), each about 60 s of
// speech at espeak-ng's 22050 Hz. Throws std::runtime_error when espeak-ng is
// missing or fails.
std::vector<Clip> synth_talkers();

struct Transient {
    std::string kind;        // "typing", "slam", "click", "beep"
    double peak_dbfs;        // its sample peak
    std::vector<double> x;   // at the rate of the room
};

// The signals of every scene at one rate; noises at unit RMS, the talker
// track (the corpus's) at its active level kTrackDbfs.
struct Room {
    uint32_t rate = 0;
    size_t frame = 0;
    std::vector<double> talker;   // the corpus track
    std::vector<double> babble;   // the eight talkers summed, unit RMS, looped to the talker's length
    std::vector<double> shaped;   // speech-shaped noise
    std::vector<double> rumble;   // low-frequency noise (fan, traffic): below about 200 Hz
    std::vector<double> music;    // 20 s of synthesised music, active level kTrackDbfs
    std::vector<Transient> transients;  // nine, in the order they are placed
};

Room build_room(const Corpus &c, const std::vector<Clip> &talkers);

enum class Agc { kAurvox, kWebRtc, kSpeex };
struct Processor {
    Agc agc = Agc::kAurvox;
    ParamSet set;       // the engine's parameter set (kAurvox only)
    std::string name;   // column heading
};
bool have_agc(Agc agc);   // false for a peer the build left out
// The output aligned with the input, same length.
std::vector<int16_t> process(const Processor &p, uint32_t rate, const std::vector<int16_t> &in);

struct TransientFigure {
    std::string kind;
    double peak_dbfs;
    double dip_db;       // deepest dip of the talker's level after it, against the run without it
    double recover_s;    // from the first speech after it until the talker stays within 1 dB of that run
    bool recovered;      // false: still off when the next transient came (recover_s is the window)
};

struct RoomFigures {
    // Background relative to the talker, out - in, in dB (0: the AGC kept
    // their ratio; positive: it raised the background in the pauses).
    double babble15 = 0, babble5 = 0, shaped15 = 0, shaped5 = 0, rumble15 = 0, rumble5 = 0;
    // The talker's level with the noise against the same speech without it, dB.
    double babble5_talker = 0, shaped5_talker = 0, rumble5_talker = 0;
    // White noise at 10 dB SNR under a talker with 4 s pauses: the noise in
    // the long pauses (from 1 s in) relative to the talker, out - in, dB.
    double long_pause = 0;
    std::vector<TransientFigure> transients;
    double dip_max = 0, recover_max = 0;
    bool all_recovered = true;
    double music_std = 0;           // gain standard deviation in 50 ms windows, dB
    double near_far = 0;            // P.56 out of the near (-22 dBFS) segments minus the far (-40)
    double silence_out = 0;         // output level of 20 s of -70 dBFS noise before speech, dBFS (RMS)
    double first_words = 0;         // P.56 of the first 2 s of speech after it minus that of the rest
    // Clean speech, as the steady goals read it.
    double spread = 0;              // P.56 out, max - min over -40 .. -10 dBFS
    double quiet_gap = 0;           // out at -20 minus out at -40 dBFS
    double clean_hold = 0;          // -(the largest of shaped15, rumble15, long_pause)
    double step_recover_s = 0;      // -10 to -40 dBFS: seconds of speech to within 3 dB of the settled gain
    uint64_t clipped = 0;           // output samples at the rails on streams whose input has none
};

struct RoomResult {
    uint32_t rate = 0;
    std::vector<std::string> names;      // one per processor
    std::vector<RoomFigures> figures;
};

// Every scene through every processor at every room's rate.
std::vector<RoomResult> measure_rooms(const std::vector<Room> &rooms, const std::vector<Processor> &procs,
                                      unsigned threads);

// The goals for noisy rooms and the steady goals kept beside them.
std::string room_verdict(const RoomFigures &f);   // "meets every goal" or what it misses

std::string rooms_markdown(const std::vector<RoomResult> &r);
std::string rooms_csv(const std::vector<RoomResult> &r);
// One parameter varied: a row per processor of r, named by the value.
std::string rooms_sweep_markdown(const std::string &name, const RoomResult &r);

}  // namespace aurvox::evaluate
