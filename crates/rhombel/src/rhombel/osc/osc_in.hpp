#pragma once
// The OSC server handle: the listener and limiting-report threads, the request inboxes the
// live application's tick drains, and the timed MIDI route. Dropping it stops the server.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "rhombel/midiout/sink.hpp"
#include "rhombel/osc/channels_ask.hpp"
#include "rhombel/osc/inbox.hpp"
#include "rhombel/osc/level.hpp"
#include "rhombel/osc/live_out.hpp"
#include "rhombel/osc/picture_colour.hpp"
#include "rhombel/osc/player_side.hpp"
#include "rhombel/osc/preset_ask.hpp"
#include "rhombel/osc/render_ask.hpp"
#include "rhombel/osc/space_ask.hpp"
#include "rhombel/osc/video_ask.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel::osc {

// Inbox capacities: a flood beyond them is dropped and counted in `dropped`.
inline constexpr std::size_t ASK_CAPACITY = 256;
inline constexpr std::size_t LEVEL_CAPACITY = 1024;
// Picture-colour requests: two threads and a queue of 16.
inline constexpr std::size_t PICTURE_THREADS = 2;
inline constexpr std::size_t PICTURE_CAPACITY = 16;

struct ServerState;

// What a server carries out: every request (the desktop program, whose tick takes the
// queued ones), or only what the player answers by itself (notes, pedals, all-off, pings
// and limiting reports), every request for the desktop program then counted as ignored
// and queued nowhere.
enum class Serves : std::uint8_t { Desktop, PlayerOnly };

class OscIn {
public:
    OscIn() = default;
    OscIn(OscIn&&) noexcept = default;
    OscIn& operator=(OscIn&&) = delete;
    OscIn(const OscIn&) = delete;
    // The stop sequence: the route is removed, "/qv/stop" wakes the listener, both threads
    // are joined; requests still queued are dropped unanswered.
    ~OscIn();

    // Installs a route to `sink` (notes and controllers then go there at their bundle time
    // instead of to the player), or removes it with none. The owner's thread.
    void route(std::unique_ptr<midiout::Sink> sink);

    // Messages acted on and messages ignored. Any thread.
    std::shared_ptr<std::atomic<std::uint64_t>> messages, ignored;
    // Requests refused because they did not come from a socket of the user the program
    // runs as (counted here only, neither as acted on nor as ignored). Any thread.
    std::shared_ptr<std::atomic<std::uint64_t>> refused;
    std::shared_ptr<std::atomic<bool>> stop;
    std::optional<std::thread> listener;
    std::shared_ptr<LiveOut> live_out;
    // The requests for the application's tick; take() never waits.
    std::shared_ptr<Inbox<VideoAsk>> videos;
    std::shared_ptr<Inbox<RenderAsk>> renders;
    std::shared_ptr<Inbox<ChannelsAsk>> channel_asks;
    std::shared_ptr<Inbox<Level>> levels;
    std::shared_ptr<Inbox<PresetAsk>> presets;
    std::shared_ptr<Inbox<SpaceAsk>> spaces;
    std::optional<std::thread> report;
    std::uint16_t port = 0;  // the port bound
    std::shared_ptr<PicturePool> pictures;

    // Requests dropped because an inbox, the picture pool or the route was full. Any thread.
    [[nodiscard]] std::uint64_t dropped() const;

    // What the threads share beyond the fields above (the socket, the limiting subscriber).
    std::shared_ptr<ServerState> state;
};

// Starts the server on 127.0.0.1:`port` (0: the system chooses) for `player`, answering
// pings with `name`; picture colours are found with `finder`; `serves` says which requests
// are carried out. The error is one line:
// "port {} is in use by another program", "port {} cannot be opened ({})" or the system's
// reason. The caller's thread; starts two threads and the picture pool.
[[nodiscard]] rhombel_core::Result<OscIn> listen(std::shared_ptr<PlayerSide> player, std::uint16_t port,
                                                 std::string name, ColourFinder finder,
                                                 Serves serves = Serves::Desktop);

}  // namespace rhombel::osc
