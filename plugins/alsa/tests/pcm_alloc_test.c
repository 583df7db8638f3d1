/* The plugin's audio paths allocate nothing: with a counting allocator
 * linked into this program, the calls a live device's audio thread makes
 * after the set-up (writes and reads, prepare after a drop or an xrun,
 * drain, recovery, delay, avail) are counted, over a slave that allocates
 * nothing itself.
 *
 *   pcm_alloc_test   (ALSA_CONFIG_PATH: the tests' configuration)
 */
#include <alsa/asoundlib.h>
#include <stdio.h>

#include "support/count_alloc.h"

/* Counts failed opens as well as failed checks; any non-zero value makes main return 1. */
static int failures;

/* The call is pasted in as text, so it runs once, between arming and disarming the counter. It may
   be a statement, such as a for loop, or several calls joined by commas, which need their own
   parentheses to stay one macro argument. Only the allocation count decides the result. */
#define EXPECT_NONE(what, call)                                                          \
    do {                                                                                 \
        long n_;                                                                         \
        aurvox_count_alloc_arm();                                                        \
        call;                                                                            \
        n_ = aurvox_count_alloc_disarm();                                                \
        if (n_ != 0) {                                                                   \
            ++failures;                                                                  \
            fprintf(stderr, "%s:%d: %s: %ld allocations\n", __FILE__, __LINE__, what, n_); \
        }                                                                                \
    } while (0)

/* Opening and set-up happen here, outside any counted section, so they may allocate. A NULL return
   has already been counted as a failure, so callers just return. */
static snd_pcm_t *open_set(const char *name, snd_pcm_stream_t stream, unsigned rate) {
    snd_pcm_t *pcm = NULL;
    int err = snd_pcm_open(&pcm, name, stream, 0);
    /* Resampling is off (the 0 after rate), so the PCM itself must take the rate. The latency is
       in microseconds: 200000 asks for 1600 frames at 8000 Hz. */
    if (err == 0) err = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, rate, 0, 200000);
    if (err < 0) {
        ++failures;
        fprintf(stderr, "%s: %s\n", name, snd_strerror(err));
        if (pcm) snd_pcm_close(pcm);
        return NULL;
    }
    return pcm;
}

static void playback(unsigned rate) {
    static int16_t buf[4000];
    snd_pcm_sframes_t d;
    int i;
    snd_pcm_t *pcm = open_set("agc_fifo", SND_PCM_STREAM_PLAYBACK, rate);
    if (!pcm) return;
    /* A repeating ramp from -1000 to 999: sample 0 is -1000, sample 55 is 2035 % 2000 - 1000 =
       -965. */
    for (i = 0; i < 4000; ++i) buf[i] = (int16_t)((i * 37) % 2000 - 1000);
    /* 333 is no multiple of 80 or 160, so writes end inside a 10 ms frame at either rate. */
    EXPECT_NONE("write", for (i = 0; i < 10; ++i) snd_pcm_writei(pcm, buf + i * 7, 333));
    EXPECT_NONE("delay and avail", (snd_pcm_delay(pcm, &d), snd_pcm_avail_update(pcm)));
    EXPECT_NONE("drop and prepare", (snd_pcm_drop(pcm), snd_pcm_prepare(pcm)));
    EXPECT_NONE("write after prepare", snd_pcm_writei(pcm, buf, 1234));
    EXPECT_NONE("rewind and write again", (snd_pcm_rewind(pcm, 300), snd_pcm_writei(pcm, buf, 600)));
    EXPECT_NONE("drain", snd_pcm_drain(pcm));
    EXPECT_NONE("prepare after drain, write", (snd_pcm_prepare(pcm), snd_pcm_writei(pcm, buf, 999)));
    /* Passing -EPIPE takes the underrun recovery path, which prepares the PCM again, without
       waiting for a real underrun. */
    EXPECT_NONE("recover", (snd_pcm_recover(pcm, -EPIPE, 1), snd_pcm_writei(pcm, buf, 500)));
    EXPECT_NONE("empty drain", (snd_pcm_drop(pcm), snd_pcm_prepare(pcm), snd_pcm_drain(pcm)));
    snd_pcm_close(pcm);
}

static void capture(unsigned rate) {
    static int16_t buf[4000];
    int i;
    snd_pcm_t *pcm = open_set("agc_fifo", SND_PCM_STREAM_CAPTURE, rate);
    if (!pcm) return;
    EXPECT_NONE("start and read", (snd_pcm_start(pcm), snd_pcm_readi(pcm, buf, 100)));
    EXPECT_NONE("read", for (i = 0; i < 10; ++i) snd_pcm_readi(pcm, buf, 333));
    /* Drop leaves the PCM stopped, so it must be prepared before it can start again. */
    EXPECT_NONE("drop, prepare and read", (snd_pcm_drop(pcm), snd_pcm_prepare(pcm), snd_pcm_start(pcm),
                                           snd_pcm_readi(pcm, buf, 777)));
    snd_pcm_close(pcm);
}

int main(void) {
    playback(8000);
    playback(16000);
    capture(8000);
    capture(16000);
    snd_config_update_free_global();
    if (failures) {
        fprintf(stderr, "%d checks failed\n", failures);
        return 1;
    }
    printf("ALSA audio paths: no allocation\n");
    return 0;
}
