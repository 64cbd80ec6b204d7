#pragma once
// The follower plays a song on a MIDI output in step with a play position it watches:
// it locks on once the position moves steadily with wall time, slews gently towards it
// while it stays close, and falls silent and starts over after a jump. What fell due
// between the first steady reading and the lock goes out when it locks, however late.
// Within a run it was told of (began, or a reading that says where its run began) every
// event goes out once, until a stop: after a jump of the position (a clock that stalled,
// or caught up) it picks up after what was already sent. Where it is told of no runs (a
// position that seeks by jumping), a jump starts over at the new position.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "rhombel/midiout/sink.hpp"
#include "rhombel/midiout/song.hpp"

namespace rhombel::midiout {

// A reading of the play position a follower watches, in seconds. `began`: on the first
// reading of a run that began at a known point (a start, a seek), that point; the
// position has run with wall time from there.
struct Reading {
    double position = 0;
    std::optional<double> began;
};

class Follower {
public:
    Follower(Song song, std::unique_ptr<Sink> sink) : song(std::move(song)), sink(std::move(sink)) {}

    // One step with the position now (none: not playing) and the wall time, both in
    // seconds: sends what became due. One thread; allocates only when the lists grow.
    void step(std::optional<double> position, double wall);
    // Tells the follower that the position it watches was `position` at wall time `wall`
    // and has run with wall time since: its first steady run starts there, so a first
    // step that comes late still sends what fell due from that point on.
    void began(double position, double wall);
    // One step with a reading (none: not playing): a reading that tells where its run
    // began starts the steady run there (ending the lock on a run before), then steps;
    // a `began` past the position is ignored. One thread.
    void take(std::optional<Reading> reading, double wall);
    // Notes the message (notes on, other kinds sent) and hands it to the sink.
    void send(Message message);
    // Ends every note sent on and brings every other kind sent back to rest (controllers
    // and key pressure to 0, pitch bend to the centre; program changes, channel pressure
    // and system messages have no 3-byte rest and get nothing); drops the lock.
    void silence();

    // Watches for a steady run from `position` at wall time `wall` (the run goes on).
    void watch_from(double position, double wall);

    struct Lock {
        double position = 0;   // seconds
        double wall = 0;       // wall time of the last step
        std::size_t next = 0;  // index of the next song event
    };
    struct Candidate {
        double position = 0;   // seconds, the first reading of a steady run
        double wall = 0;       // its wall time
        std::size_t from = 0;  // the first song event at or after that position
    };
    std::optional<Candidate> candidate;
    std::optional<Lock> lock;
    bool run_known = false;           // told where the current run began
    std::optional<std::size_t> sent;  // song events a known run has sent (from where it began)
    Song song;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> notes;        // (status, key) sent on
    std::vector<std::pair<std::uint8_t, std::uint8_t>> controllers;  // (status, first data byte)
    std::unique_ptr<Sink> sink;
};

}  // namespace rhombel::midiout
