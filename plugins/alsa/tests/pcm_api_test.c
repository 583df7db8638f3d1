/* The plugin through alsa-lib's API, as an application uses it: every PCM
 * is opened by name from the private test configuration (ALSA_CONFIG_PATH),
 * with null and file PCMs as slaves. What comes out is compared sample for
 * sample with the engine run frame by frame on the same input.
 *
 *   pcm_api_test SPEECH_8K.raw OTHER_8K.raw SPEECH_16K.raw WORKDIR
 */
#include <alsa/asoundlib.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "aurvox_agc.h"

static int failures;

#define CHECK(cond, ...)                                                  \
    do {                                                                  \
        if (!(cond)) {                                                    \
            ++failures;                                                   \
            fprintf(stderr, "%s:%d: check failed: %s: ", __FILE__, __LINE__, #cond); \
            fprintf(stderr, __VA_ARGS__);                                 \
            fputc('\n', stderr);                                          \
        }                                                                 \
    } while (0)

/* alsa-lib's error lines (SNDERR) since the last clear. */
static char g_errors[8192];

static void on_alsa_error(const char *file, int line, const char *function, int err, const char *fmt, ...) {
    size_t used = strlen(g_errors);
    va_list ap;
    (void)file, (void)line, (void)function, (void)err;
    va_start(ap, fmt);
    vsnprintf(g_errors + used, sizeof g_errors - used, fmt, ap);
    va_end(ap);
    used = strlen(g_errors);
    if (used + 1 < sizeof g_errors) strcat(g_errors, "\n");
}

typedef struct {
    int16_t *s;
    size_t n;
} Samples;

static Samples read_raw(const char *path) {
    Samples r = {NULL, 0};
    FILE *f = fopen(path, "rb");
    long bytes;
    if (!f) return r;
    fseek(f, 0, SEEK_END);
    bytes = ftell(f);
    fseek(f, 0, SEEK_SET);
    r.s = malloc(bytes > 0 ? (size_t)bytes : 1);
    r.n = fread(r.s, 2, (size_t)bytes / 2, f);
    fclose(f);
    return r;
}

/* The plugin's output for n samples of in: the framing's frame less one
 * sample of zeros, then the engine's output frame by frame (which itself
 * lags its input by one frame), the last frame zero-padded. */
static int16_t *reference(const int16_t *in, size_t n, const Aurvox_AGC_Params *p, uint32_t mode) {
    static unsigned char mem[AURVOX_AGC_INSTANCE_BYTES];
    const size_t frame = p->cSampleRate ? 160 : 80;
    const size_t lag = frame - 1;
    int16_t *out = calloc(n + frame, sizeof *out);
    AGC_State *st = NULL;
    size_t pos;
    if (Aurvox_AGC_Init(&st, mem, sizeof mem, p) != AURVOX_AGC_OK) abort();
    for (pos = 0; lag + pos < n; pos += frame) {
        int16_t x[160] = {0};
        size_t k = n - pos < frame ? n - pos : frame;
        memcpy(x, in + pos, k * sizeof *x);
        if (Aurvox_AGC_Apply(st, x, NULL, NULL, 0, mode, 32767, 0, 0, out + lag + pos, NULL) != AURVOX_AGC_OK) abort();
    }
    return out;
}

/* The record of pcm.agc_test and pcm.agc_cap: level_ceil -3, max_gain 20. */
static Aurvox_AGC_Params test_params(unsigned rate) {
    Aurvox_AGC_Params p = g_stAurvox_AGC_Params;
    p.cSampleRate = rate == 16000 ? 1 : 0;
    p.cLevelCeil = -3;
    p.cMaxGain = 20;
    return p;
}

/* The AGC's added delay: two 10 ms frames less one sample. */
static size_t latency(unsigned rate) { return rate == 16000 ? 319 : 159; }

/* in followed by `extra` zeros: what the engine runs on when a drain
 * pushes out the samples still inside the AGC. */
static int16_t *padded(const int16_t *in, size_t n, size_t extra) {
    int16_t *x = calloc(n + extra, sizeof *x);
    memcpy(x, in, n * sizeof *x);
    return x;
}

/* First differing sample, or -1. */
static long first_difference(const int16_t *a, const int16_t *b, size_t n) {
    size_t i;
    for (i = 0; i < n; ++i) {
        if (a[i] != b[i]) return (long)i;
    }
    return -1;
}

static int set_hw_access(snd_pcm_t *pcm, snd_pcm_access_t access, snd_pcm_format_t format, unsigned channels,
                         unsigned rate, snd_pcm_uframes_t period) {
    snd_pcm_hw_params_t *hw;
    snd_pcm_uframes_t buffer = period * 4 < 4096 ? 4096 : period * 4;
    int err;
    snd_pcm_hw_params_alloca(&hw);
    if ((err = snd_pcm_hw_params_any(pcm, hw)) < 0) return err;
    if ((err = snd_pcm_hw_params_set_access(pcm, hw, access)) < 0) return err;
    if ((err = snd_pcm_hw_params_set_format(pcm, hw, format)) < 0) return err;
    if ((err = snd_pcm_hw_params_set_channels(pcm, hw, channels)) < 0) return err;
    if ((err = snd_pcm_hw_params_set_rate(pcm, hw, rate, 0)) < 0) return err;
    if ((err = snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, NULL)) < 0) return err;
    if ((err = snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer)) < 0) return err;
    return snd_pcm_hw_params(pcm, hw);
}

static int set_hw(snd_pcm_t *pcm, snd_pcm_format_t format, unsigned channels, unsigned rate,
                  snd_pcm_uframes_t period) {
    return set_hw_access(pcm, SND_PCM_ACCESS_RW_INTERLEAVED, format, channels, rate, period);
}

static snd_pcm_t *open_pcm(const char *name, snd_pcm_stream_t stream) {
    snd_pcm_t *pcm = NULL;
    int err = snd_pcm_open(&pcm, name, stream, 0);
    CHECK(err == 0, "open %s: %s\n%s", name, snd_strerror(err), g_errors);
    return err == 0 ? pcm : NULL;
}

static const size_t kChunks[] = {1, 37, 80, 160, 441, 1024};

/* Reads n frames in reads of `chunk`. */
static int read_all(snd_pcm_t *pcm, int16_t *out, size_t n, size_t chunk) {
    size_t done = 0;
    while (done < n) {
        size_t k = n - done < chunk ? n - done : chunk;
        snd_pcm_sframes_t got = snd_pcm_readi(pcm, out + done, k);
        if (got < 0) return (int)got;
        done += (size_t)got;
    }
    return 0;
}

/* Capture over alsa-lib's own file PCM with infile. That PCM mis-places
 * the file's samples for a reader that maps its ring in pieces; the plugin
 * reads its slave with snd_pcm_readi, so any read size is exact, as is a
 * read of the whole buffer. */
static void test_capture_file_slave(const char *path, const Samples *in, unsigned rate) {
    const Aurvox_AGC_Params p = test_params(rate);
    int16_t *want = reference(in->s, in->n, &p, AURVOX_AGC_MODE_FULL);
    int16_t *got = calloc(in->n, sizeof *got);
    char name[600];
    size_t c;
    snprintf(name, sizeof name, "agc_cap_file:IN=%s", path);
    for (c = 0; c <= sizeof kChunks / sizeof kChunks[0]; ++c) {
        snd_pcm_uframes_t buffer = 0, period = 0, chunk;
        snd_pcm_t *pcm;
        long d;
        if (!(pcm = open_pcm(name, SND_PCM_STREAM_CAPTURE))) break;
        CHECK(set_hw(pcm, SND_PCM_FORMAT_S16_LE, 1, rate, 441) == 0, "hw_params at %u Hz", rate);
        CHECK(snd_pcm_get_params(pcm, &buffer, &period) == 0 && buffer > 0, "buffer size");
        chunk = c < sizeof kChunks / sizeof kChunks[0] ? kChunks[c] : buffer;
        memset(got, 0x55, in->n * sizeof *got);
        CHECK(read_all(pcm, got, in->n, chunk) == 0, "capture from the file PCM");
        d = first_difference(got, want, in->n);
        CHECK(d < 0, "file PCM at %u Hz, reads of %lu: sample %ld is %d, the engine gives %d", rate,
              (unsigned long)chunk, d, got[d < 0 ? 0 : d], want[d < 0 ? 0 : d]);
        snd_pcm_close(pcm);
    }
    free(got);
    free(want);
}

/* Writes n frames in writes of `chunk`; the frames written. */
static size_t write_all(snd_pcm_t *pcm, const int16_t *in, size_t n, size_t chunk) {
    size_t done = 0;
    while (done < n) {
        size_t k = n - done < chunk ? n - done : chunk;
        snd_pcm_sframes_t w = snd_pcm_writei(pcm, in + done, k);
        if (w < 0) break;
        done += (size_t)w;
    }
    return done;
}

/* Playback: the samples the file slave receives are the engine's output,
 * delayed by the framing, none lost or repeated, whatever the period size;
 * the drain pushes out what the AGC still holds, so that the last sample
 * written is played: the latency's worth of samples more than were
 * written, the engine's output on the input followed by zeros. */
static void test_playback(const Samples *in, unsigned rate, const char *workdir) {
    const Aurvox_AGC_Params p = test_params(rate);
    const size_t total = in->n + latency(rate);
    int16_t *x = padded(in->s, in->n, latency(rate));
    int16_t *want = reference(x, total, &p, AURVOX_AGC_MODE_FULL);
    size_t c;
    for (c = 0; c < sizeof kChunks / sizeof kChunks[0]; ++c) {
        char path[512], name[600];
        snd_pcm_t *pcm;
        size_t done;
        Samples got;
        snprintf(path, sizeof path, "%s/play_%u_%zu.raw", workdir, rate, kChunks[c]);
        snprintf(name, sizeof name, "agc_test:OUT=%s", path);
        remove(path);
        if (!(pcm = open_pcm(name, SND_PCM_STREAM_PLAYBACK))) continue;
        CHECK(set_hw(pcm, SND_PCM_FORMAT_S16_LE, 1, rate, kChunks[c]) == 0, "hw_params at %u Hz", rate);
        done = write_all(pcm, in->s, in->n, kChunks[c]);
        CHECK(done == in->n, "wrote %zu of %zu frames", done, in->n);
        CHECK(snd_pcm_drain(pcm) == 0, "drain");
        snd_pcm_close(pcm);
        got = read_raw(path);
        CHECK(got.n == total, "playback %u Hz, writes of %zu: %zu samples out for %zu in, want %zu", rate, kChunks[c],
              got.n, in->n, total);
        if (got.n == total) {
            long d = first_difference(got.s, want, total);
            CHECK(d < 0, "playback %u Hz, writes of %zu: sample %ld is %d, the engine gives %d", rate, kChunks[c], d,
                  got.s[d < 0 ? 0 : d], want[d < 0 ? 0 : d]);
        }
        free(got.s);
        remove(path);
    }
    free(want);
    free(x);
}

/* Capture: the application reads the engine's output of the slave's samples. */
static void test_capture(const char *path, const Samples *in, unsigned rate) {
    const Aurvox_AGC_Params p = test_params(rate);
    int16_t *want = reference(in->s, in->n, &p, AURVOX_AGC_MODE_FULL);
    int16_t *got = calloc(in->n, sizeof *got);
    size_t c;
    for (c = 0; c < sizeof kChunks / sizeof kChunks[0]; ++c) {
        char name[600];
        snd_pcm_t *pcm;
        long d;
        snprintf(name, sizeof name, "agc_cap:IN=%s", path);
        if (!(pcm = open_pcm(name, SND_PCM_STREAM_CAPTURE))) continue;
        CHECK(set_hw(pcm, SND_PCM_FORMAT_S16_LE, 1, rate, kChunks[c]) == 0, "hw_params at %u Hz", rate);
        memset(got, 0x55, in->n * sizeof *got);
        CHECK(read_all(pcm, got, in->n, kChunks[c]) == 0, "capture %u Hz, reads of %zu", rate, kChunks[c]);
        d = first_difference(got, want, in->n);
        CHECK(d < 0, "capture %u Hz, reads of %zu: sample %ld is %d, the engine gives %d", rate, kChunks[c], d,
              got[d < 0 ? 0 : d], want[d < 0 ? 0 : d]);
        snd_pcm_close(pcm);
    }
    free(got);
    free(want);
}

/* A prepare - after snd_pcm_drop, after a drain, or snd_pcm_recover after
 * an underrun - starts the AGC afresh: what follows is a new instance's
 * output on the samples written from there on. */
static void test_fresh_after_prepare(const Samples *in, const char *workdir) {
    enum { kFirst = 1234, kSecond = 5001 };
    const Aurvox_AGC_Params p = test_params(8000);
    const size_t rest = in->n - kFirst - kSecond, lat = latency(8000);
    int16_t *x2 = padded(in->s + kFirst, kSecond, lat), *x3 = padded(in->s + kFirst + kSecond, rest, lat);
    int16_t *want2 = reference(x2, kSecond + lat, &p, AURVOX_AGC_MODE_FULL);
    int16_t *want3 = reference(x3, rest + lat, &p, AURVOX_AGC_MODE_FULL);
    char path[512], name[600];
    snd_pcm_t *pcm;
    Samples got;
    snprintf(path, sizeof path, "%s/prepare.raw", workdir);
    snprintf(name, sizeof name, "agc_test:OUT=%s", path);
    remove(path);
    if (!(pcm = open_pcm(name, SND_PCM_STREAM_PLAYBACK))) return;
    CHECK(set_hw(pcm, SND_PCM_FORMAT_S16_LE, 1, 8000, 160) == 0, "hw_params");
    CHECK(write_all(pcm, in->s, kFirst, 100) == kFirst, "first part");
    CHECK(snd_pcm_drop(pcm) == 0, "drop");
    CHECK(snd_pcm_prepare(pcm) == 0, "prepare");
    CHECK(write_all(pcm, in->s + kFirst, kSecond, 77) == kSecond, "after drop and prepare");
    CHECK(snd_pcm_drain(pcm) == 0, "drain");
    CHECK(snd_pcm_recover(pcm, -EPIPE, 1) == 0, "recover from an underrun");
    CHECK(write_all(pcm, in->s + kFirst + kSecond, rest, 333) == rest, "after recovery");
    CHECK(snd_pcm_drain(pcm) == 0, "drain");
    snd_pcm_close(pcm);
    /* The file ends with the second and third parts, each followed by
     * what its drain pushed out of the AGC; the drop pushes nothing. */
    got = read_raw(path);
    CHECK(got.n >= kSecond + rest + 2 * lat, "%zu samples in the file, want at least %zu", got.n,
          kSecond + rest + 2 * lat);
    if (got.n >= kSecond + rest + 2 * lat) {
        const int16_t *second = got.s + got.n - rest - kSecond - 2 * lat, *third = got.s + got.n - rest - lat;
        long d = first_difference(second, want2, kSecond + lat);
        CHECK(d < 0, "after drop and prepare: sample %ld is %d, a fresh instance gives %d", d, second[d < 0 ? 0 : d],
              want2[d < 0 ? 0 : d]);
        d = first_difference(third, want3, rest + lat);
        CHECK(d < 0, "after recovery: sample %ld is %d, a fresh instance gives %d", d, third[d < 0 ? 0 : d],
              want3[d < 0 ? 0 : d]);
    }
    free(got.s);
    free(want2);
    free(want3);
    free(x2);
    free(x3);
    remove(path);
}

/* An underrun in the slave reaches the application as -EPIPE; after
 * snd_pcm_recover the AGC starts afresh on the samples written from there on. */
static void test_underrun(const Samples *in, const char *workdir) {
    const Aurvox_AGC_Params p = test_params(8000);
    const size_t lat = latency(8000);
    char path[512], name[600];
    snd_pcm_t *pcm;
    size_t done = 0, rest;
    int underruns = 0;
    int16_t *x, *want;
    Samples got;
    snprintf(path, sizeof path, "%s/xrun.raw", workdir);
    snprintf(name, sizeof name, "agc_xrun:OUT=%s", path);
    remove(path);
    if (!(pcm = open_pcm(name, SND_PCM_STREAM_PLAYBACK))) return;
    CHECK(set_hw(pcm, SND_PCM_FORMAT_S16_LE, 1, 8000, 160) == 0, "hw_params");
    while (done < in->n && !underruns) {
        size_t k = in->n - done < 100 ? in->n - done : 100;
        snd_pcm_sframes_t w = snd_pcm_writei(pcm, in->s + done, k);
        if (w == -EPIPE) {
            ++underruns;
            CHECK(snd_pcm_recover(pcm, (int)w, 1) == 0, "recover");
        } else if (w < 0) {
            CHECK(0, "write: %s", snd_strerror((int)w));
            break;
        } else {
            done += (size_t)w;
        }
    }
    CHECK(underruns == 1 && done >= 3000 && done < 4000, "%d underruns, at frame %zu", underruns, done);
    rest = in->n - done;
    CHECK(write_all(pcm, in->s + done, rest, 100) == rest, "after recovery");
    CHECK(snd_pcm_drain(pcm) == 0, "drain");
    snd_pcm_close(pcm);
    x = padded(in->s + done, rest, lat);
    want = reference(x, rest + lat, &p, AURVOX_AGC_MODE_FULL);
    got = read_raw(path);
    CHECK(got.n >= rest + lat, "%zu samples in the file, want at least %zu", got.n, rest + lat);
    if (got.n >= rest + lat) {
        const long d = first_difference(got.s + got.n - rest - lat, want, rest + lat);
        CHECK(d < 0, "after the underrun: sample %ld is %d, a fresh instance gives %d", d,
              got.s[got.n - rest - lat + (d < 0 ? 0 : (size_t)d)], want[d < 0 ? 0 : d]);
    }
    free(got.s);
    free(want);
    free(x);
    remove(path);
}

/* Three PCMs open at once, two at the same rate, read in turns of different
 * sizes: each gives its own input's output, as if it were alone. */
static void test_independent(const char *paths[3], const Samples in[3]) {
    static const unsigned rates[3] = {8000, 8000, 16000};
    static const size_t chunks[3] = {37, 160, 441};
    snd_pcm_t *pcm[3] = {NULL, NULL, NULL};
    int16_t *want[3], *got[3];
    size_t done[3] = {0, 0, 0};
    int i, busy = 1;
    for (i = 0; i < 3; ++i) {
        char name[600];
        const Aurvox_AGC_Params p = test_params(rates[i]);
        want[i] = reference(in[i].s, in[i].n, &p, AURVOX_AGC_MODE_FULL);
        got[i] = calloc(in[i].n, sizeof *got[i]);
        snprintf(name, sizeof name, "agc_cap:IN=%s", paths[i]);
        pcm[i] = open_pcm(name, SND_PCM_STREAM_CAPTURE);
        if (!pcm[i]) return;
        CHECK(set_hw(pcm[i], SND_PCM_FORMAT_S16_LE, 1, rates[i], 160) == 0, "hw_params %d", i);
    }
    while (busy) {
        busy = 0;
        for (i = 0; i < 3; ++i) {
            size_t k = in[i].n - done[i] < chunks[i] ? in[i].n - done[i] : chunks[i];
            if (k == 0) continue;
            busy = 1;
            if (read_all(pcm[i], got[i] + done[i], k, k) != 0) {
                CHECK(0, "read from PCM %d", i);
                return;
            }
            done[i] += k;
        }
    }
    for (i = 0; i < 3; ++i) {
        long d = first_difference(got[i], want[i], in[i].n);
        CHECK(d < 0, "PCM %d of 3: sample %ld is %d, alone it gives %d", i, d, got[i][d < 0 ? 0 : d],
              want[i][d < 0 ? 0 : d]);
        snd_pcm_close(pcm[i]);
        free(got[i]);
        free(want[i]);
    }
}

/* Keys of every kind reach the engine's record: a preset, then choices,
 * switches and scaled numbers on top of it, and the processing mode. */
static void test_value_kinds(const Samples *in, const char *workdir) {
    Aurvox_AGC_Params p = g_stAurvox_AGC_Params;
    char path[512], name[600];
    snd_pcm_t *pcm;
    Samples got;
    int16_t *want, *x;
    /* profile1 */
    p.cSampleRate = 0;
    p.cLevelCeil = -2;
    p.cFreqGainSel = 0;
    p.sBandWeightOn = 0;
    p.cGainSpeed = 5;
    p.cMaxGain = 10;
    p.sNoiseWeight = 716;
    /* the keys */
    p.sFixedGainDb = 1536; /* fixed_gain 1.5 dB in Q10 */
    p.cHpfMode = 0;        /* hpf "off" */
    p.cFreqGainSel = 1;    /* freq_gain_max 3 */
    p.cAutoTimeCtrl = 1;   /* auto_gate on */
    p.cBackGrdAtten = 6;   /* background_atten 6 */
    x = padded(in->s, in->n, latency(8000));
    want = reference(x, in->n + latency(8000), &p, AURVOX_AGC_MODE_NO_VOICE);
    snprintf(path, sizeof path, "%s/kinds.raw", workdir);
    snprintf(name, sizeof name, "agc_kinds:OUT=%s", path);
    remove(path);
    if (!(pcm = open_pcm(name, SND_PCM_STREAM_PLAYBACK))) return;
    CHECK(set_hw(pcm, SND_PCM_FORMAT_S16_LE, 1, 8000, 80) == 0, "hw_params");
    CHECK(snd_pcm_writei(pcm, in->s, in->n) == (snd_pcm_sframes_t)in->n, "write");
    snd_pcm_drain(pcm);
    snd_pcm_close(pcm);
    got = read_raw(path);
    CHECK(got.n == in->n + latency(8000), "%zu samples out for %zu in", got.n, in->n);
    if (got.n == in->n + latency(8000)) {
        long d = first_difference(got.s, want, got.n);
        CHECK(d < 0, "sample %ld is %d, the engine with these parameters gives %d", d, got.s[d < 0 ? 0 : d],
              want[d < 0 ? 0 : d]);
    }
    free(got.s);
    free(want);
    free(x);
    remove(path);
}

/* A definition the plugin cannot honour fails the open, with a message that
 * names the key and what it takes. */
static void test_open_refusals(void) {
    static const struct {
        const char *pcm;
        const char *message;
    } cases[] = {
        {"bad_key", "aurvox_agc: unknown key \"level_cel\"; keys: slave, preset, mode, level_ceil, vad_level, max_gain"},
        {"bad_range", "aurvox_agc: max_gain 31: out of range; valid: [0 .. 30] in dB"},
        {"bad_low", "aurvox_agc: level_ceil -41: out of range; valid: [-40 .. -1] in dBFS"},
        {"bad_string", "aurvox_agc: max_gain takes a number, not the string \"twenty\"; valid: [0 .. 30] in dB"},
        {"bad_compound", "aurvox_agc: level_ceil takes a single value, not a compound; valid: [-40 .. -1] in dBFS"},
        {"bad_fraction", "aurvox_agc: max_gain 2.5: not a whole number; valid: [0 .. 30] in dB"},
        {"bad_switch", "aurvox_agc: auto_gate maybe: not on or off; valid: on or off"},
        {"bad_choice", "aurvox_agc: hpf 100: not one of the choices; valid: off, 80, 120, 150, 300 or 500 Hz"},
        {"bad_preset", "aurvox_agc: preset \"loud\" is not known; valid: default, profile1, profile2, steady or noisy"},
        {"bad_mode", "aurvox_agc: mode \"fast\" is not known; valid: full, bypass or no-voice"},
        {"bad_slave", "aurvox_agc: no slave PCM: add slave.pcm \"name\""},
        {"bad_slave_key", "aurvox_agc: slave takes only pcm (the slave PCM's name or definition), not rate; the slave "
                          "runs S16 mono at the application's rate"},
        {"bad_real", "aurvox_agc: fixed_gain 3.0001: out of range; valid: [-3 .. 3] in dB"},
        {"loop_self", "aurvox_agc: Too many definition levels (looped?)"},
        {"loop_agc", "aurvox_agc: Too many definition levels (looped?)"},
        {"loop_plug", "aurvox_agc: Too many definition levels (looped?)"},
    };
    size_t i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        snd_pcm_t *pcm = NULL;
        int err;
        g_errors[0] = 0;
        err = snd_pcm_open(&pcm, cases[i].pcm, SND_PCM_STREAM_CAPTURE, 0);
        CHECK(err == -EINVAL, "open %s: %d (%s), want -EINVAL", cases[i].pcm, err, snd_strerror(err));
        CHECK(strstr(g_errors, cases[i].message) != NULL, "open %s: message\n  %s\nwant\n  %s", cases[i].pcm, g_errors,
              cases[i].message);
        if (err == 0) snd_pcm_close(pcm);
    }
}

/* What the plugin does not take is refused at hw_params by the constraints
 * that let plug convert: rates other than 8000 and 16000 Hz, formats other
 * than S16, more than one channel. A rate asked for "near" gets one of the
 * two; snd_pcm_set_params without resampling names both rates.
 * Then a valid setup still works on the same PCM. */
static void test_hw_refusals(const char *path) {
    static const struct {
        snd_pcm_format_t format;
        unsigned channels, rate;
        const char *message; /* NULL: refused by the constraint, no message */
    } cases[] = {
        {SND_PCM_FORMAT_S16_LE, 1, 44100, NULL},
        {SND_PCM_FORMAT_S16_LE, 1, 48000, NULL},
        {SND_PCM_FORMAT_S16_LE, 1, 11025, NULL},
        {SND_PCM_FORMAT_S16_LE, 2, 16000, NULL},
        {SND_PCM_FORMAT_S32_LE, 1, 16000, NULL},
        {SND_PCM_FORMAT_FLOAT_LE, 1, 8000, NULL},
    };
    char name[600];
    size_t i;
    snd_pcm_t *pcm;
    int16_t buf[160];
    snprintf(name, sizeof name, "agc_cap:IN=%s", path);
    if (!(pcm = open_pcm(name, SND_PCM_STREAM_CAPTURE))) return;
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        int err;
        g_errors[0] = 0;
        err = set_hw(pcm, cases[i].format, cases[i].channels, cases[i].rate, 160);
        CHECK(err < 0, "case %zu (%s, %u ch, %u Hz) accepted", i, snd_pcm_format_name(cases[i].format),
              cases[i].channels, cases[i].rate);
        if (cases[i].message) {
            CHECK(strstr(g_errors, cases[i].message) != NULL, "case %zu: message\n  %s\nwant\n  %s", i, g_errors,
                  cases[i].message);
        }
    }
    {
        static const struct {
            unsigned asked, got;
        } near[] = {{44100, 16000}, {48000, 16000}, {6000, 8000}};
        snd_pcm_hw_params_t *hw;
        snd_pcm_hw_params_alloca(&hw);
        for (i = 0; i < sizeof near / sizeof near[0]; ++i) {
            unsigned r = near[i].asked;
            snd_pcm_hw_params_any(pcm, hw);
            CHECK(snd_pcm_hw_params_set_rate_near(pcm, hw, &r, NULL) == 0 && r == near[i].got,
                  "rate near %u: %u, want %u", near[i].asked, r, near[i].got);
        }
    }
    g_errors[0] = 0;
    CHECK(snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, 44100, 0, 100000) < 0,
          "set_params at 44100 Hz accepted");
    CHECK(strstr(g_errors, "Rate doesn't match (requested 44100Hz, get 16000Hz)") != NULL, "set_params message\n  %s",
          g_errors);
    CHECK(set_hw(pcm, SND_PCM_FORMAT_S16_LE, 1, 8000, 160) == 0, "S16 mono 8000 Hz after the refusals");
    CHECK(snd_pcm_readi(pcm, buf, 160) == 160, "read after the refusals");
    snd_pcm_close(pcm);
}

/* snd_pcm_delay() tells the application the slave's delay plus the AGC's
 * own, 159 frames at 8 kHz and 319 at 16 kHz, from the prepare on, after
 * any number of frames written or read; snd_pcm_status says the same. */
static void test_delay(const char *path) {
    static const struct {
        const char *pcm; /* "%s" takes the capture file */
        snd_pcm_stream_t stream;
        unsigned rate;
        long delay;
    } cases[] = {
        /* file over null: no delay of its own */
        {"agc_test", SND_PCM_STREAM_PLAYBACK, 8000, 159},
        {"agc_test", SND_PCM_STREAM_PLAYBACK, 16000, 319},
        /* a slave that reports 1000 frames */
        {"agc_fifo", SND_PCM_STREAM_PLAYBACK, 8000, 1159},
        {"agc_fifo", SND_PCM_STREAM_PLAYBACK, 16000, 1319},
        {"agc_fifo", SND_PCM_STREAM_CAPTURE, 8000, 1159},
        {"agc_fifo", SND_PCM_STREAM_CAPTURE, 16000, 1319},
        /* the test source over null */
        {"agc_cap:IN=%s", SND_PCM_STREAM_CAPTURE, 8000, 159},
        {"agc_cap:IN=%s", SND_PCM_STREAM_CAPTURE, 16000, 319},
    };
    static const size_t steps[] = {0, 1, 158, 1234, 5000};
    int16_t buf[5000] = {0};
    size_t c, k;
    for (c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
        char name[600];
        snd_pcm_t *pcm;
        size_t total = 0;
        snprintf(name, sizeof name, cases[c].pcm, path);
        if (!(pcm = open_pcm(name, cases[c].stream))) continue;
        CHECK(set_hw(pcm, SND_PCM_FORMAT_S16_LE, 1, cases[c].rate, 160) == 0, "hw_params");
        for (k = 0; k < sizeof steps / sizeof steps[0]; ++k) {
            snd_pcm_sframes_t d = -1;
            snd_pcm_status_t *st;
            snd_pcm_status_alloca(&st);
            if (cases[c].stream == SND_PCM_STREAM_PLAYBACK) {
                CHECK(write_all(pcm, buf, steps[k], 100) == steps[k], "write %zu", steps[k]);
            } else {
                CHECK(read_all(pcm, buf, steps[k], 100) == 0, "read %zu", steps[k]);
            }
            total += steps[k];
            CHECK(snd_pcm_delay(pcm, &d) == 0 && d == cases[c].delay, "%s %s at %u Hz after %zu frames: delay %ld, want %ld",
                  name, cases[c].stream == SND_PCM_STREAM_PLAYBACK ? "playback" : "capture", cases[c].rate, total,
                  (long)d, cases[c].delay);
            CHECK(snd_pcm_status(pcm, st) == 0 && snd_pcm_status_get_delay(st) == cases[c].delay,
                  "%s at %u Hz after %zu frames: status delay %ld, want %ld", name, cases[c].rate, total,
                  (long)snd_pcm_status_get_delay(st), cases[c].delay);
        }
        snd_pcm_close(pcm);
    }
}

/* With mmap access (as plug and the other converters use it) the same
 * samples: alsa-lib hands the plugin its ring at mmap_commit for playback
 * and at every mmap_begin for capture, where a region mapped before but
 * not committed must keep the samples it got. */
static void test_mmap(const char *cap_path, const Samples *in, const char *workdir) {
    static const size_t chunks[] = {1, 37, 441};
    const Aurvox_AGC_Params p = test_params(8000);
    const size_t lat = latency(8000);
    int16_t *x = padded(in->s, in->n, lat);
    int16_t *want = reference(x, in->n + lat, &p, AURVOX_AGC_MODE_FULL);
    int16_t *got = calloc(in->n, sizeof *got);
    size_t c;
    for (c = 0; c < sizeof chunks / sizeof chunks[0]; ++c) {
        char path[512], name[600];
        snd_pcm_t *pcm;
        size_t done = 0;
        long d;
        Samples out;
        snprintf(path, sizeof path, "%s/mmap_%zu.raw", workdir, chunks[c]);
        snprintf(name, sizeof name, "agc_test:OUT=%s", path);
        remove(path);
        if ((pcm = open_pcm(name, SND_PCM_STREAM_PLAYBACK))) {
            CHECK(set_hw_access(pcm, SND_PCM_ACCESS_MMAP_INTERLEAVED, SND_PCM_FORMAT_S16_LE, 1, 8000, 160) == 0,
                  "mmap playback hw_params");
            while (done < in->n) {
                size_t k = in->n - done < chunks[c] ? in->n - done : chunks[c];
                snd_pcm_sframes_t w = snd_pcm_mmap_writei(pcm, in->s + done, k);
                if (w < 0) break;
                done += (size_t)w;
            }
            CHECK(done == in->n, "mmap: wrote %zu of %zu", done, in->n);
            CHECK(snd_pcm_drain(pcm) == 0, "mmap drain");
            snd_pcm_close(pcm);
            out = read_raw(path);
            CHECK(out.n == in->n + lat, "mmap writes of %zu: %zu samples out", chunks[c], out.n);
            d = out.n == in->n + lat ? first_difference(out.s, want, out.n) : -1;
            CHECK(d < 0, "mmap writes of %zu: sample %ld is %d, the engine gives %d", chunks[c], d,
                  out.s[d < 0 ? 0 : d], want[d < 0 ? 0 : d]);
            free(out.s);
            remove(path);
        }
        snprintf(name, sizeof name, "agc_cap:IN=%s", cap_path);
        if ((pcm = open_pcm(name, SND_PCM_STREAM_CAPTURE))) {
            CHECK(set_hw_access(pcm, SND_PCM_ACCESS_MMAP_INTERLEAVED, SND_PCM_FORMAT_S16_LE, 1, 8000, 160) == 0,
                  "mmap capture hw_params");
            memset(got, 0x55, in->n * sizeof *got);
            /* As a converter reads its slave: it maps all that is
             * available and takes only part of it, then maps again. */
            CHECK(snd_pcm_start(pcm) == 0, "mmap capture start");
            for (done = 0; done < in->n;) {
                const snd_pcm_channel_area_t *areas;
                snd_pcm_uframes_t off, frames, take, j;
                snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
                if (avail < 0) break;
                frames = (snd_pcm_uframes_t)avail;
                if (snd_pcm_mmap_begin(pcm, &areas, &off, &frames) < 0) break;
                take = frames < chunks[c] ? frames : chunks[c];
                if (take > in->n - done) take = in->n - done;
                for (j = 0; j < take; ++j) {
                    got[done + j] = *(const int16_t *)((const char *)areas[0].addr +
                                                      (areas[0].first + (off + j) * areas[0].step) / 8);
                }
                if (snd_pcm_mmap_commit(pcm, off, take) != (snd_pcm_sframes_t)take) break;
                done += take;
            }
            d = first_difference(got, want, in->n);
            CHECK(done == in->n && d < 0, "mmap reads of %zu: %zu frames, sample %ld is %d, the engine gives %d",
                  chunks[c], done, d, got[d < 0 ? 0 : d], want[d < 0 ? 0 : d]);
            snd_pcm_close(pcm);
        }
    }
    free(got);
    free(want);
    free(x);
}

/* A slave that cannot run S16 mono at the rate the application chose fails
 * hw_params, saying which slave, what it was asked and what to use. */
static void test_slave_refusal(void) {
    snd_pcm_t *pcm = open_pcm("agc_fixed_slave", SND_PCM_STREAM_PLAYBACK);
    const char *want = "aurvox_agc: the slave PCM of type aurvox_test_fifo does not take S16 mono at 16000 Hz (the rate: Invalid "
                       "argument); use a converting slave such as plughw:0";
    if (!pcm) return;
    g_errors[0] = 0;
    CHECK(set_hw(pcm, SND_PCM_FORMAT_S16_LE, 1, 16000, 160) < 0, "hw_params over a 48 kHz slave accepted");
    CHECK(strstr(g_errors, want) != NULL, "message\n  %s\nwant\n  %s", g_errors, want);
    snd_pcm_close(pcm);
}

/* Wrapped in plug, any application format goes: 44.1 kHz stereo S32 is
 * converted to mono S16 at 16 kHz for the AGC, whether the wrapper names
 * the rate (agc_plug) or plug picks it from the two the AGC offers
 * (agc_plug_auto). */
static void test_plug(const char *workdir) {
    static const char *pcms[] = {"agc_plug", "agc_plug_auto"};
    enum { kFrames = 44100 };
    char path[512], name[600];
    snd_pcm_t *pcm;
    int32_t *stereo = calloc(2 * kFrames, sizeof *stereo);
    Samples got;
    int i;
    size_t c;
    for (i = 0; i < kFrames; ++i) {
        stereo[2 * i] = stereo[2 * i + 1] = (i % 100 - 50) * (1 << 22); /* a 441 Hz saw at about -10 dBFS */
    }
    for (c = 0; c < sizeof pcms / sizeof pcms[0]; ++c) {
        snprintf(path, sizeof path, "%s/plug.raw", workdir);
        snprintf(name, sizeof name, "%s:OUT=%s", pcms[c], path);
        remove(path);
        if (!(pcm = open_pcm(name, SND_PCM_STREAM_PLAYBACK))) continue;
        CHECK(set_hw(pcm, SND_PCM_FORMAT_S32_LE, 2, 44100, 441) == 0, "%s: S32 stereo 44100 Hz", pcms[c]);
        CHECK(snd_pcm_writei(pcm, stereo, kFrames) == kFrames, "%s: write one second", pcms[c]);
        snd_pcm_drain(pcm);
        snd_pcm_close(pcm);
        got = read_raw(path);
        /* One second at 16 kHz, give or take the resampler's rounding, and
         * the AGC's latency pushed out at the drain. */
        CHECK(got.n >= 16309 && got.n <= 16329, "%s: %zu samples at 16 kHz for one second", pcms[c], got.n);
        free(got.s);
        remove(path);
    }
    free(stereo);
}

/* A non-blocking drain over a slave that plays in time answers -EAGAIN as
 * the slave does, until everything has played: nothing written is thrown
 * away. While it drains, the delay only goes down; after it, it is 0. */
static void test_nonblocking_drain(const Samples *in, const char *workdir) {
    enum { kFrames = 8000 };
    char path[512], name[600];
    snd_pcm_t *pcm = NULL;
    snd_pcm_sframes_t d = 0, last = 0;
    size_t done = 0;
    int err, calls = 0, tries;
    unsigned long played = 0;
    FILE *f;
    snprintf(path, sizeof path, "%s/played.txt", workdir);
    snprintf(name, sizeof name, "agc_slow:PLAYED=%s", path);
    remove(path);
    err = snd_pcm_open(&pcm, name, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    CHECK(err == 0, "open %s: %s\n%s", name, snd_strerror(err), g_errors);
    if (err) return;
    CHECK(set_hw(pcm, SND_PCM_FORMAT_S16_LE, 1, 8000, 160) == 0, "hw_params");
    for (tries = 0; done < kFrames && tries < 100000; ++tries) {
        const snd_pcm_sframes_t w = snd_pcm_writei(pcm, in->s + done, kFrames - done);
        if (w == -EAGAIN) continue;
        CHECK(w > 0, "write: %ld", (long)w);
        if (w <= 0) break;
        done += (size_t)w;
    }
    CHECK(done == kFrames, "%zu of %d frames written", done, kFrames);
    last = kFrames + 160;
    while ((err = snd_pcm_drain(pcm)) == -EAGAIN && calls < 100000) {
        ++calls;
        CHECK(snd_pcm_state(pcm) == SND_PCM_STATE_DRAINING, "state %s while draining",
              snd_pcm_state_name(snd_pcm_state(pcm)));
        CHECK(snd_pcm_delay(pcm, &d) == 0 && d >= 0 && d <= last, "delay %ld while draining, %ld before", (long)d,
              (long)last);
        last = d;
        snd_pcm_avail_update(pcm);
    }
    CHECK(err == 0, "drain: %s", snd_strerror(err));
    CHECK(calls > 0, "the first non-blocking drain said done with the slave still playing");
    CHECK(snd_pcm_state(pcm) == SND_PCM_STATE_SETUP, "state %s after the drain", snd_pcm_state_name(snd_pcm_state(pcm)));
    snd_pcm_close(pcm);
    f = fopen(path, "r");
    CHECK(f && fscanf(f, "%lu", &played) == 1, "no count of frames played in %s", path);
    if (f) fclose(f);
    /* What was written and the AGC's latency pushed out by the drain. */
    CHECK(played == kFrames + latency(8000), "the slave played %lu frames, want %zu", played,
          (size_t)kFrames + latency(8000));
    remove(path);
}

/* A drain with nothing written since the prepare pushes nothing out: the
 * slave gets what was written and the AGC's latency once, not a made-up
 * frame of zeros at every empty drain. */
static void test_empty_drain(const Samples *in, const char *workdir) {
    char path[512], name[600];
    snd_pcm_t *pcm;
    Samples got;
    snprintf(path, sizeof path, "%s/empty_drain.raw", workdir);
    snprintf(name, sizeof name, "agc_test:OUT=%s", path);
    remove(path);
    if (!(pcm = open_pcm(name, SND_PCM_STREAM_PLAYBACK))) return;
    CHECK(set_hw(pcm, SND_PCM_FORMAT_S16_LE, 1, 8000, 160) == 0, "hw_params");
    CHECK(snd_pcm_drain(pcm) == 0, "drain before any write");
    CHECK(snd_pcm_prepare(pcm) == 0, "prepare");
    CHECK(write_all(pcm, in->s, 1000, 100) == 1000, "write");
    CHECK(snd_pcm_drain(pcm) == 0, "drain");
    CHECK(snd_pcm_prepare(pcm) == 0, "prepare");
    CHECK(snd_pcm_drain(pcm) == 0, "empty drain after a prepare");
    snd_pcm_close(pcm);
    got = read_raw(path);
    CHECK(got.n == 1000 + latency(8000), "%zu samples in the file, want %zu", got.n, 1000 + latency(8000));
    free(got.s);
    remove(path);
}

/* A rewind over samples the slave has not played is done for real: the
 * slave receives every sample once, and what it receives is the AGC's
 * output for the stream as finally written (the samples kept, then the 800
 * written after the rewind), as if the rewound ones had never been
 * written; across snapshot positions and with writes in pieces. The
 * rewind asks for what snd_pcm_rewindable offers (the slave plays on in
 * real time); one that asks for more still sends no sample twice. */
static void test_rewind(const Samples *in, const Samples *other, const char *workdir) {
    static const struct {
        size_t first, back, chunk;
        int beyond; /* rewind `back` whatever is rewindable */
    } cases[] = {{1600, 800, 1600, 0}, {1600, 800, 37, 0}, {3000, 1234, 160, 0}, {4000, 1, 333, 0},
                 {2000, 2000, 100, 0}, {4000, 1500, 4000, 0}, {1600, 800, 37, 1}};
    const Aurvox_AGC_Params p = test_params(8000);
    const size_t lat = latency(8000), again = 800;
    size_t c;
    for (c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
        char path[512], name[600];
        snd_pcm_t *pcm;
        snd_pcm_sframes_t r;
        size_t back, keep, total;
        Samples got;
        int16_t *x, *want;
        snprintf(path, sizeof path, "%s/rewind.raw", workdir);
        snprintf(name, sizeof name, "agc_test:OUT=%s", path);
        remove(path);
        if (!(pcm = open_pcm(name, SND_PCM_STREAM_PLAYBACK))) return;
        CHECK(set_hw(pcm, SND_PCM_FORMAT_S16_LE, 1, 8000, 160) == 0, "hw_params");
        CHECK(write_all(pcm, in->s, cases[c].first, cases[c].chunk) == cases[c].first, "first write");
        r = snd_pcm_rewindable(pcm);
        CHECK(r > 0 && (cases[c].chunk < cases[c].first || r >= (snd_pcm_sframes_t)cases[c].back),
              "case %zu: %ld rewindable", c, (long)r);
        back = cases[c].beyond || (size_t)r > cases[c].back ? cases[c].back : (size_t)r;
        keep = cases[c].first - back;
        total = keep + again;
        r = snd_pcm_rewind(pcm, back);
        CHECK(r == (snd_pcm_sframes_t)back, "case %zu: rewound %ld of %zu", c, (long)r, back);
        CHECK(write_all(pcm, other->s, again, cases[c].chunk) == again, "write after the rewind");
        CHECK(snd_pcm_drain(pcm) == 0, "drain");
        snd_pcm_close(pcm);
        got = read_raw(path);
        CHECK(got.n == total + lat, "case %zu: the slave received %zu samples, want %zu", c, got.n, total + lat);
        x = calloc(total + lat, sizeof *x);
        memcpy(x, in->s, keep * sizeof *x);
        memcpy(x + keep, other->s, again * sizeof *x);
        want = reference(x, total + lat, &p, AURVOX_AGC_MODE_FULL);
        if (got.n == total + lat && !cases[c].beyond) {
            long d = first_difference(got.s, want, total + lat);
            CHECK(d < 0, "case %zu: sample %ld is %d, want %d", c, d, got.s[d < 0 ? 0 : d], want[d < 0 ? 0 : d]);
        }
        free(got.s);
        free(want);
        free(x);
        remove(path);
    }
}

/* Capture with mmap access (what plug uses): samples taken from the slave
 * at mmap_begin but not yet committed are part of the delay, as are those
 * the slave still holds and the AGC's own. */
static void test_mmap_capture_delay(void) {
    static const snd_pcm_uframes_t mapped[] = {1000, 160, 1};
    size_t c;
    for (c = 0; c < sizeof mapped / sizeof mapped[0]; ++c) {
        snd_pcm_t *pcm;
        const snd_pcm_channel_area_t *areas;
        snd_pcm_uframes_t offset, frames = mapped[c], committed;
        snd_pcm_sframes_t d = -1;
        if (!(pcm = open_pcm("agc_fifo", SND_PCM_STREAM_CAPTURE))) return;
        CHECK(set_hw_access(pcm, SND_PCM_ACCESS_MMAP_INTERLEAVED, SND_PCM_FORMAT_S16_LE, 1, 8000, 160) == 0,
              "hw_params");
        CHECK(snd_pcm_start(pcm) == 0, "start");
        CHECK(snd_pcm_avail_update(pcm) > 0, "avail");
        CHECK(snd_pcm_mmap_begin(pcm, &areas, &offset, &frames) == 0 && frames == mapped[c], "mmap_begin %lu: %lu",
              (unsigned long)mapped[c], (unsigned long)frames);
        committed = frames / 3;
        CHECK(snd_pcm_mmap_commit(pcm, offset, committed) == (snd_pcm_sframes_t)committed, "commit");
        CHECK(snd_pcm_delay(pcm, &d) == 0, "delay");
        /* The slave's 1000, what was taken and not read, the AGC's 159. */
        CHECK(d == (snd_pcm_sframes_t)(1000 + frames - committed + 159), "mapped %lu, committed %lu: delay %ld, want %lu",
              (unsigned long)frames, (unsigned long)committed, (long)d, (unsigned long)(1000 + frames - committed + 159));
        snd_pcm_close(pcm);
    }
}

/* The application's software parameters reach the slave: avail_min (when
 * poll wakes it) is the slave's, as the slave's ring is this PCM's. */
static void test_sw_params_reach_the_slave(void) {
    static const snd_pcm_uframes_t avail_mins[] = {777, 160, 321};
    size_t c;
    for (c = 0; c < sizeof avail_mins / sizeof avail_mins[0]; ++c) {
        snd_pcm_t *pcm;
        snd_pcm_sw_params_t *sw;
        snd_output_t *out;
        char *text = NULL, want[64];
        const char *slave;
        snd_pcm_sw_params_alloca(&sw);
        if (!(pcm = open_pcm("agc_fifo", SND_PCM_STREAM_PLAYBACK))) return;
        CHECK(set_hw(pcm, SND_PCM_FORMAT_S16_LE, 1, 8000, 160) == 0, "hw_params");
        CHECK(snd_pcm_sw_params_current(pcm, sw) == 0 && snd_pcm_sw_params_set_avail_min(pcm, sw, avail_mins[c]) == 0 &&
                  snd_pcm_sw_params(pcm, sw) == 0,
              "sw_params");
        snd_output_buffer_open(&out);
        snd_pcm_dump(pcm, out);
        snd_output_buffer_string(out, &text);
        slave = text ? strstr(text, "Slave: ") : NULL;
        snprintf(want, sizeof want, "avail_min    : %lu\n", (unsigned long)avail_mins[c]);
        CHECK(slave && strstr(slave, want), "avail_min %lu not in the slave's setup:\n%s", (unsigned long)avail_mins[c],
              slave ? slave : "(no slave in the dump)");
        snd_output_close(out);
        snd_pcm_close(pcm);
    }
}

/* Blocking writes of any size into a slave that plays in time, whose free
 * room is smaller than what the application writes at once: every sample
 * reaches the slave once, exactly the engine's output. */
static void test_slave_with_little_room(const Samples *in, const char *workdir) {
    static const size_t chunks[] = {4096, 1000, 37};
    const Aurvox_AGC_Params p = test_params(8000);
    const size_t n = 12000, lat = latency(8000);
    int16_t *x = padded(in->s, n, lat), *want = reference(x, n + lat, &p, AURVOX_AGC_MODE_FULL);
    size_t c;
    for (c = 0; c < sizeof chunks / sizeof chunks[0]; ++c) {
        char path[512], name[600];
        snd_pcm_t *pcm;
        Samples got;
        long d;
        snprintf(path, sizeof path, "%s/little_room.raw", workdir);
        snprintf(name, sizeof name, "agc_slow_file:OUT=%s", path);
        remove(path);
        if (!(pcm = open_pcm(name, SND_PCM_STREAM_PLAYBACK))) break;
        CHECK(set_hw(pcm, SND_PCM_FORMAT_S16_LE, 1, 8000, 160) == 0, "hw_params");
        CHECK(write_all(pcm, in->s, n, chunks[c]) == n, "writes of %zu", chunks[c]);
        CHECK(snd_pcm_drain(pcm) == 0, "drain");
        snd_pcm_close(pcm);
        got = read_raw(path);
        CHECK(got.n == n + lat, "writes of %zu: %zu samples, want %zu", chunks[c], got.n, n + lat);
        d = first_difference(got.s, want, got.n < n + lat ? got.n : n + lat);
        CHECK(d < 0, "writes of %zu: sample %ld is %d, want %d", chunks[c], d, got.s[d < 0 ? 0 : d], want[d < 0 ? 0 : d]);
        free(got.s);
        remove(path);
    }
    free(x);
    free(want);
}

/* The commented example lists every preset the plugin takes: the list its
 * own refusal of an unknown preset gives. */
static void test_example_lists_the_presets(void) {
    snd_pcm_t *pcm = NULL;
    const char *valid, *end;
    char list[256] = "";
    static char text[65536];
    FILE *f = fopen(AURVOX_ALSA_EXAMPLE, "r");
    size_t got = f ? fread(text, 1, sizeof text - 1, f) : 0;
    text[got] = 0;
    if (f) fclose(f);
    g_errors[0] = 0;
    snd_pcm_open(&pcm, "bad_preset", SND_PCM_STREAM_PLAYBACK, 0);
    valid = strstr(g_errors, "valid: ");
    end = valid ? strchr(valid, '\n') : NULL;
    CHECK(valid && end, "no list of presets in: %s", g_errors);
    if (valid && end) {
        memcpy(list, valid + 7, (size_t)(end - valid - 7) < sizeof list - 1 ? (size_t)(end - valid - 7) : sizeof list - 1);
        CHECK(strstr(text, list), "%s does not list the presets \"%s\"", AURVOX_ALSA_EXAMPLE, list);
    }
}

int main(int argc, char **argv) {
    Samples in[3];
    const char *paths[3];
    int i;
    if (argc != 5) {
        fprintf(stderr, "usage: %s SPEECH_8K.raw OTHER_8K.raw SPEECH_16K.raw WORKDIR\n", argv[0]);
        return 2;
    }
    for (i = 0; i < 3; ++i) {
        paths[i] = argv[1 + i];
        in[i] = read_raw(paths[i]);
        if (in[i].n == 0) {
            fprintf(stderr, "%s: cannot read the test audio\n", paths[i]);
            return 2;
        }
    }
    snd_lib_error_set_handler(on_alsa_error);

    test_playback(&in[0], 8000, argv[4]);
    test_playback(&in[2], 16000, argv[4]);
    test_capture(paths[0], &in[0], 8000);
    test_capture(paths[2], &in[2], 16000);
    test_capture_file_slave(paths[0], &in[0], 8000);
    test_capture_file_slave(paths[2], &in[2], 16000);
    test_fresh_after_prepare(&in[0], argv[4]);
    test_underrun(&in[0], argv[4]);
    test_independent(paths, in);
    test_value_kinds(&in[0], argv[4]);
    test_open_refusals();
    test_hw_refusals(paths[0]);
    test_delay(paths[0]);
    test_slave_refusal();
    test_mmap(paths[0], &in[0], argv[4]);
    test_plug(argv[4]);
    test_nonblocking_drain(&in[0], argv[4]);
    test_empty_drain(&in[0], argv[4]);
    test_rewind(&in[0], &in[1], argv[4]);
    test_mmap_capture_delay();
    test_slave_with_little_room(&in[0], argv[4]);
    test_sw_params_reach_the_slave();
    test_example_lists_the_presets();

    for (i = 0; i < 3; ++i) free(in[i].s);
    snd_config_update_free_global();
    if (failures) {
        fprintf(stderr, "%d checks failed\n", failures);
        return 1;
    }
    printf("ALSA API: all checks passed\n");
    return 0;
}
