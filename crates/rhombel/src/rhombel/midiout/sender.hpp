#pragma once
// The follower's thread and its handle, and the position function that ties a follower
// to the file transport.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "rhombel/midiout/follower.hpp"
#include "rhombel/player/base/transport.hpp"
#include "rhombel/threads/owned.hpp"

namespace rhombel::midiout {

// Gives the play position in seconds, or none while the song is not playing. Called on
// the follower's thread.
using Position = std::function<std::optional<double>()>;
// Gives a reading of the play position, or none while the song is not playing. Called on
// the follower's thread.
using Readings = std::function<std::optional<Reading>()>;

class Sender {
public:
    // Starts a follower of `song` on `sink`, stepping every 1 ms with `position`, on a
    // thread at the "highest" class. `begins`: the position's value when the caller made
    // it, for a position that runs with wall time from then on (the thread may start late
    // on a busy machine; what fell due since still goes out). The caller's thread;
    // allocates.
    [[nodiscard]] static Sender start(Song song, std::unique_ptr<Sink> sink, Position position,
                                      std::optional<double> begins = std::nullopt);
    // The same with readings that tell where each run began, when known.
    [[nodiscard]] static Sender start(Song song, std::unique_ptr<Sink> sink, Readings readings);
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&&) noexcept = default;
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    // Sets `stop` and waits for the thread, which silences the port and closes it on the
    // way out (about 1 ms).
    ~Sender() = default;

    std::shared_ptr<std::atomic<bool>> stop;
    // In a run the follower was told of: the index of the song's next event to go out
    // (what went out before it counts from where the run began). Written by the thread.
    std::shared_ptr<std::atomic<std::size_t>> next;

private:
    Sender() = default;
    OwnedThread thread_;
};

// The position a follower of a playing file reads: none unless `flag` is set, no seek is
// pending, the time since the transport's start has reached its last seek target, the
// transport is not stopped, and it is not done with that time more than 0.1 s past its
// last event (so the events due at the very end still go out); then the seconds since
// its start. Unlike Transport::position it does not hold at the seek target. The first
// reading of each run that begins after this call (the transport's first, when it does
// not sound yet, and each after a seek) tells that it began at the seek target (0 for the
// first), so what fell due there goes out even when that reading comes late; a run
// already sounding is followed from its first reading, unless `whole_run`: the run
// sounding now sent nothing elsewhere (a file started for the port), so its first reading
// tells where it began too. Called on the caller's thread; the readings then on one
// thread.
[[nodiscard]] Readings follow(std::shared_ptr<std::atomic<bool>> flag, const player::Transport& transport,
                              bool whole_run = false);

}  // namespace rhombel::midiout
