#pragma once
// The two ways the command-line player gets notes into a running player: a MIDI file
// streamed in real time, as if it arrived live, and a MIDI input port. Both only put timed
// events on the player's event channel, stamped the player's render-ahead later than now.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "rhombel/player/base/channel.hpp"
#include "rhombel/player/midi_input.hpp"
#include "rhombel/player/player.hpp"
#include "rhombel/player/base/sample_clock.hpp"
#include "rhombel/player/base/timed_event.hpp"
#include "rhombel_core/midi/event_kind.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel::player {

// A file being fed into a player: the sample times at which it starts (its time 0) and
// ends (its last event), and the feeder thread. Dropping it stops the feed as `stop`
// would and waits for the thread.
struct FileFeed {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::jthread feeder;  // none for a file without events
};

// Streams `events` (time order, seconds from the file's start) into `player` from a
// thread of its own, owned by the returned feed: it holds its own shares of the clock and
// the event channel, so the feed may outlive the player, and it ends after its last
// event, when it finds `stop` set (or the feed dropped) while waiting, or when the channel
// is closed, setting `done` in every case. Returns at once. The caller's thread.
[[nodiscard]] FileFeed play_file(const Player& player, std::vector<rhombel_core::midi::Timed> events,
                                 std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<std::atomic<bool>> done);

// The same on its parts: the channel to send on, the sample clock and the render-ahead in
// frames (each event goes out `ahead` frames before it is due, stamped with its due time).
[[nodiscard]] FileFeed play_file_on(Sender<TimedEvent> events, std::shared_ptr<SampleClock> clock, std::uint64_t ahead,
                                    std::vector<rhombel_core::midi::Timed> list,
                                    std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<std::atomic<bool>> done);

// Opens the first MIDI input port whose lower-cased name contains `wanted` lower-cased
// (an empty text takes the first port) with the player's input callback on it: its
// velocity table and key take, and no thru. Errors: "no MIDI input matching '{}'" with
// the text as given, or "cannot open MIDI input '{}': {}" with the port's full name and
// the port layer's reason. Nothing stays open on failure. The caller's thread.
[[nodiscard]] rhombel_core::Result<MidiConnection> connect_midi(const Player& player, const std::string& wanted);

}  // namespace rhombel::player
