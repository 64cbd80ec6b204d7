/*
 * Exercises a drum synthesizer from parameter lookup to finished samples. Most tests build a
 * machine through with and make, strike rows with hit, advance it a frame at a time with run or
 * step, and then read the voice's own fields, so envelopes, burst counts and fades are checked
 * directly rather than guessed from the audio. Everything after setup depends on that order,
 * because the state lives in the machine and moves only when it is hit, choked or rendered. The
 * drum_machine value passed to make is one above the kind that indexes the template tables, so 5.0
 * selects kind 4.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "rhombel_core/decay.hpp"
#include "rhombel_core/params/params.hpp"
#include "rhombel_core/stream/machine/chain.hpp"
#include "rhombel_core/stream/machine/machine.hpp"

namespace {

using namespace rhombel_core::stream::machine;
using rhombel_core::params::Params;

// Starts from default parameters and overrides only the named ones, so a test states just what it
// depends on. A name or value that set refuses fails the test and is reported by name.
Params with(std::initializer_list<std::pair<const char*, double>> values) {
    Params p;
    for (auto [name, value] : values) {
        const auto ok = p.set(name, value);
        EXPECT_TRUE(ok.has_value()) << name;
    }
    return p;
}

// The fixed default seed makes the noise repeatable between tests. The drum_machine argument is
// the parameter value, not the kind index: 1.0 gives kind 0.
Machine make(double drum_machine, double rate = 48000.0, std::uint64_t seed = 1, double range_db = 24.0) {
    auto m = Machine::setup(with({{"drum_machine", drum_machine}}), rate, seed, range_db);
    EXPECT_TRUE(m.has_value());
    return std::move(*m);
}

// Renders `frames` samples one at a time, calling `each` after every sample.
template <class F>
void step(Machine& m, std::size_t frames, F each) {
    // One frame per render call lets the callback see the voice state after exactly that frame.
    // The two accumulators must start at zero each time because render adds to what it is given.
    for (std::size_t i = 0; i < frames; ++i) {
        double l = 0.0, r = 0.0;
        m.render(&l, &r, 1);
        each(l, r);
    }
}

// Advances the machine's state and discards the audio, for tests that read voice fields
// afterwards.
void run(Machine& m, std::size_t frames) {
    step(m, frames, [](double, double) {});
}

TEST(MachineSetup, DrumMachineValueChoosesTheKind) {
    struct Case {
        double value;
        std::optional<int> kind;
    };
    for (const Case& c : {Case{0.0, {}}, Case{0.4, {}}, Case{0.5, 0}, Case{1.0, 0}, Case{1.49, 0}, Case{2.5, 2},
                          Case{3.0, 2}, Case{4.49, 3}, Case{4.5, 4}, Case{5.0, 4}}) {
        const auto m = Machine::setup(with({{"drum_machine", c.value}}), 48000.0, 1, 24.0);
        ASSERT_EQ(m.has_value(), c.kind.has_value()) << c.value;
        if (m) {
            EXPECT_EQ(m->kind, *c.kind) << c.value;
            EXPECT_EQ(m->voices.size(), ROWS);
            EXPECT_EQ(m->active_voices(), 0u);
            EXPECT_EQ(m->rate, 48000.0);
            EXPECT_EQ(m->range_db, 24.0);
            // The seed is mixed with a constant before it reaches the generator, and setup itself
            // must draw no random numbers, or the state would already have moved on from this
            // value.
            EXPECT_EQ(m->random.state(), 1u ^ 0x9E3779B9122B1F7Dull);
        }
    }
}

// The oscillators take several steps per output frame at low rates: 22050 x 4 and 44100 x 2 both
// give 88200 Hz, 48000 x 2 gives 96000 Hz, and 96000 Hz needs a single step. The increment is
// divided by that internal rate, so the pitch stays the same at any output rate.
TEST(MachineSetup, OscillatorsRunAtTheInternalRate) {
    struct Case {
        double rate;
        std::size_t steps;
    };
    for (const Case& c : {Case{44100.0, 2}, Case{48000.0, 2}, Case{96000.0, 1}, Case{22050.0, 4}}) {
        const Machine m = make(1.0, c.rate);
        const Voice& hat = m.voices[4];
        EXPECT_EQ(hat.steps, c.steps) << c.rate;
        ASSERT_EQ(hat.oscillators.size(), 6u);
        EXPECT_DOUBLE_EQ(hat.oscillators[0].increment, 205.3 / (c.rate * static_cast<double>(c.steps)));
        EXPECT_DOUBLE_EQ(hat.oscillators[0].phase, 0.0);
        // Starting phases are spread by multiples of 0.618034, keeping the fraction: the third
        // oscillator has 2 x 0.618034 = 1.236068, which wraps to 0.236068. Without the spread all
        // six squares would start with their edges aligned.
        EXPECT_NEAR(hat.oscillators[1].phase, 0.618034, 1e-15);
        EXPECT_NEAR(hat.oscillators[2].phase, 0.236068, 1e-12);
    }
}

// Both cases use the same row, so the drive in the kind's template is what decides. These two
// values fix the behaviour on either side of the threshold, not the threshold itself.
TEST(MachineSetup, OnlyOverdrivenKicksAreOversampled) {
    EXPECT_FALSE(make(1.0).voices[0].oversampled);  // drive 0.6
    EXPECT_TRUE(make(3.0).voices[0].oversampled);   // drive 9
    EXPECT_EQ(make(3.0).voices[0].drive, 9.0);
}

TEST(MachineSetup, KnobsTuneStretchAndLevelTheirGroups) {
    // Group knobs and the general drum knobs are set together so that their combination is tested:
    // the kick receives 12 + 5 semitones, the snare only the 5 of drum_tuning.
    const Params p = with({{"drum_machine", 1.0},
                           {"kick_tuning", 12.0},
                           {"drum_tuning", 5.0},
                           {"kick_ring", 2.0},
                           {"kick_muffle", 1.0},
                           {"kick_level", -6.0},
                           {"drum_glide", 2.0},
                           {"snare_wires", 0.5},
                           {"kick_beater", 1.0}});
    const Machine m = *Machine::setup(p, 48000.0, 1, 24.0);
    const Machine plain = make(1.0);
    const Mode& kick = m.voices[0].modes[0];
    EXPECT_DOUBLE_EQ(kick.freq_hz, 52.0 * 2.0);          // 17 semitones, clamped to an octave
    EXPECT_DOUBLE_EQ(kick.glide_depth, 0.35 * 2.0);      // the kick's glide follows drum_glide
    EXPECT_DOUBLE_EQ(kick.decay_time, 1.1 * 2.0 / 2.0);  // ring 2 over muffle 1 + 1
    // Comparing with an untouched machine cancels the template level and its offset, leaving only
    // the knob's factor, about 0.501 for -6 dB.
    EXPECT_NEAR(m.voices[0].level / plain.voices[0].level, std::pow(10.0, -6.0 / 20.0), 1e-12);
    EXPECT_DOUBLE_EQ(m.voices[0].click_amount, 0.15 * 1.7);
    EXPECT_DOUBLE_EQ(plain.voices[0].click_amount, 0.15 * 0.3);
    const Voice& snare = m.voices[1];
    EXPECT_DOUBLE_EQ(snare.modes[0].freq_hz, 185.0 * std::pow(2.0, 5.0 / 12.0));
    EXPECT_DOUBLE_EQ(snare.modes[0].glide_depth, 0.05);  // the snare's does not
    EXPECT_DOUBLE_EQ(snare.noise_amount, 0.6 * 0.5);     // wires
    EXPECT_DOUBLE_EQ(m.voices[3].noise_amount, 1.0);     // the clap has no wires flag
}

TEST(MachineSetup, PanIsConstantPower) {
    const Machine m = make(1.0);
    for (const Voice& v : m.voices) {
        // The squares of the two gains sum to one for every row, so moving a voice across the
        // stereo field does not change its power. A centred voice gets the square root of 0.5 on
        // each side.
        EXPECT_NEAR(v.pan_left * v.pan_left + v.pan_right * v.pan_right, 1.0, 1e-12);
    }
    EXPECT_NEAR(m.voices[0].pan_left, std::sqrt(0.5), 1e-15);
    EXPECT_GT(m.voices[17].pan_right, m.voices[17].pan_left);  // pan 0.7
}

// Spot checks of the voice tables against the design.
TEST(MachineTemplates, RowsMatchTheDesign) {
    // The tables are indexed by kind first and row second, both from zero.
    const VoiceTemplate& clap0 = TEMPLATES[0][3];
    ASSERT_EQ(clap0.noise.burst_count, 4u);
    EXPECT_EQ(clap0.noise.bursts[1], 0.0105);
    EXPECT_EQ(clap0.noise.bursts[3], 0.0315);
    EXPECT_EQ(clap0.noise.tail_level, 0.5);
    EXPECT_EQ(clap0.noise.tail_decay, 0.32);
    EXPECT_EQ(clap0.noise.chain.stages[0].type, FilterType::BandPass);
    EXPECT_EQ(clap0.noise.chain.stages[0].corner_hz, 1000.0);
    EXPECT_EQ(clap0.noise.chain.stages[0].q, 1.2);
    EXPECT_TRUE(std::isinf(clap0.noise.hold));

    const VoiceTemplate& hat1 = TEMPLATES[1][4];
    EXPECT_EQ(hat1.choke, 6);
    EXPECT_EQ(hat1.oscillators[5], 845.0);
    EXPECT_EQ(hat1.metal[0].chain.stages[1].corner_hz, 10500.0);
    EXPECT_EQ(hat1.metal[0].chain.stages[1].q, 0.9);

    const VoiceTemplate& kick2 = TEMPLATES[2][0];
    EXPECT_EQ(kick2.modes[0].freq_hz, 50.0);
    EXPECT_EQ(kick2.modes[0].glide_depth, 5.0);
    EXPECT_EQ(kick2.click_amount, 0.9);
    EXPECT_EQ(kick2.tone_hz, 7000.0);

    const VoiceTemplate& pedal3 = TEMPLATES[3][5];
    EXPECT_EQ(pedal3.level_db, -4.0);
    EXPECT_EQ(pedal3.metal[0].decay, 0.03);
    EXPECT_EQ(pedal3.metal[0].chain.count, 3u);
    EXPECT_FALSE(pedal3.noise.present);

    const VoiceTemplate& snare4 = TEMPLATES[4][1];
    EXPECT_TRUE(snare4.stereo_noise);
    EXPECT_EQ(snare4.noise.hold, 0.24);
    EXPECT_EQ(snare4.noise.release, 0.035);
    EXPECT_EQ(snare4.noise.tail_decay, 3.0);
    EXPECT_EQ(snare4.noise.bursts[2], 0.009);

    const VoiceTemplate& bell0 = TEMPLATES[0][16];
    EXPECT_EQ(bell0.metal_count, 1u);
    EXPECT_EQ(bell0.metal[0].split, 0.5);
    EXPECT_EQ(bell0.metal[0].second_decay, 0.9);
    EXPECT_EQ(bell0.level_db, -2.0);

    // Rows the design takes over from another kind.
    EXPECT_EQ(TEMPLATES[2][1].modes[1].freq_hz, 345.0);    // kind 1's snare
    EXPECT_EQ(TEMPLATES[4][3].noise.tail_level, 0.55);     // kind 1's clap
    EXPECT_EQ(TEMPLATES[1][11].modes[0].freq_hz, 2500.0);  // kind 0's claves
    EXPECT_EQ(TEMPLATES[3][15].metal[0].amount, 0.8);      // kind 0's ride

    EXPECT_EQ(LEVEL_OFFSETS[0][6], 8.3);
    EXPECT_EQ(LEVEL_OFFSETS[2][0], -29.5);
    EXPECT_EQ(LEVEL_OFFSETS[3][13], 1.7);
    EXPECT_EQ(LEVEL_OFFSETS[4][9], -21.4);
}

TEST(MachineTemplates, RowsAreWellFormed) {
    for (std::size_t k = 0; k < KINDS; ++k) {
        for (std::size_t r = 0; r < ROWS; ++r) {
            const VoiceTemplate& t = TEMPLATES[k][r];
            // NONE is the upper bound of the group values, so a group added after it would fail
            // here.
            EXPECT_LE(t.group, NONE);
            EXPECT_LE(t.mode_count, MAX_MODES);
            EXPECT_LE(t.metal_count, MAX_METAL);
            // Only the closed and pedal hi-hat rows, 4 and 5, may choke another voice, and their
            // only target is the open hi-hat in row 6. A value of -1 means the row chokes nothing.
            EXPECT_TRUE(t.choke == -1 || ((r == 4 || r == 5) && t.choke == 6)) << k << " " << r;
            // A noise part needs at least one burst and one filter stage, and its first burst must
            // start with the hit itself, at time zero.
            if (t.noise.present) {
                EXPECT_GE(t.noise.burst_count, 1u);
                EXPECT_GE(t.noise.chain.count, 1u);
                EXPECT_EQ(t.noise.bursts[0], 0.0);
            }
            if (t.metal_count > 0) {
                // Metal parts are fed by the square oscillators, so a row that has them needs at
                // least the first frequency filled in.
                EXPECT_GT(t.oscillators[0], 0.0);
            }
        }
    }
    // Kind 4 leaves most rows to the acoustic kit.
    for (std::size_t r : {0, 2, 4, 5, 6, 13, 14, 15, 16, 17, 18}) {
        const VoiceTemplate& t = TEMPLATES[4][r];
        EXPECT_EQ(t.mode_count + t.metal_count, 0u);
        EXPECT_FALSE(t.noise.present);
    }
}

TEST(MachineChain, CookbookSections) {
    const double rate = 48000.0;
    // The section is passed by value, so every measurement starts from the cleared filter in the
    // list and none disturbs the next.
    const auto db_at = [rate](Biquad s, double hz) {
        // Steady-state gain of a sine, measured.
        double peak = 0.0;
        const int n = 48000;
        for (int i = 0; i < n; ++i) {
            const double y = s.step(std::sin(2.0 * std::numbers::pi * hz * i / rate));
            // The first half second is left out so that the filter's start-up transient cannot
            // count as its steady gain.
            if (i > n / 2) peak = std::max(peak, std::abs(y));
        }
        return 20.0 * std::log10(peak);
    };
    const Stage stages[] = {{1000.0, 0.707, FilterType::LowPass},
                            {1000.0, 0.707, FilterType::HighPass},
                            {1000.0, 2.0, FilterType::BandPass}};
    const auto c = chain(stages, rate);
    ASSERT_EQ(c.size(), 3u);
    // At the corner a second-order low or high pass has a gain equal to its Q, and 20 log10(0.707)
    // is -3.01 dB.
    EXPECT_NEAR(db_at(c[0], 1000.0), -3.01, 0.02);
    EXPECT_NEAR(db_at(c[0], 50.0), 0.0, 0.01);
    EXPECT_NEAR(db_at(c[1], 1000.0), -3.01, 0.02);
    EXPECT_NEAR(db_at(c[1], 15000.0), 0.0, 0.05);
    EXPECT_NEAR(db_at(c[2], 1000.0), 0.0, 0.01);  // 0 dB at the centre
    EXPECT_LT(db_at(c[2], 250.0), -10.0);
    for (const Biquad& s : c)
        EXPECT_EQ((std::array<double, 4>{s.x1, s.x2, s.y1, s.y2}), (std::array<double, 4>{0, 0, 0, 0}));
    // Corners above 0.45 x rate are capped.
    const Stage high[] = {{30000.0, 0.707, FilterType::LowPass}};
    const Stage capped[] = {{0.45 * rate, 0.707, FilterType::LowPass}};
    // At 48 kHz the cap is 21600 Hz, so a 30 kHz corner must give the same coefficient as one
    // written at 21600. Uncapped, the corner would lie above half the rate, where the filter
    // design no longer holds.
    EXPECT_EQ(chain(high, rate)[0].b0, chain(capped, rate)[0].b0);
}

// Velocity 127 gives the voice's full level and velocity 1 lies range_db below it, here 30 dB or a
// factor of about 0.0316. Velocity 0 is ignored and leaves the previous hit level standing, and
// values over 127 count as 127.
TEST(MachineHit, VelocitySetsTheLevel) {
    Machine m = make(1.0, 48000.0, 1, 30.0);
    m.hit(0, 127);
    EXPECT_DOUBLE_EQ(m.voices[0].hit_level, m.voices[0].level);
    m.hit(0, 1);
    const double soft = m.voices[0].hit_level;
    EXPECT_NEAR(soft / m.voices[0].level, std::pow(10.0, -30.0 / 20.0), 1e-12);
    m.hit(0, 0);
    EXPECT_EQ(m.voices[0].hit_level, soft);
    m.hit(0, 200);
    EXPECT_DOUBLE_EQ(m.voices[0].hit_level, m.voices[0].level);
}

TEST(MachineHit, RestartsEnvelopesAndKeepsPhases) {
    Machine m = make(1.0);
    m.hit(1, 100);
    run(m, 100);
    // Copied before the second hit, since that hit acts on the same voice. Keeping the phase lets
    // a repeated stroke carry on from where the wave is instead of jumping back to its start.
    const double phase = m.voices[1].modes[0].phase;
    m.hit(1, 100);
    const Voice& v = m.voices[1];
    EXPECT_EQ(v.age, 0u);
    EXPECT_EQ(v.modes[0].phase, phase);
    EXPECT_EQ(v.modes[0].current_amplitude, 0.8);
    EXPECT_EQ(v.modes[0].current_glide, 0.05);
    // The hit only queues the burst: it stays pending, with its level at zero, until the next
    // rendered frame starts it.
    EXPECT_EQ(v.pending(), 1u);
    EXPECT_EQ(v.burst, 0.0);
    EXPECT_EQ(v.click_level, 0.1);
}

TEST(MachineHit, FirstHitWarmsTheMetalBank) {
    Machine m = make(1.0);
    // A copy rather than a reference, so it still holds the state from before the hit.
    const Voice before = m.voices[6];
    m.hit(6, 100);
    const Voice& v = m.voices[6];
    // 20 ms of internal steps have moved the oscillators and filled the filters.
    EXPECT_NE(v.oscillators[0].phase, before.oscillators[0].phase);
    EXPECT_NE(v.metal[0].chain[0].y1, 0.0);
    EXPECT_NE(v.square_low_pass[1].y1, 0.0);
    const double phase = v.oscillators[0].phase;
    // Only the envelopes restart on this hit. Running the warm-up again would move the oscillators
    // and disturb filters that are already ringing.
    m.hit(6, 100);  // already sounding: no warm-up
    EXPECT_EQ(m.voices[6].oscillators[0].phase, phase);
    EXPECT_EQ(m.voices[6].metal[0].fast, 1.0);
    EXPECT_EQ(m.voices[6].metal[0].slow, 0.0);
}

// The clap's bursts, for each kind: the ages at which a burst starts.
TEST(MachineClap, BurstsThenTail) {
    struct Case {
        double drum_machine;
        std::vector<std::uint64_t> ages;
        double tail;
    };
    const double rate = 48000.0;
    // Burst times are cut to whole frames: 0.009 s x 48000 is 431.99999999999994 in
    // binary arithmetic, so that burst starts at frame 431.
    for (const Case& c : {Case{1.0, {0, 504, 1008, 1512}, 0.5}, Case{2.0, {0, 431, 863, 1296}, 0.55},
                          Case{3.0, {0, 431, 863, 1296}, 0.6}, Case{4.0, {0, 504, 1008, 1512}, 0.5},
                          Case{5.0, {0, 431, 863, 1296}, 0.55}}) {
        Machine m = make(c.drum_machine, rate);
        m.hit(3, 127);
        std::vector<std::uint64_t> starts;
        std::size_t pending = m.voices[3].pending();
        double tail_at_last = -1.0;
        // Each pass renders the frame numbered age and then looks for a drop in the pending count,
        // so the recorded number is the frame in which the burst started. For kind 0, 0.0105 s x
        // 48000 gives frame 504.
        for (std::uint64_t age = 0; age < 3000; ++age) {
            run(m, 1);
            const Voice& v = m.voices[3];
            if (v.pending() < pending) {
                starts.push_back(age);
                pending = v.pending();
                // The tail is read in the very frame that starts the last burst. The initial -1
                // would fail the later check if that frame never came.
                if (pending == 0) tail_at_last = v.tail;
            }
        }
        EXPECT_EQ(starts, c.ages) << c.drum_machine;
        // The tail starts with the last burst and has already taken one decay step.
        EXPECT_NEAR(tail_at_last, c.tail, c.tail * 0.01) << c.drum_machine;
        for (std::size_t i = 1; i < starts.size(); ++i) {
            const double gap_ms = static_cast<double>(starts[i] - starts[i - 1]) / rate * 1000.0;
            // The shortest gap is 431 frames, or 8.98 ms, and the longest is 504 frames, which is
            // 10.5 ms.
            EXPECT_GE(gap_ms, 8.95);  // 9 ms, less the frame lost to the cut
            EXPECT_LE(gap_ms, 10.5);
        }
    }
}

TEST(MachineClap, SecondClapRestartsTheBursts) {
    Machine m = make(1.0);
    m.hit(3, 127);
    run(m, 720);  // 15 ms: two bursts have started
    // Bursts are due at frames 0, 504, 1008 and 1512, so after 720 frames two have started and two
    // are waiting. The second hit must queue all four again, and the ages below are counted from
    // it.
    EXPECT_EQ(m.voices[3].pending(), 2u);
    m.hit(3, 127);
    EXPECT_EQ(m.voices[3].pending(), 4u);
    EXPECT_EQ(m.voices[3].tail, 0.0);
    std::vector<std::uint64_t> starts;
    std::size_t pending = 4;
    for (std::uint64_t age = 0; age < 2000; ++age) {
        run(m, 1);
        if (m.voices[3].pending() < pending) {
            starts.push_back(age);
            pending = m.voices[3].pending();
        }
    }
    EXPECT_EQ(starts, (std::vector<std::uint64_t>{0, 504, 1008, 1512}));
}

TEST(MachineSnare, GatedTailHoldsThenCuts) {
    const double rate = 48000.0;
    Machine m = make(5.0, rate);
    m.hit(1, 127);
    // A reference into the machine, so it shows the current state after every run below.
    const Voice& v = m.voices[1];
    const std::uint64_t hold = 11520;  // 0.24 s
    EXPECT_EQ(v.hold_frames, hold);
    run(m, hold - 1);
    // Held: the 3 s tail has fallen only by its slow decay since the last burst (15 ms).
    const double held = v.tail;
    // 6.907755 is the natural logarithm of 1000, so the tail falls 60 dB over its 3 s decay time.
    // The last burst starts at frame 720, which leaves 10799 decay steps by now and a tail of
    // about 0.596.
    const double expected = std::exp(-6.907755 / (3.0 * rate) * static_cast<double>(hold - 1 - 720));
    EXPECT_NEAR(held, expected, 1e-9);
    EXPECT_GT(held, 0.5);
    // This is the last held frame. The release runs from the next one, and its 1680 frames bring
    // the tail to a thousandth of the held value.
    run(m, 1);
    // Released: 60 dB within 35 ms.
    run(m, static_cast<std::size_t>(0.035 * rate));
    EXPECT_NEAR(v.tail / held, 1e-3, 1e-4);
    // Its two noise channels are independent.
    Machine n = make(5.0, rate);
    n.hit(1, 127);
    double same = 0.0, diff = 0.0;
    step(n, 4800, [&](double l, double r) {
        same += l * l;
        diff += (l - r) * (l - r);
    });
    // The same noise on both sides at equal gain would cancel in the difference, while independent
    // noises of equal power give a difference with about twice the power of one side. Half lies
    // clearly between the two.
    EXPECT_GT(diff, 0.5 * same);
}

TEST(MachineSnare, OtherKindsHaveNoGate) {
    for (double kind : {1.0, 2.0, 3.0, 4.0}) {
        const Machine m = make(kind);
        // Voices without a gate carry the largest frame count, so their age never reaches the
        // hold's end and no special case is needed.
        EXPECT_EQ(m.voices[1].hold_frames, std::numeric_limits<std::uint64_t>::max()) << kind;
        EXPECT_FALSE(m.voices[1].stereo_noise);
    }
}

// A closed (and, on kinds 0 to 3, a pedal) hi-hat cuts a ringing open hi-hat by 60 dB in 5 ms.
TEST(MachineChoke, HiHatsCutTheOpenHiHat) {
    const double rate = 48000.0;
    for (double kind : {1.0, 2.0, 3.0, 4.0}) {
        for (std::size_t cutter : {4, 5}) {
            Machine m = make(kind, rate);
            m.hit(6, 127);
            run(m, 480);
            m.hit(cutter, 127);
            // The hit only arms the cut. The fade is still whole here and shrinks as frames are
            // rendered.
            EXPECT_EQ(m.voices[6].fade, 1.0);
            run(m, 240);  // 5 ms
            EXPECT_NEAR(m.voices[6].fade, 1e-3, 1e-5) << kind << " " << cutter;
            // At 60 dB per 240 frames, these 200 more bring the fade to about 110 dB down, which
            // is low enough for the voice to be dropped.
            run(m, 200);
            EXPECT_FALSE(m.voices[6].active) << kind << " " << cutter;
            EXPECT_TRUE(m.voices[cutter].active);
        }
    }
    // A hi-hat struck while the open one is silent cuts nothing; re-striking lifts the cut.
    Machine m = make(1.0, rate);
    m.hit(4, 127);
    // fade_keep is the factor applied to the fade per frame: 1.0 leaves the voice alone, anything
    // lower is a cut in progress.
    EXPECT_EQ(m.voices[6].fade_keep, 1.0);
    m.hit(6, 127);
    m.hit(4, 127);
    EXPECT_LT(m.voices[6].fade_keep, 1.0);
    m.hit(6, 127);
    EXPECT_EQ(m.voices[6].fade_keep, 1.0);
}

TEST(MachineChoke, CymbalChokesAndAllOff) {
    const double rate = 48000.0;
    Machine m = make(1.0, rate);
    for (std::size_t row : {0, 1, 6, 13, 15}) m.hit(row, 127);
    m.choke(13, CHOKE_SECONDS);
    m.choke(14, CHOKE_SECONDS);  // not sounding: untouched
    EXPECT_EQ(m.voices[14].fade_keep, 1.0);
    EXPECT_FALSE(m.voices[14].active);
    // These 4800 frames are 100 ms, the time in which a cymbal choke falls 60 dB. Row 15 was
    // struck as well but not choked, so its fade must stay at 1.
    run(m, 4800);
    EXPECT_NEAR(m.voices[13].fade, 1e-3, 1e-5);
    EXPECT_EQ(m.voices[15].fade, 1.0);

    Machine all = make(1.0, rate);
    for (std::size_t row : {0, 1, 6, 13, 15}) all.hit(row, 127);
    all.choke_all(ALL_OFF_SECONDS);
    run(all, 480);  // 10 ms
    for (std::size_t row : {0, 1, 6, 13, 15}) EXPECT_NEAR(all.voices[row].fade, 1e-3, 1e-5) << row;
    // The second 10 ms brings the fade to about 120 dB down, and every voice must then have gone
    // inactive.
    run(all, 480);
    EXPECT_EQ(all.active_voices(), 0u);
}

TEST(MachineVoice, FallsInactiveNoSoonerThan65Samples) {
    // Kind 4's bass-drum row is silent: nothing holds it but its age.
    Machine m = make(5.0);
    // The voice stays active through its 64th frame however quiet it is, and the 65th is the first
    // that may end it. This minimum keeps a voice from being dropped before its sound has had time
    // to build up.
    m.hit(0, 1);
    run(m, 64);
    EXPECT_TRUE(m.voices[0].active);
    run(m, 1);
    EXPECT_FALSE(m.voices[0].active);
    EXPECT_EQ(m.active_voices(), 0u);
}

TEST(MachineVoice, RingsOutAndClearsItsFilters) {
    Machine m = make(1.0);
    m.hit(1, 127);
    std::size_t n = 0;
    // The limit of four seconds stops the loop if the voice never ends, and the check below then
    // fails instead of hanging.
    while (m.voices[1].active && n < 48000 * 4) {
        run(m, 1);
        ++n;
    }
    EXPECT_FALSE(m.voices[1].active);
    EXPECT_GT(n, 4800u);  // a 0.22 s noise decay and 0.16 s modes take well over 0.1 s
    // Zeroed filter memories mean the next hit starts from rest and does not inherit leftovers of
    // this one.
    for (const Biquad& s : m.voices[1].noise_chain)
        EXPECT_EQ((std::array<double, 4>{s.x1, s.x2, s.y1, s.y2}), (std::array<double, 4>{0, 0, 0, 0}));
    const Biquad& tone = m.voices[1].tone_filter;
    EXPECT_EQ((std::array<double, 4>{tone.x1, tone.x2, tone.y1, tone.y2}), (std::array<double, 4>{0, 0, 0, 0}));
    // Nothing sounding: render adds nothing.
    std::vector<double> l(256, 0.5), r(256, 0.5);
    // The buffers hold 0.5 beforehand, so this tells adding nothing apart from overwriting with
    // zeros.
    m.render(l.data(), r.data(), l.size());
    EXPECT_EQ(l, std::vector<double>(256, 0.5));
}

TEST(MachineVoice, SquareBankIsBoundedAndSilentWithoutOscillators) {
    Machine m = make(1.0);
    Voice& hat = m.voices[6];
    double peak = 0.0;
    // Each call to square advances the oscillators, which is why the voice is taken by non-const
    // reference. No hit is needed, since the bank is read directly and not through an envelope.
    for (int i = 0; i < 4800; ++i) peak = std::max(peak, std::abs(hat.square()));
    EXPECT_GT(peak, 0.1);
    EXPECT_LT(peak, 1.5);
    Voice& kick = m.voices[0];
    for (int i = 0; i < 10; ++i) EXPECT_EQ(kick.square(), 0.0);
}

// Plays 40 blocks of 256 frames, 10240 in all, with hits placed before the block's render so that
// they sound from its first frame. The buffers are cleared for each block because render adds to
// them. Left and right blocks are appended in turn, which is enough for comparing whole runs.
std::vector<double> groove(double drum_machine, std::uint64_t seed, double rate = 48000.0) {
    Machine m = make(drum_machine, rate, seed);
    std::vector<double> out;
    std::vector<double> l(256), r(256);
    for (int block = 0; block < 40; ++block) {
        if (block % 8 == 0) m.hit(0, 120);
        if (block % 8 == 4) m.hit(1, 110);
        if (block % 2 == 0) m.hit(4, 90);
        if (block == 10) m.hit(3, 127);
        if (block == 20) m.hit(13, 100);
        std::fill(l.begin(), l.end(), 0.0);
        std::fill(r.begin(), r.end(), 0.0);
        m.render(l.data(), r.data(), l.size());
        out.insert(out.end(), l.begin(), l.end());
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

TEST(MachineRender, SameSeedSameSoundNewSeedDiffers) {
    for (double kind : {1.0, 2.0, 3.0, 4.0, 5.0}) {
        const auto a = groove(kind, 7), b = groove(kind, 7), c = groove(kind, 8);
        // Exact equality is intended: the same seed and the same calls must repeat every bit, so
        // nothing may depend on uninitialised memory or on state shared between machines.
        EXPECT_EQ(a, b) << kind;
        EXPECT_NE(a, c) << kind;
        double peak = 0.0;
        for (double x : a) {
            ASSERT_TRUE(std::isfinite(x));
            peak = std::max(peak, std::abs(x));
        }
        EXPECT_GT(peak, 1e-3) << kind;
        EXPECT_LT(peak, 4.0) << kind;
    }
}

TEST(MachineRender, SlicesDoNotChangeTheSound) {
    Machine whole = make(2.0), sliced = make(2.0);
    for (Machine* m : {&whole, &sliced}) {
        for (std::size_t row : {0, 1, 3, 4, 13}) m->hit(row, 100);
    }
    std::vector<double> wl(1024, 0.0), wr(1024, 0.0), sl(1024, 0.0), sr(1024, 0.0);
    whole.render(wl.data(), wr.data(), 1024);
    std::size_t at = 0;
    // The uneven sizes, down to a single frame, put slice edges in the middle of attacks and
    // bursts. Results must match exactly, so a voice may not update anything once per call instead
    // of once per frame.
    for (std::size_t n : {1, 3, 60, 256, 200, 256, 248}) {  // 1024 in all
        sliced.render(sl.data() + at, sr.data() + at, n);
        at += n;
    }
    ASSERT_EQ(at, 1024u);
    EXPECT_EQ(wl, sl);
    EXPECT_EQ(wr, sr);
}

TEST(MachineRender, KickOfEachKindSounds) {
    // The overdriven kind-2 kick renders through its oversampling path as well.
    for (double kind : {1.0, 2.0, 3.0, 4.0}) {
        Machine m = make(kind);
        m.hit(0, 127);
        double energy = 0.0;
        // The first 100 ms of the left channel is enough to show that the kick sounds. The value
        // 5.0 is left out because kind 4's kick row is empty.
        step(m, 4800, [&](double l, double) { energy += l * l; });
        EXPECT_GT(energy, 1e-3) << kind;
    }
}

}  // namespace
