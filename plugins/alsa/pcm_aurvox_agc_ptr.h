// alsa-lib's ring positions (hw_ptr, appl_ptr) count frames up to the PCM's
// boundary, a large multiple of the buffer size (about 2^30 frames on a
// 32-bit build: a day at 16 kHz), and wrap to 0 there. Every sum and
// difference of positions in the plugin is taken modulo the boundary here.
#pragma once

#include <alsa/asoundlib.h>

namespace aurvox::alsa {

// a + n modulo the boundary (a < boundary, n <= boundary); never overflows.
constexpr snd_pcm_uframes_t ptr_add(snd_pcm_uframes_t boundary, snd_pcm_uframes_t a, snd_pcm_uframes_t n) {
    return a >= boundary - n ? a - (boundary - n) : a + n;
}

// How far a lies ahead of b, modulo the boundary (both below it).
constexpr snd_pcm_uframes_t ptr_diff(snd_pcm_uframes_t boundary, snd_pcm_uframes_t a, snd_pcm_uframes_t b) {
    return a >= b ? a - b : a + (boundary - b);
}

}  // namespace aurvox::alsa
