#pragma once
// The static voice descriptions of the drum machine: five kinds of nineteen voices each,
// rows numbered as in the drum-machine note map (0 bass drum, 1 snare, 2 side stick,
// 3 hand clap, 4 closed hi-hat, 5 pedal hi-hat, 6 open hi-hat, 7 high tom, 8 mid tom,
// 9 low tom, 10 cowbell, 11 claves, 12 maracas, 13 crash, 14 crash 2, 15 ride, 16 ride bell,
// 17 Chinese cymbal, 18 splash). Times are in seconds, frequencies in Hz; a decay time is
// the time of a 60 dB fall.
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace rhombel_core::stream::machine {

inline constexpr std::size_t ROWS = 19;
inline constexpr std::size_t KINDS = 5;

// Filter types of a voice's noise and metal chains.
enum class FilterType : std::uint8_t { LowPass = 0, HighPass = 1, BandPass = 2 };

// One filter of a chain: corner (or centre) frequency, quality and type.
struct Stage {
    double corner_hz = 0.0;
    double q = 0.707;
    FilterType type = FilterType::LowPass;
};

inline constexpr std::size_t MAX_STAGES = 3;

struct ChainSpec {
    Stage stages[MAX_STAGES] = {};
    std::size_t count = 0;
};

// A decaying sine with a pitch glide: the current glide starts at `glide_depth` (a factor on
// the frequency, added to 1) and shrinks with time constant `glide_time`.
struct ModeSpec {
    double freq_hz = 0.0;
    double glide_depth = 0.0;
    double glide_time = 0.01;
    double decay = 0.0;
    double amplitude = 0.0;
};

inline constexpr std::size_t MAX_MODES = 2;
inline constexpr std::size_t MAX_BURSTS = 4;

// Filtered noise: bursts at the given times after the hit, each restarting a decaying
// envelope, and after the last a tail that is held `hold` seconds from the hit and then
// released (an infinite hold never releases).
struct NoiseSpec {
    bool present = false;
    ChainSpec chain = {};
    double bursts[MAX_BURSTS] = {};
    std::size_t burst_count = 0;
    double amount = 0.0;
    double burst_decay = 0.0;
    double tail_level = 0.0;
    double tail_decay = 0.0;
    double hold = std::numeric_limits<double>::infinity();
    double release = 0.0;
};

// A band of the square-oscillator bank: its filters and a fast and a slow envelope that
// share `amount` by `split` (the slow envelope's share).
struct MetalSpec {
    ChainSpec chain = {};
    double amount = 0.0;
    double decay = 0.0;
    double split = 0.0;
    double second_decay = 0.0;
};

inline constexpr std::size_t MAX_METAL = 2;
inline constexpr std::size_t OSCILLATORS = 6;

// Knob groups: which of the kit's knobs tune, stretch and level a voice.
enum Group : std::uint8_t { KICK = 0, SNARE = 1, HIHAT = 2, TOMS = 3, CYMBALS = 4, NONE = 5 };

struct VoiceTemplate {
    int choke = -1;  // row this voice cuts when struck, -1 for none
    ModeSpec modes[MAX_MODES] = {};
    std::size_t mode_count = 0;
    double drive = 0.0;  // saturation of the modes' sum; above 4 the modes run oversampled
    NoiseSpec noise = {};
    MetalSpec metal[MAX_METAL] = {};
    std::size_t metal_count = 0;
    double oscillators[OSCILLATORS] = {};  // square-oscillator frequencies, 0 = none
    double click_amount = 0.0;
    double click_decay = 0.0;
    double tone_hz = 4000.0;  // corner of the voice's output low-pass
    double level_db = 0.0;
    double pan = 0.0;    // -1 left .. 1 right
    bool wires = false;  // the noise amount follows snare_wires
    bool stereo_noise = false;
    std::uint8_t group = NONE;
};

// Per kind, the level offset in dB of each row, added to the template's own offset.
extern const std::array<std::array<double, ROWS>, KINDS> LEVEL_OFFSETS;

// Per kind, its nineteen voice templates in row order.
extern const std::array<std::array<VoiceTemplate, ROWS>, KINDS> TEMPLATES;

}  // namespace rhombel_core::stream::machine
