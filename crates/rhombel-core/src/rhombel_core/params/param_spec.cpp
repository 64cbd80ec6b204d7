/*
 * Holds the fixed list of sound parameters as constant data, with no code that runs on it here.
 * Each row gives a text name, a description for people, and then the lowest value, the highest
 * value and the starting value. Rows for the same part of the sound stand together: the drums
 * first, then loudness range, equaliser, reverb and output level. Some settings combine by their
 * descriptions: the kit's tuning with a drum's own, the kit's ring with a drum's own, and the
 * output gain with the level that belongs to the chosen space.
 */
#include "rhombel_core/params/param_spec.hpp"

namespace rhombel_core::params {

// In each row the starting value lies within the two limits, and a changed row must keep that.
// More rows than COUNT do not compile, but too few can leave blank entries at the end, so the two
// change together. Tunings add up: 3 semitones for the kit and -5 for the kick make -2. Rings
// multiply: 2 for the kit and 0.5 for the kick make 1. drum_machine numbers its choices, so
// another kit needs a higher upper limit and a longer description. Neighbouring string pieces join
// with nothing between, so a space at a break belongs inside the quotes.
const std::array<ParamSpec, COUNT> TABLE = {{
    {"drum_hardness",
     "Drums: how hard the sticks and beater are. Harder = a shorter push on the head, a brighter, sharper attack; "
     "softer = rounder. 0.5 = as the reference recordings measure (a 1 ms push on the kick at its hardest, 0.4 ms on "
     "the snare)",
     0.0, 1.0, 0.5},
    {"drum_tuning", "Drums: every drum tuned up or down, semitones", -12.0, 12.0, 0.0},
    {"drum_ring",
     "Drums: how long they ring, a factor on every drum's ring (1 = as the reference recordings measure; less = "
     "damped, more = open)",
     0.25, 4.0, 1.0},
    {"kick_tuning", "Drums: the kick tuned up or down, semitones, on top of Tuning", -12.0, 12.0, 0.0},
    {"snare_tuning", "Drums: the snare tuned up or down, semitones, on top of Tuning", -12.0, 12.0, 0.0},
    {"toms_tuning", "Drums: the three toms tuned up or down, semitones, on top of Tuning", -12.0, 12.0, 0.0},
    {"kick_ring",
     "Drums: how long the kick rings, a factor on top of Ring (1 = as Ring has it; less = damped, more = open)", 0.25,
     4.0, 1.0},
    {"snare_ring",
     "Drums: how long the snare rings, a factor on top of Ring (1 = as Ring has it; less = damped, more = open)", 0.25,
     4.0, 1.0},
    {"toms_ring",
     "Drums: how long the three toms ring, a factor on top of Ring (1 = as Ring has it; less = damped, more = open)",
     0.25, 4.0, 1.0},
    {"hihat_ring",
     "Drums: how long the hi-hat rings, a factor on top of Ring (1 = as Ring has it; less = damped, more = open)", 0.25,
     4.0, 1.0},
    {"cymbals_ring",
     "Drums: how long the ride and the crash ring, a factor on top of Ring (1 = as Ring has it; less = damped, more = "
     "open)",
     0.25, 4.0, 1.0},
    {"kick_muffle",
     "Drums: how muffled the kick is (0 = open; 1 = as a towel or pillow damps it, its overtones dying sooner, its "
     "lowest note not; 2 = twice that)",
     0.0, 2.0, 0.0},
    {"snare_muffle",
     "Drums: how muffled the snare is (0 = open; 1 = as a towel or a hand on the head damps it, its overtones dying "
     "sooner, its lowest note not; 2 = twice that)",
     0.0, 2.0, 0.0},
    {"toms_muffle",
     "Drums: how muffled the three toms are (0 = open; 1 = as a towel damps them, their overtones dying sooner, their "
     "lowest notes not; 2 = twice that)",
     0.0, 2.0, 0.0},
    {"kick_beater", "Drums: the kick's beater, from felt (0) to hard plastic or wood (1): a shorter, clickier hit", 0.0,
     1.0, 0.0},
    {"kick_size",
     "Drums: the kick's diameter, inches (smaller sounds higher and tighter, as a jazz kick; the Tuning knobs tune it "
     "from there)",
     16.0, 26.0, 22.0},
    {"toms_size",
     "Drums: the middle tom's diameter, inches, the high and floor toms sized with it (smaller sounds higher, as a "
     "jazz kit's)",
     10.0, 18.0, 14.0},
    {"snare_wires", "Drums: the snare wires' buzz (0 = wires off, 1 = as set, 2 = twice as loud)", 0.0, 2.0, 1.0},
    {"hit_variation",
     "Drums: how much each hit differs from the last (0 = every hit the same, a machine; 1 = as much as the reference "
     "recordings' repeated hits; more = a looser player). The timing is never changed",
     0.0, 3.0, 1.0},
    {"drum_glide",
     "Drums: how far a drum's pitch falls after a hard hit, as the head's tension settles (1 = about 7% on the kick at "
     "its hardest; 0 = none)",
     0.0, 3.0, 1.0},
    {"kick_level", "Drums: the kick's level, dB", -24.0, 12.0, 0.0},
    {"snare_level", "Drums: the snare's level, dB", -24.0, 12.0, 0.0},
    {"hihat_level", "Drums: the hi-hat's level, dB", -24.0, 12.0, 0.0},
    {"toms_level", "Drums: the toms' level, dB", -24.0, 12.0, 0.0},
    {"cymbals_level", "Drums: the ride's and the crash's level, dB", -24.0, 12.0, 0.0},
    {"drum_machine",
     "Drums: the kit a drum machine (set by the preset, not a panel knob): 0 = none, the acoustic kit; 1 = an analog "
     "drum machine as hip-hop and trap play it (a booming kick, a snappy snare, a clap, ticking hi-hats, a cowbell); 2 "
     "= the drum machine of house and techno (a punchy swept kick, a noisy snare, bright hi-hats, the acoustic kit's "
     "cymbals); 3 = the house and techno machine with a hardstyle kick (overdriven, ringing long); 4 = the small drum "
     "machines of acid house and early electro (lighter, shorter, brighter hi-hats); 5 = synthwave (the acoustic kit "
     "played tight, a gated reverb on the snare, electronic toms that sweep down). The kit's knobs tune, stretch and "
     "level its voices as they do the drums'",
     0.0, 5.0, 0.0},
    {"dynamic_range",
     "Loudness range from the softest hit to the hardest, in dB (24: about the reference recordings' close mics, 13-28 "
     "dB, docs/drum-measurements.md)",
     12.0, 54.0, 24.0},
    {"eq_63",
     "Equaliser, everything under about 90 Hz (a shelf): the weight of the bass. dB; 0 = untouched. After the drums, "
     "before the room",
     -12.0, 12.0, 0.0},
    {"eq_125",
     "Equaliser, around 125 Hz: the body of the low notes. dB; 0 = untouched. After the drums, before the room", -12.0,
     12.0, 0.0},
    {"eq_250", "Equaliser, around 250 Hz: warmth, or mud. dB; 0 = untouched. After the drums, before the room", -12.0,
     12.0, 0.0},
    {"eq_500",
     "Equaliser, around 500 Hz: the middle's fullness, or boxiness. dB; 0 = untouched. After the drums, before the "
     "room",
     -12.0, 12.0, 0.0},
    {"eq_1k", "Equaliser, around 1 kHz: the middle's presence. dB; 0 = untouched. After the drums, before the room",
     -12.0, 12.0, 0.0},
    {"eq_2k", "Equaliser, around 2 kHz: the strike's bite. dB; 0 = untouched. After the drums, before the room", -12.0,
     12.0, 0.0},
    {"eq_4k", "Equaliser, around 4 kHz: clarity and edge. dB; 0 = untouched. After the drums, before the room", -12.0,
     12.0, 0.0},
    {"eq_8k",
     "Equaliser, everything over about 5.7 kHz (a shelf): air and sparkle. dB; 0 = untouched. After the drums, before "
     "the room",
     -12.0, 12.0, 0.0},
    {"reverb_amount", "Reverb added on top of the dry sound (0 = off; the dry sound always stays at full level)", 0.0,
     1.0, 0.0},
    {"reverb_decay", "Reverb decay time (RT60, seconds): how long the tail lasts", 0.2, 10.0, 1.6},
    {"reverb_size", "Space size: 0 = small room (early reflections close together) .. 1 = large hall (spread out)", 0.0,
     1.0, 0.5},
    {"reverb_predelay", "Pre-delay (ms): gap before the reverb starts; more keeps the instrument clear in front of it",
     0.0, 80.0, 12.0},
    {"reverb_character",
     "The reverb's room (set by the reverb type, not a panel knob): 0 = the first generator, for presets saved before; "
     "1 and up = a room shape (its proportions, how its surfaces treat bass and treble, how they scatter, where the "
     "listener sits)",
     0.0, 64.0, 15.0},
    {"reverb_brightness", "Reverb brightness: 0 = dark (highs die fast) .. 1 = bright", 0.0, 1.0, 0.5},
    {"gain", "Output gain in dB", -40.0, 12.0, 0.0},
    {"space_level",
     "Level (dB) that comes with the Space list's choice, so that the choices are equally loud (set by the list, not a "
     "panel knob; added to the output gain)",
     -12.0, 12.0, 0.0},
    {"dynamics",
     "Dynamic range (dB) set beside the volume: how far the softest hit lies under the hardest, in place of the "
     "sound's own (dynamic_range). 0 = the sound's own. Not a panel knob",
     0.0, 60.0, 0.0},
}};

}  // namespace rhombel_core::params
