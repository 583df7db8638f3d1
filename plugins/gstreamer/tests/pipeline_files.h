// What the pipeline tests share: WAV files in and out through libsndfile,
// and a shell command run with a time limit and its standard error kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace aurvox::gsttest {

struct Audio {
    int rate = 0, channels = 0;
    std::vector<int16_t> samples;  // interleaved; empty if the file did not open
};

Audio read_audio(const std::string &path);
// False if the file could not be created.
bool write_wav(const std::string &path, const std::vector<int16_t> &x, int rate);

struct Result {
    int status;       // the command's exit status; 124 when the time limit ended it
    std::string err;  // what it wrote to standard error
};

// Every pipeline is bounded in time: a hang fails its case (status 124)
// instead of holding up the suite. err_path keeps the standard error.
Result run(const std::string &cmd, const std::string &err_path);

}  // namespace aurvox::gsttest
