#pragma once
// The compare screen's state and what the listener's keys and clicks do to it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rhombel/clips/clip_engine.hpp"
#include "rhombel/compare/frame.hpp"
#include "rhombel/compare/input.hpp"
#include "rhombel/compare/set.hpp"
#include "rhombel/player/player.hpp"

namespace rhombel::compare {

// A running MIDI-out sender (stopped when `sender` is dropped) and the full name of the
// port it plays to.
struct MidiOut {
    std::shared_ptr<void> sender;
    std::string port;
};

// Owned by the main thread for the whole compare run. The player's threads and the
// MIDI-out sender share only the control's cells and the player's counters.
struct App {
    std::optional<std::size_t> pending;  // the piece to load at the next turn
    player::Player player;
    std::vector<Set> sets;
    std::vector<std::vector<float>> overviews;  // of the current piece, per version
    std::vector<double> gains_db;               // of the current piece, per version
    std::vector<Hit> hits;                      // recorded by the last drawing
    std::string status;                         // empty: none
    std::optional<std::string> midi_port;       // none: MIDI out is off
    std::optional<MidiOut> midi;
    clips::ClipControl control;
    std::size_t piece = 0;
    std::size_t version = 0;
    double rate = 48000.0;
    std::optional<Rect> timeline;
    bool matched = true;
    bool dragging = false;
    bool quit = false;

    // The position the listener hears, in frames from 0 to len: the engine's position
    // less the frames rendered but not yet played, within the cycle of clip and gap.
    [[nodiscard]] std::uint64_t position() const noexcept;
    // Asks the engine to move `seconds` from the heard position (kept within the clip).
    void jump(double seconds);
    // Makes version `index` of the current piece heard, when it exists.
    void select(std::size_t index);
    // Appends "{piece}  at {time}  (heard: {version})" to "compare_marks.txt" beside the
    // piece's first file and reports it (or the failure) in `status`.
    void mark();
    // Stops the running MIDI-out sender and starts one for the current piece when it has
    // a MIDI file and MIDI out is on; a failure goes to `status`.
    void start_midi();
    // Acts on one terminal event (keys and mouse; everything else is ignored).
    void handle(const Input& input);
    // Loads the pending piece and puts it in place of the current one (the loop's step
    // between drawing and waiting). Blocks while it loads; the old piece plays on.
    void load_pending();

private:
    void timeline_target(std::uint16_t column);
    void set_pending(std::size_t index);
};

// Where the MIDI-out version `midi_version` of a piece is heard: none unless it is the
// chosen version and playing, and none in the gap after the clip; otherwise the heard
// position in seconds (the engine's position less the frames rendered but not played).
// Any thread; lock-free.
[[nodiscard]] std::optional<double> midi_position(const clips::ClipControl& control, const player::Stats& stats,
                                                  const player::SampleClock& clock, double rate,
                                                  std::uint64_t midi_version);

}  // namespace rhombel::compare
