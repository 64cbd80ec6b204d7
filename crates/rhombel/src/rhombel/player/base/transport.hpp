#pragma once
// A MIDI file played live through the player: a thread sends each event on the player's
// event channel when it falls due, stamped like live input (the clock's now plus the
// render-ahead), so a file and a keyboard play together. The handle tells the play
// position, jumps elsewhere (silencing the kit and restoring each channel's pedals) and
// stops.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "rhombel/player/base/channel.hpp"
#include "rhombel/player/base/cmd.hpp"
#include "rhombel/player/base/sample_clock.hpp"
#include "rhombel/player/base/timed_event.hpp"
#include "rhombel/player/base/velocity_table.hpp"
#include "rhombel/threads/owned.hpp"
#include "rhombel_core/midi/event_kind.hpp"

namespace rhombel::player {

class Transport {
public:
    // The cells the handle, its clones, the thread and the MIDI-out follower share. Every
    // cell is one atomic word, read and written without locks.
    struct Cells {
        static constexpr std::uint64_t PLAYING = ~std::uint64_t{0};

        // Sample time at which the file's time 0 plays; differences with it are signed.
        std::atomic<std::uint64_t> start{0};
        // A pending seek target in file frames, or -1; cleared only by the thread.
        std::atomic<std::int64_t> seek{-1};
        // The file frame of the last seek (0 at start): the position never reports less.
        std::atomic<std::int64_t> floor{0};
        // Set: events go to the player; clear: time runs on and nothing is sent.
        std::atomic<bool> to_player{true};
        std::atomic<bool> stop{false};
        // Every event sent and the clock past the last one, or the thread ended.
        std::atomic<bool> done{false};
        // The position in frames where playback was stopped, or PLAYING.
        std::atomic<std::uint64_t> stopped_at{PLAYING};
    };

    // Starts playing `events` (time-ordered, as the MIDI file reader gives them) at the
    // clock's now + `ahead`, on a thread at the "highest" class; with `to_player` false
    // the events are not sent to the player from the first on (a file started for the
    // MIDI out port). The returned handle owns the thread: dropping it stops the thread
    // and waits for it (about 2 ms). The thread also ends by itself when stopped or when
    // the player's event channel is gone. The caller's thread; allocates.
    [[nodiscard]] static Transport start(std::vector<rhombel_core::midi::Timed> events, Sender<Cmd> commands,
                                         Sender<TimedEvent> player_events, std::shared_ptr<SampleClock> clock,
                                         std::shared_ptr<VelocityTable> velocities, std::uint64_t ahead,
                                         bool to_player = true);
    // The transport of a file loaded without playing: no thread, position 0, `done` set,
    // not `started`.
    [[nodiscard]] static Transport idle(std::shared_ptr<SampleClock> clock, double duration);

    Transport(Transport&&) noexcept = default;
    Transport& operator=(Transport&&) noexcept = default;
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;
    ~Transport() = default;

    // A second handle on the same cells that does not own the thread. Any thread.
    [[nodiscard]] Transport clone() const;

    // The play position in seconds: where it was stopped, else a pending seek's target,
    // else the time now sounding, held at the last seek's target and within [0, duration].
    // Any thread; lock-free.
    [[nodiscard]] double position() const noexcept;
    // Keeps the present position and asks the thread to end. Silences nothing; a second
    // call changes nothing. Any thread.
    void stop() noexcept;
    // Asks the thread to jump to `seconds` (clamped to [0, duration]); carried out within
    // about 2 ms. A stopped transport has no thread to ask: the position it keeps moves
    // there, and nothing plays. The thread that stops it.
    void seek(double seconds) noexcept;

    std::shared_ptr<Cells> cells;
    std::shared_ptr<SampleClock> clock;
    double duration = 0;  // seconds: the last event's time, 0 without events
    bool started = false;

private:
    Transport() = default;
    OwnedThread thread_;  // only in the handle made by start
};

}  // namespace rhombel::player
