// ALSA PCM plugin: the AGC on any PCM, by device name.
//
//   pcm.agc { type aurvox_agc  slave.pcm "plughw:0"  preset "profile1"  max_gain 20 }
//
// Built on alsa-lib's ioplug: the plugin opens the slave PCM itself and
// moves every sample between it and the application through a FrameStream
// (any number of samples in, as many out, 2 * frame - 1 samples later).
// Nothing waits in the plugin: a playback sample goes to the slave when the
// application writes it, a capture sample is taken from the slave when the
// application reads it. So the plugin's ring mirrors the slave's (what the
// application has written and the slave not yet played is what waits in
// the slave), avail, poll and xruns are the slave's, and snd_pcm_delay() is
// the slave's delay plus the framing's latency.
//
// The application side is S16 mono at 8000 or 16000 Hz, constrained so
// that `plug` in front converts any format, channel count and rate. The
// slave runs the same; a slave that cannot (a bare hw device) fails
// hw_params with a message that says to use plughw.
//
// The definition's keys and the slave are read in pcm_aurvox_agc_config.cpp.
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>

#include "pcm_aurvox_agc_config.h"
#include "pcm_aurvox_agc_ptr.h"
#include "stream.h"

namespace {

using aurvox::alsa::Settings;
using aurvox::frontend::FrameStream;

// Playback rewinds, done for real: snd_pcm_rewind moves appl_ptr back over
// samples the slave has not played, and the plugin finds it at the next
// write (appl_ptr behind where it stopped). It then rewinds the slave by as
// much, brings the AGC back to where it was at that sample (the latest
// snapshot at or before it, then the application's samples since, kept in
// `history`, fed again), and goes on from there: the slave receives every
// sample once, and what follows is what it would have been had the
// rewritten samples been written in the first place. Snapshots are taken
// every `spacing` samples and cover the slave's whole buffer; all of it is
// allocated at hw_params.
struct Rewind {
    std::unique_ptr<FrameStream::Snapshot[]> snaps;
    std::unique_ptr<uint64_t[]> snap_at;  // the sample position of each snapshot
    size_t nsnaps = 0, next_snap = 0, taken = 0;
    std::unique_ptr<int16_t[]> history;   // input sample i at i % history_len
    size_t history_len = 0;
    uint64_t spacing = 0;
    uint64_t last = UINT64_MAX;           // the position of the latest snapshot, MAX: none
    uint64_t done = 0;                    // input samples processed since the prepare
    snd_pcm_uframes_t at = 0;             // appl_ptr after the last of them
    snd_pcm_uframes_t skip = 0;           // rewritten samples the slave could not take back
};

struct Plugin {
    snd_pcm_ioplug_t io{};
    Settings settings;
    FrameStream stream;
    snd_pcm_t *slave = nullptr;
    std::string slave_name;              // for messages: "hw:0", or "of type file" for a definition
    bool slave_mmap = false;             // the slave takes mmap access only
    snd_pcm_uframes_t slave_buffer = 0;  // the slave's buffer size, in frames
    snd_pcm_uframes_t boundary = 0;      // where this PCM's pointers wrap
    // Playback: the samples the AGC still holds, latency() from prepare on
    // and 0 once the drain has pushed them out; `tail` of those pushed out
    // are still queued in the slave, behind everything the application wrote.
    snd_pcm_uframes_t owed = 0;
    snd_pcm_uframes_t tail = 0;
    // Capture: the position (as appl_ptr counts) up to which samples have
    // been taken from the slave into the application's side.
    snd_pcm_uframes_t pulled = 0;
    int16_t scratch[1024];
    Rewind rewind;
};

Plugin *plugin_of(snd_pcm_ioplug_t *io) { return static_cast<Plugin *>(io->private_data); }

// Address of sample `offset` of a one-channel area.
int16_t *area_at(const snd_pcm_channel_area_t &a, snd_pcm_uframes_t offset) {
    return reinterpret_cast<int16_t *>(static_cast<char *>(a.addr) + (a.first + offset * a.step) / 8);
}

bool packed(const snd_pcm_channel_area_t &a) { return a.step == 16 && a.first % 8 == 0; }

// Pointer arithmetic modulo this PCM's boundary.
snd_pcm_uframes_t ptr_add(const Plugin *pl, snd_pcm_uframes_t a, snd_pcm_uframes_t n) {
    return aurvox::alsa::ptr_add(pl->boundary, a, n);
}
snd_pcm_uframes_t ptr_diff(const Plugin *pl, snd_pcm_uframes_t a, snd_pcm_uframes_t b) {
    return aurvox::alsa::ptr_diff(pl->boundary, a, b);
}

snd_pcm_sframes_t slave_write(Plugin *pl, const int16_t *buf, snd_pcm_uframes_t n) {
    return pl->slave_mmap ? snd_pcm_mmap_writei(pl->slave, buf, n) : snd_pcm_writei(pl->slave, buf, n);
}
snd_pcm_sframes_t slave_read(Plugin *pl, int16_t *buf, snd_pcm_uframes_t n) {
    return pl->slave_mmap ? snd_pcm_mmap_readi(pl->slave, buf, n) : snd_pcm_readi(pl->slave, buf, n);
}

// Playback: the application's samples through the AGC into the slave, as
// many as the slave has room for (the slave is non-blocking; a blocking
// application waits here for room).
// The AGC at input position `to` (at most the samples since the oldest
// snapshot back): the latest snapshot at or before it, then the samples since.
bool restore_at(Plugin *pl, uint64_t to) {
    Rewind &r = pl->rewind;
    size_t best = r.nsnaps;
    for (size_t i = 0; i < std::min(r.taken, r.nsnaps); ++i) {
        if (r.snap_at[i] <= to && r.done - r.snap_at[i] <= r.history_len && (best == r.nsnaps || r.snap_at[i] > r.snap_at[best])) {
            best = i;
        }
    }
    if (best == r.nsnaps) return false;
    pl->stream.restore(r.snaps[best]);
    for (uint64_t pos = r.snap_at[best]; pos < to;) {
        const size_t k = static_cast<size_t>(std::min<uint64_t>({to - pos, std::size(pl->scratch),
                                                                 r.history_len - pos % r.history_len}));
        pl->stream.process(&r.history[pos % r.history_len], pl->scratch, k);
        pos += k;
    }
    return true;
}

// At a write: where the application is against where the plugin stopped.
void follow_application(Plugin *pl) {
    Rewind &r = pl->rewind;
    const snd_pcm_uframes_t appl = pl->io.appl_ptr;
    if (appl == r.at) return;
    const snd_pcm_uframes_t back = ptr_diff(pl, r.at, appl);
    if (back > pl->io.buffer_size || back > r.done) {
        r.at = appl;  // moved forward (snd_pcm_forward): those samples were never written
        return;
    }
    // The slave gives back what it has not played; the samples it keeps
    // are skipped in what the application writes again (all of them if
    // there was no memory for the snapshots).
    snd_pcm_sframes_t undone = r.history ? snd_pcm_rewind(pl->slave, back) : 0;
    if (undone < 0) undone = 0;
    auto u = static_cast<uint64_t>(undone);
    if (!restore_at(pl, r.done - u)) {
        if (u > 0) snd_pcm_forward(pl->slave, static_cast<snd_pcm_uframes_t>(u));
        u = 0;
    }
    r.done -= u;
    // Snapshots past the new position are of samples that are gone.
    for (size_t i = 0; i < std::min(r.taken, r.nsnaps); ++i) {
        if (r.snap_at[i] > r.done) r.snap_at[i] = UINT64_MAX;
    }
    if (r.last > r.done) r.last = UINT64_MAX;
    r.skip = static_cast<snd_pcm_uframes_t>(back - u);
    r.at = appl;
}

void keep_history(Plugin *pl, const int16_t *x, snd_pcm_uframes_t n) {
    Rewind &r = pl->rewind;
    if (!r.history) return;
    // n is at most the scratch buffer, less than history_len: at most two pieces.
    const size_t at = static_cast<size_t>(r.done % r.history_len);
    const size_t first = std::min<size_t>(n, r.history_len - at);
    std::memcpy(&r.history[at], x, first * sizeof *x);
    std::memcpy(&r.history[0], x + first, (n - first) * sizeof *x);
}

void maybe_snapshot(Plugin *pl) {
    Rewind &r = pl->rewind;
    if (!r.snaps || (r.last <= r.done && r.done - r.last < r.spacing)) return;
    if (!pl->stream.save(&r.snaps[r.next_snap])) {
        // An instance larger than a snapshot: rewinds are taken back by
        // skipping the rewritten samples.
        r.history.reset();
        r.snaps.reset();
        r.nsnaps = r.taken = 0;
        r.history_len = 0;
        return;
    }
    r.snap_at[r.next_snap] = r.last = r.done;
    r.next_snap = (r.next_snap + 1) % r.nsnaps;
    ++r.taken;
}

snd_pcm_sframes_t play(Plugin *pl, const snd_pcm_channel_area_t &src, snd_pcm_uframes_t offset,
                       snd_pcm_uframes_t size) {
    snd_pcm_uframes_t done = 0;
    follow_application(pl);
    Rewind &rw = pl->rewind;
    if (rw.skip) {
        // Rewritten samples whose first version the slave plays: taken as
        // written, not sent twice.
        done = std::min(rw.skip, size);
        rw.skip -= done;
        rw.at = ptr_add(pl, rw.at, done);
    }
    while (done < size) {
        const snd_pcm_sframes_t room = snd_pcm_avail_update(pl->slave);
        if (room < 0) return done ? static_cast<snd_pcm_sframes_t>(done) : room;
        if (room == 0) {
            if (done) break;
            if (pl->io.nonblock) return -EAGAIN;
            // A slave smaller than this PCM's buffer, full before the start:
            // start it, as a full device would be.
            if (snd_pcm_state(pl->slave) == SND_PCM_STATE_PREPARED) {
                const int err = snd_pcm_start(pl->slave);
                if (err < 0) return err;
            }
            const int err = snd_pcm_wait(pl->slave, -1);
            if (err < 0) return err;
            continue;
        }
        const snd_pcm_uframes_t n =
            std::min({size - done, static_cast<snd_pcm_uframes_t>(room),
                      static_cast<snd_pcm_uframes_t>(std::size(pl->scratch))});
        maybe_snapshot(pl);
        if (packed(src)) {
            keep_history(pl, area_at(src, offset + done), n);
            pl->stream.process(area_at(src, offset + done), pl->scratch, n);
        } else {
            for (snd_pcm_uframes_t i = 0; i < n; ++i) pl->scratch[i] = *area_at(src, offset + done + i);
            keep_history(pl, pl->scratch, n);
            pl->stream.process(pl->scratch, pl->scratch, n);
        }
        const snd_pcm_sframes_t w = slave_write(pl, pl->scratch, n);
        if (w < 0) {
            // Nothing of the piece reached the slave: the AGC goes back.
            restore_at(pl, rw.done);
            return done ? static_cast<snd_pcm_sframes_t>(done) : w;
        }
        rw.done += static_cast<snd_pcm_uframes_t>(w);
        rw.at = ptr_add(pl, rw.at, static_cast<snd_pcm_uframes_t>(w));
        done += static_cast<snd_pcm_uframes_t>(w);
        if (static_cast<snd_pcm_uframes_t>(w) < n) {
            restore_at(pl, rw.done);  // the AGC as far as the slave took the samples
            break;
        }
    }
    return static_cast<snd_pcm_sframes_t>(done);
}

// Capture: samples from the slave through the AGC into the area. With RW
// access the area is the application's buffer at appl_ptr; with mmap access
// it is this PCM's ring from appl_ptr on, at every mmap_begin, and a reader
// may map more than it commits: the part taken from the slave before keeps
// its samples and is skipped.
snd_pcm_sframes_t capture(Plugin *pl, const snd_pcm_channel_area_t &dst, snd_pcm_uframes_t offset,
                          snd_pcm_uframes_t size) {
    const snd_pcm_ioplug_t &io = pl->io;
    snd_pcm_uframes_t at = io.appl_ptr;
    if (io.access != SND_PCM_ACCESS_RW_INTERLEAVED && io.access != SND_PCM_ACCESS_RW_NONINTERLEAVED) {
        const snd_pcm_uframes_t bs = io.buffer_size;
        at = ptr_add(pl, io.appl_ptr, (offset + bs - io.appl_ptr % bs) % bs);
    }
    snd_pcm_uframes_t have = ptr_diff(pl, pl->pulled, at);
    if (have > io.buffer_size) have = 0;  // pulled lies behind: nothing taken yet
    if (have >= size) return static_cast<snd_pcm_sframes_t>(size);
    snd_pcm_uframes_t done = have;
    while (done < size) {
        const snd_pcm_uframes_t n = std::min(size - done, static_cast<snd_pcm_uframes_t>(std::size(pl->scratch)));
        int16_t *direct = packed(dst) ? area_at(dst, offset + done) : nullptr;
        const snd_pcm_sframes_t r = slave_read(pl, direct ? direct : pl->scratch, n);
        if (r == -EAGAIN) break;
        if (r < 0) return r;
        const auto got = static_cast<snd_pcm_uframes_t>(r);
        if (direct) {
            pl->stream.process(direct, direct, got);
        } else {
            pl->stream.process(pl->scratch, pl->scratch, got);
            for (snd_pcm_uframes_t i = 0; i < got; ++i) *area_at(dst, offset + done + i) = pl->scratch[i];
        }
        pl->pulled = ptr_add(pl, pl->pulled, got);
        done += got;
        if (got < n) break;
    }
    return static_cast<snd_pcm_sframes_t>(done);
}

snd_pcm_sframes_t agc_transfer(snd_pcm_ioplug_t *io, const snd_pcm_channel_area_t *areas, snd_pcm_uframes_t offset,
                               snd_pcm_uframes_t size) {
    Plugin *pl = plugin_of(io);
    return io->stream == SND_PCM_STREAM_PLAYBACK ? play(pl, areas[0], offset, size)
                                                 : capture(pl, areas[0], offset, size);
}

// The hardware position, from what waits in the slave: for playback the
// application's samples not yet played (the drain's tail is queued behind
// them), for capture what the slave has ready on top of what was taken.
snd_pcm_sframes_t agc_pointer(snd_pcm_ioplug_t *io) {
    Plugin *pl = plugin_of(io);
    const bool playback = io->stream == SND_PCM_STREAM_PLAYBACK;
    switch (snd_pcm_state(pl->slave)) {
        case SND_PCM_STATE_RUNNING:
        case SND_PCM_STATE_DRAINING:
            break;
        case SND_PCM_STATE_PREPARED:
        case SND_PCM_STATE_PAUSED:
            return static_cast<snd_pcm_sframes_t>(io->hw_ptr);
        case SND_PCM_STATE_XRUN:
            snd_pcm_ioplug_set_state(io, SND_PCM_STATE_XRUN);
            return -EPIPE;
        case SND_PCM_STATE_SUSPENDED:
            snd_pcm_ioplug_set_state(io, SND_PCM_STATE_SUSPENDED);
            return -ESTRPIPE;
        default:  // stopped: a drained playback slave has played everything
            return static_cast<snd_pcm_sframes_t>(playback ? io->appl_ptr : io->hw_ptr);
    }
    const snd_pcm_sframes_t avail = snd_pcm_avail_update(pl->slave);
    if (avail < 0) {
        if (avail == -EPIPE) snd_pcm_ioplug_set_state(io, SND_PCM_STATE_XRUN);
        return avail;
    }
    const auto a = static_cast<snd_pcm_uframes_t>(avail);
    if (playback) {
        const snd_pcm_uframes_t queued = pl->slave_buffer > a ? pl->slave_buffer - a : 0;
        pl->tail = std::min(pl->tail, queued);
        // While the drain's tail still plays, one of the application's
        // frames is kept back: alsa-lib takes a pointer at appl_ptr for the
        // end of the drain and would stop the slave before the tail is out.
        const snd_pcm_uframes_t waiting = std::max<snd_pcm_uframes_t>(queued - pl->tail, queued > 0 ? 1 : 0);
        const snd_pcm_uframes_t mine = std::min(waiting, ptr_diff(pl, io->appl_ptr, io->hw_ptr));
        return static_cast<snd_pcm_sframes_t>(ptr_diff(pl, io->appl_ptr, mine));
    }
    const snd_pcm_uframes_t taken = std::min(ptr_diff(pl, pl->pulled, io->appl_ptr), io->buffer_size);
    return static_cast<snd_pcm_sframes_t>(ptr_add(pl, pl->pulled, std::min(a, io->buffer_size - taken)));
}

// What the application is told: the slave's delay plus what the plugin
// adds. Playback: a sample written now reaches the slave latency() samples
// later (until the drain has pushed the AGC's samples out). Capture: the
// sample read next entered the AGC latency() samples ago, behind what the
// slave still holds and what was taken from it but not yet read.
int agc_delay(snd_pcm_ioplug_t *io, snd_pcm_sframes_t *delayp) {
    Plugin *pl = plugin_of(io);
    snd_pcm_sframes_t d = 0;
    const int err = snd_pcm_delay(pl->slave, &d);
    if (err < 0) return err;
    if (io->stream == SND_PCM_STREAM_PLAYBACK) {
        d += static_cast<snd_pcm_sframes_t>(pl->owed);
    } else {
        const snd_pcm_uframes_t taken = std::min(ptr_diff(pl, pl->pulled, io->appl_ptr), io->buffer_size);
        d += static_cast<snd_pcm_sframes_t>(taken + pl->stream.latency());
    }
    *delayp = d;
    return 0;
}

int agc_start(snd_pcm_ioplug_t *io) {
    Plugin *pl = plugin_of(io);
    const int err = snd_pcm_start(pl->slave);
    if (err < 0 && snd_pcm_state(pl->slave) == SND_PCM_STATE_RUNNING) return 0;  // started when full
    return err;
}

int agc_stop(snd_pcm_ioplug_t *io) {
    snd_pcm_drop(plugin_of(io)->slave);
    return 0;
}

// Called at every prepare (after hw_params, after an xrun, after drop or
// drain): the stream starts afresh, as a newly opened one.
int agc_prepare(snd_pcm_ioplug_t *io) {
    Plugin *pl = plugin_of(io);
    switch (snd_pcm_state(pl->slave)) {
        case SND_PCM_STATE_RUNNING:
        case SND_PCM_STATE_DRAINING:
        case SND_PCM_STATE_PAUSED:
            snd_pcm_drop(pl->slave);
            break;
        default:
            break;
    }
    const int err = snd_pcm_prepare(pl->slave);
    if (err < 0) return err;
    pl->stream.reset();
    pl->owed = io->stream == SND_PCM_STREAM_PLAYBACK ? pl->stream.latency() : 0;
    pl->tail = 0;
    pl->pulled = 0;
    Rewind &r = pl->rewind;
    r.done = 0;
    r.at = io->appl_ptr;
    r.skip = 0;
    r.taken = r.next_snap = 0;
    r.last = UINT64_MAX;
    return 0;
}

// All of `n` samples to the slave, waiting for room (the drain's tail).
snd_pcm_sframes_t write_all(Plugin *pl, const int16_t *buf, snd_pcm_uframes_t n) {
    snd_pcm_uframes_t done = 0;
    snd_pcm_nonblock(pl->slave, 0);
    while (done < n) {
        const snd_pcm_sframes_t w = slave_write(pl, buf + done, n - done);
        if (w < 0) break;
        done += static_cast<snd_pcm_uframes_t>(w);
    }
    snd_pcm_nonblock(pl->slave, 1);
    return static_cast<snd_pcm_sframes_t>(done);
}

// Playback drain: the samples still inside the AGC are pushed out (the
// partial frame completed with zeros, the engine's frame run out), so that
// the last sample written is played; then the slave drains.
int agc_drain(snd_pcm_ioplug_t *io) {
    Plugin *pl = plugin_of(io);
    if (io->stream == SND_PCM_STREAM_PLAYBACK && pl->owed) {
        int16_t rest[2 * 160];
        const size_t n = pl->stream.drain(rest);
        pl->owed = 0;
        pl->tail = static_cast<snd_pcm_uframes_t>(write_all(pl, rest, n));
    }
    // A non-blocking drain answers as the slave does: -EAGAIN while the
    // slave still plays, and alsa-lib calls this again on the next
    // snd_pcm_drain (the AGC's samples went out at the first call).
    if (!io->nonblock) snd_pcm_nonblock(pl->slave, 0);
    const int err = snd_pcm_drain(pl->slave);
    snd_pcm_nonblock(pl->slave, 1);
    return err;
}

int agc_pause(snd_pcm_ioplug_t *io, int enable) { return snd_pcm_pause(plugin_of(io)->slave, enable); }

int agc_resume(snd_pcm_ioplug_t *io) { return snd_pcm_resume(plugin_of(io)->slave); }

int agc_poll_count(snd_pcm_ioplug_t *io) { return snd_pcm_poll_descriptors_count(plugin_of(io)->slave); }

int agc_poll_descriptors(snd_pcm_ioplug_t *io, struct pollfd *pfd, unsigned int space) {
    return snd_pcm_poll_descriptors(plugin_of(io)->slave, pfd, space);
}

int agc_poll_revents(snd_pcm_ioplug_t *io, struct pollfd *pfd, unsigned int nfds, unsigned short *revents) {
    return snd_pcm_poll_descriptors_revents(plugin_of(io)->slave, pfd, nfds, revents);
}

// The slave runs what the application side runs: S16 mono at the same
// rate, the same period and buffer as near as it can.
int setup_slave(Plugin *pl) {
    const snd_pcm_ioplug_t &io = pl->io;
    snd_pcm_t *s = pl->slave;
    snd_pcm_hw_params_t *hw;
    snd_pcm_hw_params_alloca(&hw);
    snd_pcm_uframes_t period = io.period_size, buffer = io.buffer_size;
    const char *what = "its configuration space";
    int err = snd_pcm_hw_params_any(s, hw);
    if (err >= 0) {
        pl->slave_mmap = snd_pcm_hw_params_set_access(s, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0;
        if (pl->slave_mmap && (err = snd_pcm_hw_params_set_access(s, hw, SND_PCM_ACCESS_MMAP_INTERLEAVED)) < 0) {
            what = "interleaved access";
        }
    }
    if (err >= 0 && (err = snd_pcm_hw_params_set_format(s, hw, SND_PCM_FORMAT_S16)) < 0) what = "S16";
    if (err >= 0 && (err = snd_pcm_hw_params_set_channels(s, hw, 1)) < 0) what = "mono";
    if (err >= 0 && (err = snd_pcm_hw_params_set_rate(s, hw, io.rate, 0)) < 0) what = "the rate";
    if (err >= 0) {
        snd_pcm_hw_params_set_period_size_near(s, hw, &period, nullptr);
        snd_pcm_hw_params_set_buffer_size_near(s, hw, &buffer);
        if ((err = snd_pcm_hw_params(s, hw)) < 0) what = "the period and buffer sizes";
    }
    if (err < 0) {
        SNDERR("aurvox_agc: the slave PCM %s does not take S16 mono at %u Hz (%s: %s); "
               "use a converting slave such as plughw:0",
               pl->slave_name.c_str(), io.rate, what, snd_strerror(err));
        return err;
    }
    snd_pcm_hw_params_get_buffer_size(hw, &pl->slave_buffer);
    return 0;
}

// The rate and format are constrained at open, so only the slave can fail here.
int agc_hw_params(snd_pcm_ioplug_t *io, snd_pcm_hw_params_t *) {
    Plugin *pl = plugin_of(io);
    const int8_t rate = aurvox::frontend::rate_code(io->rate);
    if (rate < 0 || io->format != SND_PCM_FORMAT_S16 || io->channels != 1) {
        SNDERR("aurvox_agc: %s, %u channels at %u Hz is not supported: the AGC takes S16 mono at 8000 or "
               "16000 Hz; wrap the PCM in a plug to convert",
               snd_pcm_format_name(io->format), io->channels, io->rate);
        return -EINVAL;
    }
    Aurvox_AGC_Params p{};
    pl->settings.record(rate, &p);  // validated at open for both rates
    // The instance memory is allocated at the first hw_params only; every
    // later one, every prepare (so every xrun recovery) and every drain
    // formats it again in place.
    const int32_t status = pl->stream.open(p);
    if (status == FrameStream::kErrNoMemory) return -ENOMEM;
    if (status != AURVOX_AGC_OK) {
        SNDERR("aurvox_agc: the engine refused the parameters (status %" PRId32 ")", status);
        return -EINVAL;
    }
    pl->stream.set_mode(pl->settings.mode);
    const int err = setup_slave(pl);
    if (err < 0 || io->stream != SND_PCM_STREAM_PLAYBACK) return err;
    // What a rewind needs, for the slave's whole buffer; without the memory
    // a rewind is taken back by skipping the rewritten samples instead.
    Rewind &r = pl->rewind;
    // A snapshot is a copy of the instance (10.7 KB): every 2,048 samples at
    // most, so that they cost little per frame; a rewind then feeds up to
    // that many samples again.
    r.spacing = std::max<uint64_t>(2048, pl->slave_buffer / 4);
    const size_t nsnaps = static_cast<size_t>(pl->slave_buffer / r.spacing) + 2;
    const size_t history_len = static_cast<size_t>(pl->slave_buffer + 2 * r.spacing);
    if (nsnaps != r.nsnaps || history_len != r.history_len) {
        r.snaps.reset(new (std::nothrow) FrameStream::Snapshot[nsnaps]);
        r.snap_at.reset(new (std::nothrow) uint64_t[nsnaps]);
        r.history.reset(new (std::nothrow) int16_t[history_len]);
        if (!r.snaps || !r.snap_at || !r.history) {
            r.snaps.reset();
            r.snap_at.reset();
            r.history.reset();
        }
        r.nsnaps = r.snaps ? nsnaps : 0;
        r.history_len = r.history ? history_len : 0;
    }
    return 0;
}

int agc_hw_free(snd_pcm_ioplug_t *io) { return snd_pcm_hw_free(plugin_of(io)->slave); }

// The application's thresholds go to the slave, whose ring is this PCM's,
// except the start: the plugin starts the slave when alsa-lib starts it.
int agc_sw_params(snd_pcm_ioplug_t *io, snd_pcm_sw_params_t *params) {
    Plugin *pl = plugin_of(io);
    snd_pcm_uframes_t avail_min = 1, stop = 0, silence_threshold = 0, silence_size = 0;
    snd_pcm_sw_params_get_boundary(params, &pl->boundary);
    snd_pcm_sw_params_get_avail_min(params, &avail_min);
    snd_pcm_sw_params_get_stop_threshold(params, &stop);
    snd_pcm_sw_params_get_silence_threshold(params, &silence_threshold);
    snd_pcm_sw_params_get_silence_size(params, &silence_size);
    snd_pcm_sw_params_t *sw;
    snd_pcm_sw_params_alloca(&sw);
    int err = snd_pcm_sw_params_current(pl->slave, sw);
    if (err < 0) return err;
    snd_pcm_uframes_t slave_boundary = 0;
    snd_pcm_sw_params_get_boundary(sw, &slave_boundary);
    // "Never" stays never; a stop threshold relative to the buffer stays so.
    if (stop >= pl->boundary) {
        stop = slave_boundary;
    } else if (stop >= io->buffer_size) {
        stop = stop - io->buffer_size + pl->slave_buffer;
    }
    if (silence_size >= pl->boundary) silence_size = slave_boundary;
    snd_pcm_sw_params_set_start_threshold(pl->slave, sw, slave_boundary);
    snd_pcm_sw_params_set_stop_threshold(pl->slave, sw, stop);
    snd_pcm_sw_params_set_avail_min(pl->slave, sw, avail_min);
    snd_pcm_sw_params_set_silence_threshold(pl->slave, sw, silence_threshold);
    snd_pcm_sw_params_set_silence_size(pl->slave, sw, silence_size);
    return snd_pcm_sw_params(pl->slave, sw);
}

int agc_close(snd_pcm_ioplug_t *io) {
    Plugin *pl = plugin_of(io);
    if (pl->slave) snd_pcm_close(pl->slave);
    delete pl;
    return 0;
}

void agc_dump(snd_pcm_ioplug_t *io, snd_output_t *out) {
    Plugin *pl = plugin_of(io);
    snd_output_printf(out, "Aurvox AGC, preset %s, mode %s\n", pl->settings.preset.c_str(),
                      aurvox::alsa::mode_name(pl->settings.mode));
    try {  // the names and values are made as strings: no exception into alsa-lib
        for (const Settings::Field &f : pl->settings.fields) {
            snd_output_printf(out, "  %s %s\n", aurvox::alsa::key_name(*f.spec).c_str(),
                              aurvox::frontend::format_value(*f.spec, f.value).c_str());
        }
    } catch (const std::bad_alloc &) {
        snd_output_printf(out, "  (out of memory)\n");
    }
    if (pl->stream.is_open()) {
        snd_output_printf(out, "  added delay %zu frames (included in snd_pcm_delay)\n", pl->stream.latency());
        snd_output_printf(out, "Its setup is:\n");
        snd_pcm_dump_setup(io->pcm, out);
    }
    snd_output_printf(out, "Slave: ");
    snd_pcm_dump(pl->slave, out);
}

const snd_pcm_ioplug_callback_t kCallbacks = [] {
    snd_pcm_ioplug_callback_t cb{};
    cb.start = agc_start;
    cb.stop = agc_stop;
    cb.pointer = agc_pointer;
    cb.transfer = agc_transfer;
    cb.close = agc_close;
    cb.hw_params = agc_hw_params;
    cb.hw_free = agc_hw_free;
    cb.sw_params = agc_sw_params;
    cb.prepare = agc_prepare;
    cb.drain = agc_drain;
    cb.pause = agc_pause;
    cb.resume = agc_resume;
    cb.poll_descriptors_count = agc_poll_count;
    cb.poll_descriptors = agc_poll_descriptors;
    cb.poll_revents = agc_poll_revents;
    cb.dump = agc_dump;
    cb.delay = agc_delay;
    return cb;
}();

// Constrains the application side to what the AGC runs and to the period
// and buffer sizes the slave can take at S16 mono, so that hw_params finds
// the same sizes on both sides.
int constrain(Plugin *pl) {
    static const unsigned int kAccess[] = {SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_ACCESS_RW_NONINTERLEAVED,
                                           SND_PCM_ACCESS_MMAP_INTERLEAVED, SND_PCM_ACCESS_MMAP_NONINTERLEAVED};
    static const unsigned int kFormats[] = {SND_PCM_FORMAT_S16};
    static const unsigned int kChannels[] = {1};
    static const unsigned int kRates[] = {8000, 16000};
    snd_pcm_ioplug_t *io = &pl->io;
    int err;
    if ((err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 4, kAccess)) < 0 ||
        (err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, kFormats)) < 0 ||
        (err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, kChannels)) < 0 ||
        (err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_RATE, 2, kRates)) < 0) {
        return err;
    }
    snd_pcm_hw_params_t *hw;
    snd_pcm_hw_params_alloca(&hw);
    if (snd_pcm_hw_params_any(pl->slave, hw) < 0) return 0;  // left to hw_params to report
    snd_pcm_hw_params_set_format(pl->slave, hw, SND_PCM_FORMAT_S16);
    snd_pcm_hw_params_set_channels(pl->slave, hw, 1);
    snd_pcm_uframes_t pmin = 0, pmax = 0, bmin = 0, bmax = 0;
    unsigned int nmin = 0, nmax = 0;
    int dir = 0;
    if (snd_pcm_hw_params_get_period_size_min(hw, &pmin, &dir) < 0 ||
        snd_pcm_hw_params_get_period_size_max(hw, &pmax, &dir) < 0 ||
        snd_pcm_hw_params_get_buffer_size_min(hw, &bmin) < 0 || snd_pcm_hw_params_get_buffer_size_max(hw, &bmax) < 0 ||
        snd_pcm_hw_params_get_periods_min(hw, &nmin, &dir) < 0 || snd_pcm_hw_params_get_periods_max(hw, &nmax, &dir) < 0) {
        return 0;
    }
    const auto bytes = [](snd_pcm_uframes_t frames) {
        return static_cast<unsigned int>(std::min<snd_pcm_uframes_t>(frames, UINT_MAX / 2) * 2);
    };
    if ((err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, bytes(std::max<snd_pcm_uframes_t>(pmin, 1)),
                                               bytes(pmax))) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, bytes(std::max<snd_pcm_uframes_t>(bmin, 1)),
                                               bytes(bmax))) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, std::max(nmin, 1u), nmax)) < 0) {
        return err;
    }
    return 0;
}

}  // namespace

// The module is built with hidden visibility: only alsa-lib's entry point
// and its version tag are exported.
#pragma GCC visibility push(default)
extern "C" {

SND_PCM_PLUGIN_DEFINE_FUNC(aurvox_agc) {
    // A slave that leads back here (directly or through other PCMs) would
    // open without end: the slave's open starts again from the root of the
    // configuration, so alsa-lib's own count of definition levels begins
    // anew at every level. The nesting is counted here instead, per thread
    // (an open runs on the thread that asked for it).
    static thread_local int depth = 0;
    if (depth >= aurvox::alsa::kMaxNesting) {
        SNDERR("aurvox_agc: Too many definition levels (looped?): the slave of %s leads back to it", name);
        return -EINVAL;
    }
    struct Nesting {
        Nesting() { ++depth; }
        ~Nesting() { --depth; }
    } nesting;
    // No exception may cross into alsa-lib: the configuration's strings and
    // lists are the only allocations that can throw.
    Plugin *pl = nullptr;
    snd_config_t *slave_conf = nullptr;
    snd_pcm_t *slave = nullptr;
    std::string slave_name;
    int err;
    try {
        Settings settings;
        err = aurvox::alsa::parse_config(conf, &settings, &slave_conf);
        if (err < 0) return err;
        err = aurvox::alsa::open_slave(root, slave_conf, stream, mode, &slave, &slave_name);
        if (err < 0) return err;
        pl = new Plugin;
        pl->settings = std::move(settings);
        pl->slave_name = std::move(slave_name);
    } catch (...) {  // only std::bad_alloc can come from the strings and lists
        delete pl;
        if (slave) snd_pcm_close(slave);
        return -ENOMEM;
    }
    pl->slave = slave;
    pl->io.version = SND_PCM_IOPLUG_VERSION;
    pl->io.name = "Aurvox AGC";
    pl->io.flags = SND_PCM_IOPLUG_FLAG_BOUNDARY_WA;
    pl->io.mmap_rw = 0;
    pl->io.callback = &kCallbacks;
    pl->io.private_data = pl;
    struct pollfd pfd{};
    if (snd_pcm_poll_descriptors(slave, &pfd, 1) == 1) {
        pl->io.poll_fd = pfd.fd;
        pl->io.poll_events = pfd.events;
    }
    err = snd_pcm_ioplug_create(&pl->io, name, stream, mode);
    if (err < 0) {
        snd_pcm_close(slave);
        delete pl;
        return err;
    }
    // From here on closing the PCM closes the slave and frees pl (agc_close).
    // alsa-lib tells the plugin of snd_pcm_nonblock() calls but not of a
    // PCM opened with SND_PCM_NONBLOCK.
    pl->io.nonblock = (mode & SND_PCM_NONBLOCK) != 0;
    if ((err = constrain(pl)) < 0) {
        snd_pcm_ioplug_delete(&pl->io);
        return err;
    }
    *pcmp = pl->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(aurvox_agc)

}  // extern "C"
#pragma GCC visibility pop
