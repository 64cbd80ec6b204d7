#pragma once
// The play subcommand: the kit played live from a MIDI file, a MIDI input port, OSC over
// UDP on the loop-back address, or any mix of them, with a status line once a second.
#include <chrono>
#include <cstdint>
#include <optional>

#include "rhombel/play/play_args.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel::play {

// When the status loop ends a run: the playing figures it reads once a second.
struct Playing {
    std::uint64_t taken = 0;  // frames the output has taken
    std::uint64_t voices = 0;
    bool file_done = false;  // the file feeder has ended
    float left_peak = 0;     // the left meter since its last reading (read only with no voices)
};

// The end conditions of the status loop, one test a second.
class Ending {
public:
    // `duration` in seconds (none: no time limit), the output rate, whether a file plays,
    // the sample time at which it ends and the player's render-ahead in frames.
    Ending(std::optional<double> duration, double rate, bool file, std::uint64_t file_end,
           std::uint64_t ahead) noexcept;

    // Whether the run ends at this test, made at `at`: the duration reached, or the file
    // over and the kit quiet for more than 2 s since the first of an unbroken run of quiet
    // tests. `read_peak` is called only when a quiet test needs the meters (no voices), and
    // gives the left peak.
    template <class ReadPeak>
    [[nodiscard]] bool ends(const Playing& now, std::chrono::steady_clock::time_point at,
                            ReadPeak&& read_peak) noexcept {
        if (duration_frames_ && now.taken >= *duration_frames_) return true;
        if (!file_ || !now.file_done || now.taken <= after_file_) return false;
        const bool quiet = now.voices == 0 && read_peak() < QUIET_PEAK;
        if (!quiet) {
            quiet_since_.reset();
            return false;
        }
        if (!quiet_since_) quiet_since_ = at;
        return at - *quiet_since_ > QUIET;
    }

    // A left peak below this is silence.
    static constexpr float QUIET_PEAK = 1e-5f;
    // The quiet the end of a file needs (strictly more).
    static constexpr std::chrono::seconds QUIET{2};

private:
    std::optional<std::uint64_t> duration_frames_;
    bool file_;
    std::uint64_t after_file_;
    std::optional<std::chrono::steady_clock::time_point> quiet_since_;  // the first of the present quiet tests
};

// Lists the MIDI inputs (--list), or plays until an end condition holds: everything but
// the port list goes to the error stream. A file is read before any sound device opens. The failure is one line for "error: ", given
// after everything started has been released. Main thread; blocks while playing.
[[nodiscard]] rhombel_core::Status run(PlayArgs args);

}  // namespace rhombel::play
