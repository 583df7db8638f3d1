/* Workload for instruction counts of the plugin (not a test): plays FRAMES
 * 10 ms frames of speech (looped, copied to every channel) to a PCM in
 * writes of 10 ms, then drains and closes it. Run it twice with different
 * frame counts and subtract, so that opening and closing cancel out.
 *
 *   alsa_cost PCM RATE CHANNELS FRAMES SPEECH.raw
 */
#include <alsa/asoundlib.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
    snd_pcm_t *pcm;
    unsigned rate, channels, c;
    long frames, i;
    size_t len, n = 0, pos = 0, k;
    int16_t *speech, *chunk;
    FILE *f;
    int err;
    if (argc != 6) {
        fprintf(stderr, "usage: alsa_cost PCM RATE CHANNELS FRAMES SPEECH.raw\n");
        return 2;
    }
    rate = (unsigned)atoi(argv[2]);
    channels = (unsigned)atoi(argv[3]);
    frames = atol(argv[4]);
    len = rate / 100;
    if (!(f = fopen(argv[5], "rb"))) {
        fprintf(stderr, "alsa_cost: cannot read %s\n", argv[5]);
        return 1;
    }
    speech = malloc(2 * 16000 * 60);
    n = fread(speech, 2, 16000 * 60, f);
    fclose(f);
    chunk = malloc(len * channels * sizeof *chunk);
    if (n < len || !chunk) return 1;
    if ((err = snd_pcm_open(&pcm, argv[1], SND_PCM_STREAM_PLAYBACK, 0)) < 0 ||
        (err = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, channels, rate, 1,
                                  100000)) < 0) {
        fprintf(stderr, "alsa_cost: %s: %s\n", argv[1], snd_strerror(err));
        return 1;
    }
    for (i = 0; i < frames; ++i) {
        if (pos + len > n) pos = 0;
        for (k = 0; k < len; ++k) {
            for (c = 0; c < channels; ++c) chunk[k * channels + c] = speech[pos + k];
        }
        pos += len;
        if (snd_pcm_writei(pcm, chunk, len) != (snd_pcm_sframes_t)len) return 1;
    }
    snd_pcm_drain(pcm);
    snd_pcm_close(pcm);
    free(chunk);
    free(speech);
    snd_config_update_free_global();
    return 0;
}
