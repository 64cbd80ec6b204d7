#pragma once
// The drum machine: nineteen synthesised voices of one of five kinds, played beside (or,
// in kind 4, partly in place of) the kit's acoustic pieces.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "rhombel_core/params/params.hpp"
#include "rhombel_core/rng.hpp"
#include "rhombel_core/stream/machine/voice.hpp"

namespace rhombel_core::stream::machine {

// Fade times, in seconds for a 60 dB fall, that the note map applies to machine voices.
inline constexpr double CHOKE_SECONDS = 0.1;     // notes 97..99 on the cymbal rows
inline constexpr double ALL_OFF_SECONDS = 0.01;  // all notes off
inline constexpr double CUT_SECONDS = 0.005;     // a closed or pedal hi-hat cutting the open one

// Owned by the kit engine and used only by the thread that renders it.
struct Machine {
    std::vector<Voice> voices;  // ROWS voices, one per template of the kind, in row order
    SplitMix64 random{0};       // the machine's noise sequence
    double rate = 0.0;          // Hz
    double range_db = 0.0;      // dynamic range between velocity 127 and 1
    std::uint8_t kind = 0;      // 0..4

    // The machine of `params` at `rate_hz` (positive), or none when `drum_machine`, rounded
    // half away from zero, is not 1..5. Reads the kit's knobs by name (tunings, rings,
    // muffles, levels, drum_glide, snare_wires, kick_beater); `range_db` is the kit's dynamic
    // range. Every voice is built silent with its filters, oscillators and modes allocated
    // here. Any thread (engine construction); allocates.
    [[nodiscard]] static std::optional<Machine> setup(const params::Params& params, double rate_hz, std::uint64_t seed,
                                                      double range_db);

    // Strikes row `row` (0..18; others abort) at MIDI velocity `velocity` (0 counts as 1,
    // above 127 as 127): cuts its choke target, sets the level from the velocity and the
    // dynamic range and restarts every envelope. A voice not yet sounding first runs its
    // metal bank for 20 ms so that the sound starts from running filters. Render thread;
    // no allocation.
    void hit(std::size_t row, std::uint8_t velocity) noexcept;

    // When row `row` sounds, makes it fall 60 dB in `seconds` from now. Render thread.
    void choke(std::size_t row, double seconds) noexcept;

    // Makes every sounding voice fall 60 dB in `seconds` from now. Render thread.
    void choke_all(double seconds) noexcept;

    // Adds `frames` samples of every sounding voice into the mix buffers, sample by sample
    // and voice by voice in row order. Render thread; no allocation, no locks.
    void render(double* left, double* right, std::size_t frames) noexcept;

    // Number of sounding voices.
    [[nodiscard]] std::size_t active_voices() const noexcept;
};

}  // namespace rhombel_core::stream::machine
