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
    std::uint64_t taken = 0;           // frames the output has taken
    std::uint64_t rendered = 0;        // frames rendered, on the events' sample clock
    std::uint64_t sounding_until = 0;  // one past the last rendered frame above -90 dBFS (Stats)
    bool file_done = false;            // the file feeder has ended
};

// The end conditions of the status loop. A file plays to where its render ends, by the
// render's rule: its last frame above -90 dBFS, never before its last event and at most
// the render's tail (15 s) after it. However long the voices ring on under that, the run
// does not wait for them.
class Ending {
public:
    // `duration` in seconds (none: no time limit), the output rate, whether a file plays
    // and the sample time of its last event.
    Ending(std::optional<double> duration, double rate, bool file, std::uint64_t file_end) noexcept;

    // Whether the run ends at this test: the duration reached, or the file's sound over
    // and taken by the output. The sound is over once the render has gone on quiet for
    // QUIET_FRAMES past its last sounding frame, or has reached the end of the tail.
    [[nodiscard]] bool ends(const Playing& now) const noexcept;

    // The quiet that tells the sound is over, seconds: longer than the latest a layer may
    // sound its last note (250 ms) and than the gaps in a ringing tail.
    static constexpr double QUIET_SECONDS = 0.3;

private:
    std::optional<std::uint64_t> duration_frames_;
    bool file_;
    std::uint64_t file_end_;
    std::uint64_t tail_end_;  // the end of the render's tail
    std::uint64_t quiet_frames_;
};

// Lists the MIDI inputs (--list), or plays until an end condition holds: everything but
// the port list goes to the error stream. A file is read before any sound device opens. The failure is one line for "error: ", given
// after everything started has been released. Main thread; blocks while playing.
[[nodiscard]] rhombel_core::Status run(PlayArgs args);

}  // namespace rhombel::play
