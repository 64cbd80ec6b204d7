/*
 * Streams a time-ordered list of MIDI events into the player's event channel from a thread of its
 * own, and opens a MIDI input port whose callback sends on the same channel. play_file takes the
 * channel, clock and render-ahead out of the player and passes them to play_file_on, which fixes
 * the start time and launches the thread that runs feed. The thread owns its Feed; stop carries
 * the request to end inwards and done reports the end outwards.
 */
#include "rhombel/player/feeders.hpp"

#include <chrono>
#include <cmath>
#include <thread>

#include "rhombel/player/output_mode.hpp"
#include "rhombel/sys/linux/thread_priority.hpp"
#include "rhombel/threads/guard.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel::player {

namespace {

// What the feeder thread owns.
struct Feed {
    Sender<TimedEvent> events;
    std::shared_ptr<SampleClock> clock;
    std::uint64_t ahead = 0;
    std::vector<rhombel_core::midi::Timed> list;
    std::shared_ptr<std::atomic<bool>> stop, done;
    std::uint64_t start = 0;
};

// start + frames, held at the largest value.
std::uint64_t after(std::uint64_t start, std::uint64_t frames) noexcept {
    // Comparing with the room left above start avoids the wrap of an unsigned sum, which would
    // give a due time in the past and send the event at once.
    return frames > UINT64_MAX - start ? UINT64_MAX : start + frames;
}

// Sends each event once the clock plus the render-ahead reaches its due time; the due
// times are computed from the start for every event, so rounding never adds up.
void feed(Feed& f, const std::stop_token& dropped) {
    sys::linux::raise_highest();
    for (const auto& e : f.list) {
        // At a rate of 48000, an event at 1.5 s is due at start + 72000.
        const std::uint64_t due = after(f.start, frames_nearest(e.time, f.clock->rate));
        // With ahead 4800 and due 100000, the wait ends once the clock reads 95200.
        while (f.clock->now() + f.ahead < due) {
            // These are looked at only while waiting, so events already due go out without a check
            // between them.
            if (f.stop->load(std::memory_order_relaxed) || f.events.closed() || dropped.stop_requested()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // A full queue drops this event (the player counts it); a closed one ends the feed.
        if (!f.events.send(TimedEvent{due, e.channel, e.kind}) && f.events.closed()) return;
    }
}

}  // namespace

FileFeed play_file_on(Sender<TimedEvent> events, std::shared_ptr<SampleClock> clock, std::uint64_t ahead,
                      std::vector<rhombel_core::midi::Timed> list, std::shared_ptr<std::atomic<bool>> stop,
                      std::shared_ptr<std::atomic<bool>> done) {
    const std::uint64_t start = clock->now() + ahead;
    const double last = list.empty() ? 0.0 : list.back().time;
    FileFeed fed;
    fed.start = start;
    // Must be worked out before the clock and the list are moved into the thread below.
    fed.end = after(start, frames_floor(last, clock->rate));
    // No thread runs for an empty list, so done has to be set here.
    if (list.empty()) {
        done->store(true);
        return fed;
    }
    fed.feeder = std::jthread([f = Feed{std::move(events), std::move(clock), ahead, std::move(list), std::move(stop),
                                        std::move(done), start}](const std::stop_token& dropped) mutable {
        // Every early return of feed ends up on the line after this one, so done is set however
        // the feed stops.
        guarded("file feeder", [&] { feed(f, dropped); });
        f.done->store(true);
    });
    return fed;
}

FileFeed play_file(const Player& player, std::vector<rhombel_core::midi::Timed> events,
                   std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<std::atomic<bool>> done) {
    return play_file_on(player.events, player.clock, player.ahead, std::move(events), std::move(stop), std::move(done));
}

rhombel_core::Result<MidiConnection> connect_midi(const Player& player, const std::string& wanted) {
    MidiInput callback(player.events, player.velocities, std::make_shared<ThruPort>(), player.live_take, player.clock,
                       player.ahead);
    auto names = midi_ports();
    const auto at = matching_port(names, wanted);
    if (!at) return rhombel_core::fail("no MIDI input matching '{}'", rhombel_core::one_line(wanted));
    auto source = midiout::open_midi_source(
        *at, names[*at], [cb = std::move(callback)](std::span<const std::uint8_t> m) mutable { cb(m); });
    if (!source)
        return rhombel_core::fail("cannot open MIDI input '{}': {}", rhombel_core::one_line(names[*at]),
                                  source.error());
    // The name can be moved out only now, since the error text above still reads it.
    return MidiConnection{std::move(*source), std::move(names[*at])};
}

}  // namespace rhombel::player
