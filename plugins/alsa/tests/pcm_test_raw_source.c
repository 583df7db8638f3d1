/* Test-only ALSA capture source: a filter over any capture PCM (null in the
 * tests) that replaces what it captures with the samples of a raw S16 mono
 * file, each exactly once and in order, then silence.
 *
 *   pcm.src { type aurvox_test_raw  slave.pcm { type null }  file "in.raw" }
 *
 * Unlike alsa-lib's own file plugin with infile, which gets the file's
 * samples at the wrong positions for a reader that maps its ring in pieces
 * (as extplug filters and converters do), this source is exact under any
 * reader: alsa-lib's plugin layer calls it once for every frame. */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct {
    snd_pcm_extplug_t ext;
    FILE *file;
} Source;

static snd_pcm_sframes_t source_transfer(snd_pcm_extplug_t *ext, const snd_pcm_channel_area_t *dst_areas,
                                         snd_pcm_uframes_t dst_offset, const snd_pcm_channel_area_t *src_areas,
                                         snd_pcm_uframes_t src_offset, snd_pcm_uframes_t size) {
    Source *s = ext->private_data;
    const snd_pcm_channel_area_t *dst = &dst_areas[0];
    snd_pcm_uframes_t i;
    (void)src_areas, (void)src_offset;
    for (i = 0; i < size; ++i) {
        int16_t *d = (int16_t *)((char *)dst->addr + (dst->first + (dst_offset + i) * dst->step) / 8);
        if (fread(d, sizeof *d, 1, s->file) != 1) *d = 0;
    }
    return (snd_pcm_sframes_t)size;
}

static int source_close(snd_pcm_extplug_t *ext) {
    Source *s = ext->private_data;
    fclose(s->file);
    free(s);
    return 0;
}

static const snd_pcm_extplug_callback_t source_callbacks = {
    .transfer = source_transfer,
    .close = source_close,
};

SND_PCM_PLUGIN_DEFINE_FUNC(aurvox_test_raw) {
    snd_config_iterator_t i, next;
    snd_config_t *slave = NULL;
    const char *path = NULL;
    Source *s;
    int err;
    static const unsigned int formats[] = {SND_PCM_FORMAT_S16};
    static const unsigned int channels[] = {1};
    snd_config_for_each(i, next, conf) {
        snd_config_t *n = snd_config_iterator_entry(i);
        const char *id;
        if (snd_config_get_id(n, &id) < 0) continue;
        if (strcmp(id, "comment") == 0 || strcmp(id, "type") == 0 || strcmp(id, "hint") == 0) continue;
        if (strcmp(id, "slave") == 0) {
            slave = n;
        } else if (strcmp(id, "file") == 0 && snd_config_get_string(n, &path) == 0) {
        } else {
            SNDERR("aurvox_test_raw: unknown key %s", id);
            return -EINVAL;
        }
    }
    if (!slave || !path || stream != SND_PCM_STREAM_CAPTURE) {
        SNDERR("aurvox_test_raw: a capture PCM with slave and file");
        return -EINVAL;
    }
    if (!(s = calloc(1, sizeof *s))) return -ENOMEM;
    if (!(s->file = fopen(path, "rb"))) {
        SNDERR("aurvox_test_raw: cannot open %s", path);
        free(s);
        return -ENOENT;
    }
    s->ext.version = SND_PCM_EXTPLUG_VERSION;
    s->ext.name = "raw test source";
    s->ext.callback = &source_callbacks;
    s->ext.private_data = s;
    if ((err = snd_pcm_extplug_create(&s->ext, name, root, slave, stream, mode)) < 0) {
        fclose(s->file);
        free(s);
        return err;
    }
    snd_pcm_extplug_set_param_list(&s->ext, SND_PCM_EXTPLUG_HW_FORMAT, 1, formats);
    snd_pcm_extplug_set_param_list(&s->ext, SND_PCM_EXTPLUG_HW_CHANNELS, 1, channels);
    *pcmp = s->ext.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(aurvox_test_raw)
