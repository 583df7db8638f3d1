// The evaluation of parameter sets: deterministic tables, the figures it
// finds for the defaults, and the steady preset's four goals.
#include <gtest/gtest.h>

#include <cmath>

#include "evaluate.h"
#include "rooms.h"

namespace {

using namespace aurvox::evaluate;

const std::vector<Clip> &full_sources() {
    static const std::vector<Clip> clips = load_sources(CorpusSize::kFull);
    return clips;
}

const std::vector<Corpus> &full_corpora() {
    static const std::vector<Corpus> c = {build_corpus(full_sources(), 8000), build_corpus(full_sources(), 16000)};
    return c;
}

std::string all_tables(const Result &r) {
    return markdown(r, "t") + csv_levels(r) + csv_noise(r) + csv_steps(r) + csv_summary(r);
}

// The same tables from a fresh corpus and a fresh run, whether the streams
// run one at a time or in parallel.
TEST(Evaluate, TablesRegenerateIdentically) {
    const auto clips = load_sources(CorpusSize::kSmall);
    const std::vector<Corpus> a = {build_corpus(clips, 8000), build_corpus(clips, 16000)};
    const std::vector<Corpus> b = {build_corpus(load_sources(CorpusSize::kSmall), 8000),
                                   build_corpus(load_sources(CorpusSize::kSmall), 16000)};
    ASSERT_EQ(a[1].track, b[1].track);
    ASSERT_EQ(a[0].shaped, b[0].shaped);
    const ParamSet set{"profile2", {{"hpf", "300"}}};
    const std::string first = all_tables(evaluate(a, set, 1));
    EXPECT_EQ(first, all_tables(evaluate(b, set, 4)));
    EXPECT_EQ(first, all_tables(evaluate(a, set, 3)));
}

// What the evaluation finds for the defaults on the full corpus: quiet
// talkers level, the loud one louder, noise well down, recovery in under
// 2 s. Checks that the measurement itself works, so that the steady test
// below cannot pass on a broken one.
TEST(Evaluate, DefaultFigures) {
    const Result r = evaluate(full_corpora(), ParamSet{}, 4);
    ASSERT_EQ(r.rates.size(), 2u);
    struct Case {
        uint32_t rate;
        double out_minus40, out_minus10, spread, spread_low, hold_min, settle_down;
    };
    const Case cases[] = {
        {8000, -16.7, -14.2, 2.5, 0.8, 11.6, 1.4},
        {16000, -16.6, -14.3, 2.4, 0.7, 11.4, 1.4},
    };
    for (size_t i = 0; i < 2; ++i) {
        const Case &c = cases[i];
        const RateResult &rr = r.rates[i];
        EXPECT_EQ(rr.rate, c.rate);
        EXPECT_NEAR(rr.levels[1].out_dbfs, c.out_minus40, 0.1) << c.rate;
        EXPECT_NEAR(rr.levels[4].out_dbfs, c.out_minus10, 0.1) << c.rate;
        EXPECT_NEAR(rr.spread, c.spread, 0.1) << c.rate;
        EXPECT_NEAR(rr.spread_low, c.spread_low, 0.1) << c.rate;
        EXPECT_NEAR(rr.hold_min, c.hold_min, 0.2) << c.rate;
        EXPECT_NEAR(rr.steps[2].settle_s, c.settle_down, 0.2) << c.rate;
        EXPECT_GT(rr.levels[4].in_clipped, 0u) << "the -10 dBFS talker overloads the input";
    }
    EXPECT_FALSE(meets(r));
}

// The steady preset meets its four goals at both rates.
TEST(Evaluate, SteadyPresetMeetsItsGoals) {
    const Result r = evaluate(full_corpora(), ParamSet{"steady", {}}, 4);
    ASSERT_EQ(r.rates.size(), 2u);
    for (const RateResult &rr : r.rates) {
        EXPECT_LE(rr.spread, 2.0) << rr.rate;
        EXPECT_EQ(rr.clipped, 0u) << rr.rate;
        EXPECT_LE(rr.peak_dbfs, -1.0) << rr.rate;
        EXPECT_GE(rr.hold_min, 5.0) << rr.rate;
    }
    EXPECT_EQ(goals_verdict(r), "meets all four");
}

TEST(Evaluate, BadParameterSetsAreRefused) {
    struct Case {
        ParamSet set;
        const char *message_part;
    };
    const Case cases[] = {
        {{"loud", {}}, "unknown preset loud"},
        {{"default", {{"gain", "3"}}}, "unknown parameter gain"},
        {{"default", {{"max-gain", "31"}}}, "max-gain 31: out of range"},
        {{"default", {{"hpf", "200"}}}, "hpf 200: not one of the choices"},
    };
    for (const Case &c : cases) {
        try {
            make_params(c.set, 1);
            ADD_FAILURE() << "accepted: " << c.message_part;
        } catch (const std::runtime_error &e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
        }
    }
}

}  // namespace

namespace {

const std::vector<Room> &full_rooms() {
    static const std::vector<Room> r = [] {
        const auto talkers = synth_talkers();
        return std::vector<Room>{build_room(full_corpora()[0], talkers), build_room(full_corpora()[1], talkers)};
    }();
    return r;
}

// The noisy-room scenes are built the same way every time, and the tables
// do not depend on how many streams run at once.
TEST(Rooms, TablesRegenerateIdentically) {
    const auto clips = load_sources(CorpusSize::kSmall);
    const Corpus c = build_corpus(clips, 8000);
    const Room a = build_room(c, synth_talkers());
    const Room b = build_room(c, synth_talkers());
    ASSERT_EQ(a.babble, b.babble);
    ASSERT_EQ(a.music, b.music);
    ASSERT_EQ(a.transients.size(), 9u);
    const std::vector<Processor> procs = {{Agc::kAurvox, {"noisy", {}}, "noisy"}, {Agc::kSpeex, {}, "speex"}};
    const std::string first = rooms_markdown(measure_rooms({a}, procs, 1)) + rooms_csv(measure_rooms({a}, procs, 1));
    EXPECT_EQ(first, rooms_markdown(measure_rooms({b}, procs, 3)) + rooms_csv(measure_rooms({b}, procs, 2)));
}

// The measurements themselves, on an engine that changes nothing but the
// peaks (no adaptation, 0 dB, no weighting, no high-pass): the background
// keeps its ratio to the talker, nothing dips, the music's gain is flat and
// the near and far talkers stay 18 dB apart.
TEST(Rooms, FiguresOfAnAgcThatDoesNothing) {
    const ParamSet flat{"default", {{"gain-speed", "0"}, {"fixed-gain", "0"}, {"band-weighting", "off"}, {"hpf", "off"}}};
    const auto r = measure_rooms(full_rooms(), {{Agc::kAurvox, flat, "flat"}}, 4);
    for (const RoomResult &rr : r) {
        SCOPED_TRACE(rr.rate);
        const RoomFigures &f = rr.figures[0];
        EXPECT_NEAR(f.babble15, 0, 0.3);
        EXPECT_NEAR(f.babble5, 0, 0.3);
        EXPECT_NEAR(f.shaped5_talker, 0, 0.3);
        EXPECT_NEAR(f.rumble15, 0, 0.3);
        EXPECT_NEAR(f.long_pause, 0, 0.3);
        EXPECT_LT(f.dip_max, 0.5);
        EXPECT_TRUE(f.all_recovered);
        EXPECT_LT(f.music_std, 0.3);
        EXPECT_NEAR(f.near_far, 18, 0.5);
        EXPECT_NEAR(f.quiet_gap, 20, 0.5);
        EXPECT_NEAR(f.clean_hold, 0, 0.3);
        EXPECT_NEAR(f.silence_out, -70, 1.0);
        EXPECT_EQ(f.clipped, 0u);
    }
}

// What the scenes find, beside the peers from the same run: the defaults
// raise babble in the pauses, dip deep after a transient, leave a talker in
// loud steady noise low and let the gain follow the notes of music; the
// noisy preset keeps babble in the pauses at the talker's level, both hold
// white noise down through pauses of several seconds, keeps the talker
// across the transients (back within 1 dB at once after every one) and in
// speech-shaped noise 5 dB under it (within 3 dB of the talker alone),
// holds the gain on music steady to 1.5 dB, recovers from a 30 dB step
// within a second of speech and keeps every steady goal; WebRTC's AGC keeps
// babble down but leaves the far talker far.
TEST(Rooms, DefaultsNoisyPresetAndPeers) {
    const std::vector<Processor> procs = {{Agc::kAurvox, {}, "default"},
                                          {Agc::kAurvox, {"noisy", {}}, "noisy"},
                                          {Agc::kWebRtc, {}, "webrtc"},
                                          {Agc::kSpeex, {}, "speex"}};
    const auto r = measure_rooms(full_rooms(), procs, 4);
    for (const RoomResult &rr : r) {
        SCOPED_TRACE(rr.rate);
        const RoomFigures &def = rr.figures[0], &noisy = rr.figures[1], &webrtc = rr.figures[2];
        EXPECT_GT(def.babble15, 8);
        EXPECT_GT(def.dip_max, 25);
        EXPECT_LT(def.shaped5_talker, -5);
        EXPECT_GT(def.music_std, 3);
        EXPECT_LE(def.long_pause, -5) << "noise lifted in pauses of several seconds";
        EXPECT_LE(noisy.long_pause, -5) << "noise lifted in pauses of several seconds";
        EXPECT_LE(noisy.babble15, 1);
        EXPECT_LE(noisy.babble5, 2);
        EXPECT_LE(noisy.dip_max, 10);
        EXPECT_LE(std::fabs(noisy.shaped5_talker), 3);
        EXPECT_LE(noisy.music_std, 1.5);
        EXPECT_LE(noisy.recover_max, 1);
        EXPECT_TRUE(noisy.all_recovered);
        EXPECT_LE(noisy.step_recover_s, 1);
        EXPECT_LE(noisy.spread, 2);
        EXPECT_GE(noisy.clean_hold, 5);
        EXPECT_EQ(noisy.clipped, 0u);
        EXPECT_LE(std::fabs(noisy.quiet_gap), 2);
        EXPECT_LE(std::fabs(noisy.near_far), 2);
        EXPECT_LT(webrtc.babble15, 1);
        EXPECT_GT(webrtc.near_far, 10);
    }
}

// The rise hold keeps babble in the pauses down by the frame SNR, whatever
// its margin; a small margin only adds a cost: a talker who moves away stays
// low for longer.
TEST(Rooms, RiseHoldSmallMarginOnlyCostsTheFarTalker) {
    const std::vector<Processor> procs = {{Agc::kAurvox, {"steady", {}}, "steady"},
                                          {Agc::kAurvox, {"steady", {{"rise-hold", "10"}}}, "10"},
                                          {Agc::kAurvox, {"steady", {{"rise-hold", "30"}}}, "30"}};
    const auto r = measure_rooms({full_rooms()[1]}, procs, 3);
    const RoomFigures &off = r[0].figures[0], &small = r[0].figures[1], &wide = r[0].figures[2];
    EXPECT_GT(off.babble15, 8);
    EXPECT_LE(small.babble15, 1);
    EXPECT_LE(wide.babble15, 1);
    EXPECT_LE(std::fabs(wide.near_far), 2);
    EXPECT_GT(small.near_far, wide.near_far + 2) << "the cost: a talker who moves away stays low";
}

}  // namespace
