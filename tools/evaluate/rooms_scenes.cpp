// The noisy-room signals: espeak-ng talkers for babble, a low-frequency
// noise, nine transients for the pauses, and a little synthesised music.
// Everything is seeded or synthesised, so every run builds the same samples.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <stdexcept>

#include "rooms.h"

// Builds the signals that the noisy-room scenes are mixed from, in two stages. synth_talkers runs
// espeak-ng once per voice and returns the clips at the rate found in their WAV files. build_room
// then takes a corpus and those clips, brings everything to the corpus rate, and fills a Room with
// babble, rumble, music and transients beside the corpus's own talker and shaped noise. Random
// parts draw on fixed seeds, so nothing here depends on time or on the order of calls. Samples are
// doubles in 16-bit units, where 0 dBFS is 32767.
extern char **environ;

namespace aurvox::evaluate {

namespace {

constexpr double kPi = std::numbers::pi;

// All three fields are strings because speak passes them to espeak-ng unchanged as command-line
// arguments.
struct Voice {
    const char *voice;  // espeak-ng voice and variant
    const char *speed;  // words per minute
    const char *text;
};

// Everyday chatter in eight languages, a different voice each; the texts are
// long enough for about a minute of speech each.
constexpr Voice kVoices[] = {
    {"en-us+m3", "165",
     "Did you see the message from the office this morning? They moved the meeting to Thursday, so we have two more "
     "days for the report. I still need the numbers from the second quarter, and nobody has sent them yet. Maybe I "
     "should call the accounting team after lunch. By the way, the coffee machine on the third floor is broken again. "
     "Somebody said it will be fixed next week, but they said that last month too. Anyway, are you coming to the "
     "dinner on Friday? We booked a table for eight at the place near the station."},
    {"de+f2", "155",
     "Hast du schon gehört, dass der Zug heute wieder Verspätung hatte? Ich stand fast eine halbe Stunde am Bahnsteig "
     "und es war eiskalt. Morgen nehme ich lieber das Fahrrad, wenn es nicht regnet. Meine Schwester kommt am "
     "Wochenende zu Besuch, und wir wollen in die Berge fahren. Kennst du ein gutes Gasthaus in der Nähe des Sees? "
     "Letztes Jahr waren wir in einem kleinen Hotel, aber das Essen war leider nicht besonders gut."},
    {"fr-fr+m1", "170",
     "Tu sais, je pense qu'on devrait partir plus tôt demain matin, parce que la route sera encombrée. Ma mère "
     "voudrait que nous passions par le marché pour acheter des légumes et du fromage. Ensuite on pourrait déjeuner "
     "chez ton frère, s'il est libre. J'ai oublié de te dire que la voisine a enfin trouvé son chat, il était caché "
     "dans le garage depuis trois jours. Elle était tellement contente qu'elle nous a apporté un gâteau."},
    {"es+f4", "160",
     "Oye, ¿a qué hora empieza el partido esta noche? Creo que es a las nueve, pero no estoy seguro. Mi hermano "
     "quiere venir a verlo con nosotros y traer algo de comer. Yo puedo preparar una tortilla y comprar bebidas en la "
     "tienda de la esquina. El año pasado vimos la final en casa de Pablo y fue una noche increíble, aunque perdimos. "
     "Esta vez tengo un buen presentimiento, el equipo ha jugado muy bien las últimas semanas."},
    {"it+m5", "150",
     "Allora, cosa facciamo questo fine settimana? Potremmo andare al mare se il tempo rimane bello. Ho visto che "
     "sabato c'è il sole e fa abbastanza caldo. Luca ha detto che ci presta la macchina, ma dobbiamo riportarla "
     "domenica sera. Io porterei anche il pallone e qualcosa da leggere. Se invece piove, possiamo andare al cinema "
     "in centro, danno quel film di cui parlavano tutti."},
    {"nl+f1", "165",
     "Heb je gisteren nog naar het nieuws gekeken? Er was een groot verhaal over de nieuwe brug in de stad. Ze zijn "
     "er al drie jaar mee bezig en het is nog steeds niet klaar. Mijn buurman werkt daar en hij zegt dat het nog zeker "
     "een jaar duurt. Ondertussen moet iedereen omrijden, en dat kost elke ochtend een kwartier extra. Ik denk dat ik "
     "volgende maand maar met de trein ga."},
    {"pl+m2", "155",
     "Słuchaj, czy możesz mi pomóc w sobotę z przeprowadzką? Mam dużo pudeł i jedną ciężką szafę. Kolega obiecał, że "
     "przyjedzie samochodem, ale potrzebujemy jeszcze dwóch osób. Potem zapraszam wszystkich na pizzę. Nowe mieszkanie "
     "jest bliżej pracy i ma duży balkon, więc latem będziemy mogli tam siedzieć wieczorami. Tylko winda często nie "
     "działa, a to jest czwarte piętro."},
    {"sv+f5", "170",
     "Vet du om affären på hörnet har öppet på söndag? Jag behöver köpa mjölk och bröd till frukosten. Barnen vill ha "
     "pannkakor, så jag måste nog handla ägg också. I eftermiddag ska vi gå till parken om det inte blåser för mycket. "
     "Förra helgen var vi där och matade ankorna, och det tyckte de var jättekul. Sedan fikade vi på det lilla kaféet "
     "vid dammen."},
};

// Runs espeak-ng (no shell: the text is an argument of its own) into a
// temporary WAV file and reads it back.
Clip speak(const Voice &v) {
    char path[] = "/tmp/aurvox-evaluate-XXXXXX.wav";
    // The 4 is the length of ".wav", which mkstemps must leave alone while it replaces the six X's
    // in place. That rewriting is why path is a local array and not a pointer to a literal.
    const int fd = mkstemps(path, 4);
    if (fd < 0) throw std::runtime_error("cannot create a temporary file for espeak-ng");
    // Only the reserved name is needed: espeak-ng opens the path itself, and the file stays in
    // place so that the name remains taken.
    close(fd);
    const char *argv[] = {"espeak-ng", "-v", v.voice, "-s", v.speed, "-w", path, v.text, nullptr};
    pid_t pid = 0;
    // Starts as a value that does not read as a normal exit, so a waitpid that fails and leaves it
    // untouched ends in the error branch below.
    int status = -1;
    const int err = posix_spawnp(&pid, "espeak-ng", nullptr, nullptr, const_cast<char *const *>(argv), environ);
    if (err == 0) waitpid(pid, &status, 0);
    // posix_spawnp returns its error instead of setting errno, and a program that can't be
    // executed may also show up only as a child exiting with 127, so both the call and the exit
    // status are tested. WEXITSTATUS means something only after WIFEXITED holds, hence the order.
    if (err != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::remove(path);
        throw std::runtime_error(std::string("espeak-ng -v ") + v.voice +
                                 " failed (install espeak-ng: scripts/install-deps.sh)");
    }
    // The clip is named after the voice; its rate of 0 is a placeholder that read_sound fills in
    // through the pointer.
    Clip c{v.voice, 0, {}};
    try {
        c.x = read_sound(path, &c.rate, "espeak-ng");
    } catch (...) {
        // The temporary file is removed on every way out: after a failed run, here when reading
        // throws, and after a good read.
        std::remove(path);
        throw;
    }
    std::remove(path);
    return c;
}

double db_to_gain(double db) { return std::pow(10, db / 20); }

// Second-order low-pass (bilinear, Butterworth) run in place.
void lowpass(std::vector<double> &x, double fc, double rate) {
    // The tangent prewarps the cutoff so that the bilinear transform puts the -3 dB point exactly
    // at fc, which must lie below rate / 2. A q of 0.707 gives the Butterworth response, and the
    // gain at 0 Hz is 1.
    const double k = std::tan(kPi * fc / rate), q = std::numbers::sqrt2 / 2;
    const double n = 1 / (1 + k / q + k * k);
    const double b0 = k * k * n, b1 = 2 * b0, b2 = b0, a1 = 2 * (k * k - 1) * n, a2 = (1 - k / q + k * k) * n;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (double &v : x) {
        const double y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        // v is a reference into x, so the input has to be saved in x1 before the next line
        // overwrites it with the output. The older values move first for the same reason.
        x2 = x1, x1 = v, y2 = y1, y1 = y;
        v = y;
    }
}

// Scales the whole buffer by one factor so that its largest magnitude lands on peak_dbfs: -6 gives
// 0.501 * 32767, about 16422. An all-zero buffer stays zero instead of dividing by zero.
void scale_peak(std::vector<double> &x, double peak_dbfs) {
    double m = 0;
    for (double v : x) m = std::max(m, std::fabs(v));
    const double k = m > 0 ? db_to_gain(peak_dbfs) * 32767 / m : 0;
    for (double &v : x) v *= k;
}

// A key press: 4 ms of high-passed noise decaying with a 1 ms time constant.
void add_key(std::vector<double> &x, size_t at, double rate, uint64_t seed) {
    const size_t n = static_cast<size_t>(0.004 * rate);
    // One extra sample, because the loop takes the difference of neighbours, w[i + 1] - w[i]; that
    // difference is the high-pass.
    const std::vector<double> w = white_noise(n + 1, seed);
    for (size_t i = 0; i < n && at + i < x.size(); ++i) {
        // Adds to what is there, so presses can share a buffer, and the loop condition cuts off a
        // press that runs past its end. After 4 ms the envelope is down to e^-4, about 0.02, so
        // the stop is hardly audible.
        x[at + i] += (w[i + 1] - w[i]) * std::exp(-double(i) / (0.001 * rate));
    }
}

std::vector<Transient> make_transients(uint32_t rate) {
    const double r = rate;
    std::vector<Transient> out;
    const auto typing = [&](uint64_t seed) {
        Transient t{"typing", -6, std::vector<double>(static_cast<size_t>(0.6 * r))};
        // Seven presses 85 ms apart, the first at 20 ms and the last at 530 ms, so all fit in the
        // 0.6 s buffer. Each uses seed + k and sounds different; callers must keep their seeds at
        // least 7 apart to avoid repeating a press.
        for (int k = 0; k < 7; ++k) add_key(t.x, static_cast<size_t>((0.02 + 0.085 * k) * r), r, seed + k);
        // The train is scaled as one, so only the loudest press reaches the peak and the others
        // keep their natural differences.
        scale_peak(t.x, t.peak_dbfs);
        return t;
    };
    const auto slam = [&](double peak, uint64_t seed) {
        // A thump: decaying 55 and 110 Hz with a burst of low-passed noise.
        Transient t{"slam", peak, std::vector<double>(static_cast<size_t>(0.5 * r))};
        std::vector<double> w = white_noise(t.x.size(), seed);
        lowpass(w, 800, r);
        for (size_t i = 0; i < t.x.size(); ++i) {
            const double s = double(i) / r;
            // The tones fade with an 80 ms time constant and the noise with 20 ms, so the noise
            // marks the impact and the thump rings on. By the end of the 0.5 s the tones are at
            // about 0.002 of their start.
            t.x[i] = (std::sin(2 * kPi * 55 * s) + 0.6 * std::sin(2 * kPi * 110 * s)) * std::exp(-s / 0.08) +
                     3 * w[i] * std::exp(-s / 0.02);
        }
        scale_peak(t.x, peak);
        return t;
    };
    const auto click = [&](uint64_t seed) {
        // The press fills the first 4 ms; the rest of the 50 ms is silence.
        Transient t{"click", -3, std::vector<double>(static_cast<size_t>(0.05 * r))};
        add_key(t.x, 0, r, seed);
        scale_peak(t.x, t.peak_dbfs);
        return t;
    };
    const auto beep = [&] {
        // 1 kHz for 200 ms with 5 ms raised-cosine ramps.
        Transient t{"beep", -10, std::vector<double>(static_cast<size_t>(0.2 * r))};
        const double ramp = 0.005 * r;
        for (size_t i = 0; i < t.x.size(); ++i) {
            // e runs from 0 at either end to 1 once 5 ms inside, and the cosine turns it into a
            // smooth gain: halfway up the ramp, e = 0.5 gives 0.5. First and last samples are
            // therefore zero, and the beep adds no click of its own.
            const double e = std::min({1.0, double(i) / ramp, double(t.x.size() - 1 - i) / ramp});
            t.x[i] = std::sin(2 * kPi * 1000 * double(i) / r) * (0.5 - 0.5 * std::cos(kPi * std::max(0.0, e)));
        }
        scale_peak(t.x, t.peak_dbfs);
        return t;
    };
    // The order matters, as the scenes place them in this sequence. Repeats of a noisy kind get a
    // new seed, so they are fresh takes rather than copies; the two beeps are identical.
    out.push_back(typing(0x7e0001));
    out.push_back(slam(0, 0x7e0101));
    out.push_back(click(0x7e0201));
    out.push_back(beep());
    out.push_back(typing(0x7e0011));
    out.push_back(slam(-1, 0x7e0111));
    out.push_back(click(0x7e0211));
    out.push_back(beep());
    out.push_back(typing(0x7e0021));
    return out;
}

// Music: a melody of plucked notes with three harmonics, a bass line and
// a sustained chord, 120 beats a minute, from a fixed seed over a pentatonic
// scale.
std::vector<double> make_music(uint32_t rate) {
    const double r = rate;
    // beat is a step of 0.25 s, half a beat at 120 a minute. At 48 kHz it is 12000 samples, so the
    // piece has 80 steps.
    const size_t n = static_cast<size_t>(20 * r), beat = static_cast<size_t>(0.25 * r);
    std::vector<double> y(n, 0.0);
    constexpr int kScale[] = {0, 2, 4, 7, 9, 12, 14, 16};
    constexpr int kBass[] = {-24, -19, -15, -17};  // a I-IV-vi-V line in semitones from A4
    uint32_t s = 0x4d55u;
    const auto note = [&](size_t at, size_t len, double f, double amp, double decay) {
        for (size_t i = 0; i < len && at + i < n; ++i) {
            const double t = double(i) / r;
            // A 5 ms linear attack avoids a click at the onset, then the note decays
            // exponentially.
            const double env = std::min(1.0, t / 0.005) * std::exp(-t / decay);
            // Notes are summed, so they may overlap. The highest note is 16 semitones above A4,
            // about 1109 Hz, and its third harmonic of 3326 Hz still fits under the 4 kHz limit of
            // an 8 kHz rate.
            y[at + i] += amp * env *
                         (std::sin(2 * kPi * f * t) + 0.5 * std::sin(4 * kPi * f * t) + 0.25 * std::sin(6 * kPi * f * t));
        }
    };
    const auto hz = [](int semis) { return 440 * std::pow(2.0, semis / 12.0); };
    for (size_t b = 0; b * beat < n; ++b) {
        // A linear congruential generator that relies on unsigned wrap-around, so the melody is
        // the same on every platform. The draws below use its upper bits, since the low bits of
        // such a generator repeat quickly.
        s = s * 1103515245u + 12345u;
        // About one step in five is a rest. A note lasts two steps and so rings into the next one.
        if ((s >> 16) % 5 != 0) note(b * beat, beat * 2, hz(kScale[(s >> 20) % 8]), 1.0, 0.25);
        // The root changes every 8 steps, or 2 s, so the four-note line repeats every 8 s.
        if (b % 2 == 0) note(b * beat, beat * 2, hz(kBass[(b / 8) % 4]), 0.8, 0.4);
        if (b % 8 == 0) {
            // A major triad two octaves above the bass root, held until the next change of root.
            for (int k : {0, 4, 7}) note(b * beat, beat * 8, hz(kBass[(b / 8) % 4] + 24 + k), 0.25, 1.5);
        }
    }
    // Levels so far are arbitrary; this brings the active level to that of the talker track.
    const double k = db_to_gain(kTrackDbfs - active_dbfs(y, rate));
    for (double &v : y) v *= k;
    return y;
}

// Returns n samples of x from offset on, wrapping at its end: 5 samples with offset 3 are read as
// 3, 4, 0, 1, 2, 3 and so on. x must not be empty when n is above 0.
std::vector<double> looped(const std::vector<double> &x, size_t n, size_t offset) {
    std::vector<double> y(n);
    for (size_t i = 0; i < n; ++i) y[i] = x[(i + offset) % x.size()];
    return y;
}

}  // namespace

std::vector<Clip> synth_talkers() {
    std::vector<Clip> clips;
    // Clips keep the order of kVoices, which sets each talker's starting point in the babble. One
    // failing voice throws and no clips are returned.
    for (const Voice &v : kVoices) clips.push_back(speak(v));
    return clips;
}

Room build_room(const Corpus &c, const std::vector<Clip> &talkers) {
    Room room;
    room.rate = c.rate;
    room.frame = c.frame;
    room.talker = c.track;
    const size_t n = c.track.size();
    // Babble: every talker at the same active level, each started at a
    // different point of its text, looped; the sum to unit RMS.
    room.babble.assign(n, 0.0);
    for (size_t t = 0; t < talkers.size(); ++t) {
        std::vector<double> y = resample(talkers[t].x, talkers[t].rate, c.rate);
        // Measured on the resampled clip before looping, so a talker's gain does not depend on the
        // track length.
        const double k = db_to_gain(kTrackDbfs - active_dbfs(y, c.rate));
        // Starting points are spread evenly over each clip's own length: with eight talkers,
        // number 4 starts halfway through. Multiplying before dividing keeps the integer division
        // accurate.
        const std::vector<double> z = looped(y, n, t * y.size() / talkers.size());
        for (size_t i = 0; i < n; ++i) room.babble[i] += k * z[i];
    }
    to_unit_rms(room.babble);
    room.shaped = c.shaped;
    // The rate is part of the seed, so rooms at different rates get different noise, while the
    // same rate gives the same noise again.
    room.rumble = white_noise(n, 0x5eed0003u + c.rate);
    lowpass(room.rumble, 200, c.rate);
    // Must follow the low-pass, which removes most of the white noise's power; normalising first
    // would leave the rumble far below unit RMS.
    to_unit_rms(room.rumble);
    room.music = make_music(c.rate);
    room.transients = make_transients(c.rate);
    return room;
}

}  // namespace aurvox::evaluate
