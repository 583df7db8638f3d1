/* Test-only ALSA PCM with a delay of its own: plays instantly and captures
 * silence, as the null PCM does, but reports snd_pcm_delay() as the fixed
 * number of frames its `delay` key gives, as a device with a FIFO would.
 * With `rate`, that is the only rate it runs, as a fixed-rate codec; with
 * `xrun_at`, playback underruns once, when that many frames have been
 * written since a prepare. With `step`, playback is not instant but plays
 * `step` frames at every look at the position, as a sound card plays in
 * time: what waits is the delay, a non-blocking drain answers -EAGAIN
 * until it has played out, and a drop throws it away; `played` names a
 * file that gets the number of frames played, written at close.
 *
 *   pcm.dev { type aurvox_test_fifo  delay 1000  [rate 48000]  [xrun_at 3000]
 *             [step 64  played "/tmp/played"] }
 *
 * Beneath the AGC it shows that the delay an application reads is the
 * slave's plus the AGC's own. */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef struct {
    snd_pcm_ioplug_t io;
    long delay;
    long xrun_at; /* 0: never */
    int xrun_done;
    snd_pcm_uframes_t boundary;
    long step;               /* 0: plays at once */
    snd_pcm_uframes_t hw;    /* with step: the frames played since the prepare */
    unsigned long played;    /* with step: every frame played since the open */
    char played_path[256];
} Fifo;

static int fifo_prepare(snd_pcm_ioplug_t *io) {
    ((Fifo *)io->private_data)->hw = 0;
    return 0;
}

/* Playback: everything written is taken at once. Capture: the whole
 * buffer is always ready. */
static snd_pcm_sframes_t fifo_pointer(snd_pcm_ioplug_t *io) {
    Fifo *f = io->private_data;
    snd_pcm_uframes_t hw = io->appl_ptr;
    if (io->stream == SND_PCM_STREAM_PLAYBACK && f->xrun_at && !f->xrun_done && hw >= (snd_pcm_uframes_t)f->xrun_at) {
        f->xrun_done = 1;
        snd_pcm_ioplug_set_state(io, SND_PCM_STATE_XRUN);
        return -EPIPE;
    }
    if (io->stream == SND_PCM_STREAM_CAPTURE) {
        hw = hw >= f->boundary - io->buffer_size ? hw - (f->boundary - io->buffer_size) : hw + io->buffer_size;
    } else if (f->step) {
        /* No test writes anywhere near the boundary: plain arithmetic. */
        snd_pcm_uframes_t to = f->hw + (snd_pcm_uframes_t)f->step;
        if (io->state != SND_PCM_STATE_RUNNING && io->state != SND_PCM_STATE_DRAINING) to = f->hw;
        if (to > io->appl_ptr) to = io->appl_ptr;
        f->played += to - f->hw;
        f->hw = hw = to;
    }
    return (snd_pcm_sframes_t)hw;
}

static snd_pcm_sframes_t fifo_transfer(snd_pcm_ioplug_t *io, const snd_pcm_channel_area_t *areas,
                                       snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
    if (io->stream == SND_PCM_STREAM_CAPTURE) snd_pcm_areas_silence(areas, offset, 1, size, io->format);
    return (snd_pcm_sframes_t)size;
}

/* With step: a non-blocking drain answers -EAGAIN until everything is
 * played (each look at the position plays on); a blocking one plays out. */
static int fifo_drain(snd_pcm_ioplug_t *io) {
    Fifo *f = io->private_data;
    if (!f->step || io->stream != SND_PCM_STREAM_PLAYBACK) return 0;
    while (f->hw < io->appl_ptr) {
        if (io->nonblock) return -EAGAIN;
        fifo_pointer(io);
    }
    return 0;
}

static int fifo_delay(snd_pcm_ioplug_t *io, snd_pcm_sframes_t *delayp) {
    Fifo *f = io->private_data;
    *delayp = f->step && io->stream == SND_PCM_STREAM_PLAYBACK ? (snd_pcm_sframes_t)(io->appl_ptr - f->hw) : f->delay;
    return 0;
}

static int fifo_sw_params(snd_pcm_ioplug_t *io, snd_pcm_sw_params_t *params) {
    return snd_pcm_sw_params_get_boundary(params, &((Fifo *)io->private_data)->boundary);
}

static int fifo_nothing(snd_pcm_ioplug_t *io) {
    (void)io;
    return 0;
}

static int fifo_close(snd_pcm_ioplug_t *io) {
    Fifo *f = io->private_data;
    if (f->played_path[0]) {
        FILE *out = fopen(f->played_path, "w");
        if (out) {
            fprintf(out, "%lu\n", f->played);
            fclose(out);
        }
    }
    close(io->poll_fd);
    free(io->private_data);
    return 0;
}

static const snd_pcm_ioplug_callback_t fifo_callbacks = {
    .start = fifo_nothing,
    .stop = fifo_nothing,
    .pointer = fifo_pointer,
    .transfer = fifo_transfer,
    .close = fifo_close,
    .sw_params = fifo_sw_params,
    .prepare = fifo_prepare,
    .drain = fifo_drain,
    .delay = fifo_delay,
};

SND_PCM_PLUGIN_DEFINE_FUNC(aurvox_test_fifo) {
    static const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_ACCESS_MMAP_INTERLEAVED};
    static const unsigned int formats[] = {SND_PCM_FORMAT_S16};
    snd_config_iterator_t i, next;
    long delay = -1, rate = 0, xrun_at = 0, step = 0;
    const char *played = NULL;
    Fifo *f;
    int err;
    (void)root;
    snd_config_for_each(i, next, conf) {
        snd_config_t *n = snd_config_iterator_entry(i);
        const char *id;
        if (snd_config_get_id(n, &id) < 0) continue;
        if (strcmp(id, "comment") == 0 || strcmp(id, "type") == 0 || strcmp(id, "hint") == 0) continue;
        if (strcmp(id, "rate") == 0 && snd_config_get_integer(n, &rate) == 0 && rate > 0) continue;
        if (strcmp(id, "xrun_at") == 0 && snd_config_get_integer(n, &xrun_at) == 0 && xrun_at > 0) continue;
        if (strcmp(id, "step") == 0 && snd_config_get_integer(n, &step) == 0 && step > 0) continue;
        if (strcmp(id, "played") == 0 && snd_config_get_string(n, &played) == 0) continue;
        if (strcmp(id, "delay") != 0 || snd_config_get_integer(n, &delay) < 0) {
            SNDERR("aurvox_test_fifo: only the keys delay, xrun_at and step (frames), rate (Hz) and played (a path)");
            return -EINVAL;
        }
    }
    if (delay < 0) {
        SNDERR("aurvox_test_fifo: needs delay");
        return -EINVAL;
    }
    if (!(f = calloc(1, sizeof *f))) return -ENOMEM;
    f->delay = delay;
    f->xrun_at = xrun_at;
    f->step = step;
    if (played) snprintf(f->played_path, sizeof f->played_path, "%s", played);
    f->io.version = SND_PCM_IOPLUG_VERSION;
    f->io.name = "FIFO test PCM";
    f->io.flags = SND_PCM_IOPLUG_FLAG_BOUNDARY_WA;
    f->io.callback = &fifo_callbacks;
    f->io.private_data = f;
    f->io.poll_fd = open("/dev/null", O_RDWR); /* always ready, as for the null PCM */
    f->io.poll_events = stream == SND_PCM_STREAM_PLAYBACK ? POLLOUT : POLLIN;
    if ((err = snd_pcm_ioplug_create(&f->io, name, stream, mode)) < 0) {
        close(f->io.poll_fd);
        free(f);
        return err;
    }
    if ((err = snd_pcm_ioplug_set_param_list(&f->io, SND_PCM_IOPLUG_HW_ACCESS, 2, access)) < 0 ||
        (err = snd_pcm_ioplug_set_param_list(&f->io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&f->io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 1)) < 0 ||
        (rate && (err = snd_pcm_ioplug_set_param_minmax(&f->io, SND_PCM_IOPLUG_HW_RATE, rate, rate)) < 0)) {
        snd_pcm_ioplug_delete(&f->io);
        return err;
    }
    *pcmp = f->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(aurvox_test_fifo)
