#pragma once
// Playing a recorded key take back on time, once or looped, into the player or out
// through the thru port.
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "rhombel/player/base/channel.hpp"
#include "rhombel/midiout/thru_port.hpp"
#include "rhombel/player/base/sample_clock.hpp"
#include "rhombel/player/base/timed_event.hpp"
#include "rhombel/threads/owned.hpp"
#include "rhombel_core/midi/event_kind.hpp"

namespace rhombel::keytake {

// A finished take as it plays: events in time order, seconds from the take's start, and
// the length of one pass (at least 0.05 s).
struct PlayedTake {
    std::vector<std::pair<double, rhombel_core::midi::EventKind>> events;
    double length = 0.05;
};

// The handle of a running playback. Dropping it stops the playback (held notes and
// pedals are released) and waits for its thread, which notices within 2 ms.
class Playing {
public:
    Playing(Playing&&) noexcept = default;
    Playing& operator=(Playing&&) noexcept = default;
    Playing(const Playing&) = delete;
    Playing& operator=(const Playing&) = delete;
    ~Playing() = default;

    std::shared_ptr<std::atomic<bool>> stop;
    // Set by the thread once it has finished (after its releases).
    std::shared_ptr<std::atomic<bool>> done;

private:
    friend Playing play(player::Sender<player::TimedEvent>, std::shared_ptr<midiout::ThruPort>,
                        std::shared_ptr<player::SampleClock>, std::shared_ptr<const PlayedTake>,
                        std::shared_ptr<std::atomic<bool>>, std::shared_ptr<std::atomic<bool>>,
                        std::shared_ptr<std::atomic<bool>>, std::shared_ptr<std::atomic<std::uint8_t>>, std::uint64_t);
    Playing() = default;
    OwnedThread thread_;
};

// Starts playing `take` at the clock's now + `ahead`, each event stamped at its due time,
// on the channel `key_channel` holds when it is sent; passes repeat every `length`
// seconds while `take_loop` is set at a pass's end. With a thru port the events go out
// on it as MIDI bytes (all-off is dropped) instead of to the player. A thread at the
// "highest" class; the caller's thread returns at once.
[[nodiscard]] Playing play(player::Sender<player::TimedEvent> events, std::shared_ptr<midiout::ThruPort> thru,
                           std::shared_ptr<player::SampleClock> clock, std::shared_ptr<const PlayedTake> take,
                           std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<std::atomic<bool>> done,
                           std::shared_ptr<std::atomic<bool>> take_loop,
                           std::shared_ptr<std::atomic<std::uint8_t>> key_channel, std::uint64_t ahead);

}  // namespace rhombel::keytake
