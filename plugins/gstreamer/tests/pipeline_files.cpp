/*
 * Each helper stands alone: the audio ones open and close their own libsndfile handle, and the
 * command runner reads standard error back from a file after the shell returns.
 */
#include "pipeline_files.h"

#include <sndfile.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace aurvox::gsttest {

Audio read_audio(const std::string &path) {
    SF_INFO info{};
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    Audio a;
    if (!f) return a;
    a.rate = info.samplerate;
    a.channels = info.channels;
    // A libsndfile frame holds one sample per channel, so 100 stereo frames need 200 elements.
    a.samples.resize(static_cast<size_t>(info.frames * info.channels));
    sf_readf_short(f, a.samples.data(), info.frames);
    sf_close(f);
    return a;
}

bool write_wav(const std::string &path, const std::vector<int16_t> &x, int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    sf_writef_short(f, x.data(), static_cast<sf_count_t>(x.size()));
    sf_close(f);
    return true;
}

Result run(const std::string &cmd, const std::string &err_path) {
    // At 120 s timeout sends TERM, then KILL 5 s later if the command is still running.
    const int st = std::system(("timeout -k 5 120 " + cmd + " 2>" + err_path).c_str());
    std::ifstream f(err_path);
    std::stringstream ss;
    ss << f.rdbuf();
    // -1 means the shell did not exit normally, for instance when a signal ended it.
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, ss.str()};
}

}  // namespace aurvox::gsttest
