#pragma once
// The play subcommand: the kit played live from a MIDI file, a MIDI input port, OSC over
// UDP on the loop-back address, or any mix of them, with a status line once a second.
#include <cstdint>
#include <optional>

#include "rhombel/play/play_args.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel::play {

// When the status loop ends a run: the playing figures it reads at each test.
struct Playing {
    std::uint64_t taken = 0;  // frames the output has taken
    bool file_done = false;   // the file feeder has ended
    // The length of the file's render in frames (what `rhombel-cli render` writes), once
    // measured.
    std::optional<std::uint64_t> render_frames;
    std::uint64_t rendered = 0;        // frames rendered, on the events' sample clock
    std::uint64_t sounding_until = 0;  // one past the last rendered frame above -90 dBFS (Stats)
};

// A file's place on the player's sample clock: where its time 0 and its last event fall.
struct FileTimes {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

// The end conditions of the status loop. A file plays to where its render ends: the
// render's length, measured beside the play (its last frame above -90 dBFS, never before
// its last event and at most the render's tail, 15 s, after it), counted from the file's
// start, once the output has taken it. Until it is measured the run cannot end before
// the tail's end. With a MIDI input or OSC beside the file, notes played live that still
// sound then keep the run going until their sound has died away.
class Ending {
public:
    // `duration` in seconds (none: no time limit); the file's times when a file plays; the
    // output `rate`; how many frames later than the renderer's mix the output carries it
    // (the limiter's look-ahead); and whether notes may also come live.
    Ending(std::optional<double> duration, std::optional<FileTimes> file, double rate, std::uint64_t lag,
           bool live = false) noexcept;

    // Whether the run ends at this test: the duration reached, or the file's render's
    // end taken by the output.
    [[nodiscard]] bool ends(const Playing& now) const noexcept;

    // The soonest output frame at which the run may end, as far as `now` tells: the
    // duration's or the file's, whichever comes first; none while neither applies (or
    // while notes played live sound on).
    [[nodiscard]] std::optional<std::uint64_t> soonest(const Playing& now) const noexcept;

    // The quiet that tells that notes played live have died away, seconds: longer than the
    // gaps in a ringing tail.
    static constexpr double QUIET_SECONDS = 0.3;

private:
    // The output frame that carries the end of the file's render: measured, or else at
    // the sample time `unmeasured`.
    [[nodiscard]] std::uint64_t carried(const Playing& now, std::uint64_t unmeasured) const noexcept;
    // Whether notes played live sound past the end of the file's render and have not yet
    // died away and been taken.
    [[nodiscard]] bool played_on(const Playing& now) const noexcept;

    std::optional<std::uint64_t> duration_frames_;
    std::optional<FileTimes> file_;
    std::uint64_t tail_end_;  // the end of the render's tail
    std::uint64_t lag_;
    bool live_;
    std::uint64_t quiet_frames_;
};

// Lists the MIDI inputs (--list), or plays until an end condition holds: everything but
// the port list goes to the error stream. A file is read before any sound device opens. The failure is one line for "error: ", given
// after everything started has been released. Main thread; blocks while playing.
[[nodiscard]] rhombel_core::Status run(PlayArgs args);

}  // namespace rhombel::play
