#pragma once
// The one interface through which every sound source is played and rendered in blocks
// of 1024 frames. An engine is owned by one thread at a time, which calls every
// operation; engines move between threads only whole.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "rhombel_core/midi/event_kind.hpp"
#include "rhombel_core/stream/parts.hpp"

namespace rhombel_core::stream {

namespace room {
class Room;
}
namespace layers {
class LayerMix;
}

inline constexpr std::size_t BLOCK = 1024;
// The most blocks an engine renders in one offline batch. The pieces render side by side
// and the batch waits for the slowest, so a long batch lets the pieces' loads even out
// (a crash busy in one bar, the snare in the next): 128 blocks render the busy groove
// about a tenth faster on eight cores than 16 did, for some 30 MB more while rendering.
inline constexpr std::size_t BATCH = 128;

// Set once at start by the live application; read at the start of every engine call.
// While it is set, engines fill their statistics records.
inline std::atomic<bool> MEASURING{false};

// What take_room hands over: the room (absent when there is none or it was taken
// before), the room's key text and the engine's linear output gain.
struct TakenRoom {
    std::unique_ptr<room::Room, void (*)(room::Room*)> room{nullptr, nullptr};
    std::string room_key;
    float gain = 1.0f;
};

// The operations every sound source offers, in this order. `event`, `process`, `idle`
// and `active_voices` each engine defines; the others have bodies that suit an engine
// which renders only whole blocks, prepares nothing ahead, keeps no statistics and holds
// no room of its own.
class Engine {
public:
    virtual ~Engine() = default;

    // Queues an event for the coming block at a frame offset (clamped to 1023 by the kit).
    virtual void event(std::size_t offset, midi::EventKind kind) noexcept = 0;
    // Renders exactly 1024 frames into left and right (each at least 1024 long).
    virtual void process(std::span<float> left, std::span<float> right) noexcept = 0;
    // True when the engine can render pieces shorter than a block. By default it cannot.
    virtual bool pieces() const noexcept { return false; }
    // Renders min(left.size(), 1024) frames. Called only on an engine whose `pieces`
    // answered true: the default aborts.
    virtual void process_piece(std::span<float> left, std::span<float> right) noexcept;
    // True when nothing sounds or waits.
    virtual bool idle() const noexcept = 0;
    // Sounding voices.
    virtual std::size_t active_voices() const noexcept = 0;
    // Announces a note before it is due; engines that do not prepare notes ignore it.
    virtual void prefetch(std::uint8_t /*key*/, std::uint8_t /*velocity*/) noexcept {}
    // Drops what `prefetch_on` announced. By default nothing was kept.
    virtual void forget_announced() noexcept {}
    // Notes prepared ahead. By default none.
    virtual std::size_t notes_ahead() const noexcept { return 0; }
    // Returns the running statistics since the last take and clears them. By default
    // an all-zero record.
    virtual Parts take_parts() noexcept { return {}; }
    // The statistics of the last call alone. By default an all-zero record.
    virtual Parts last_piece() const noexcept { return {}; }
    // As prefetch, with the MIDI channel the note will come on. By default ignored.
    virtual void prefetch_on(std::uint8_t /*channel*/, std::uint8_t /*key*/, std::uint8_t /*velocity*/) noexcept {}
    // As event, with the MIDI channel the event came on. By default the channel is not
    // looked at and the event goes to `event`.
    virtual void event_on(std::size_t offset, std::uint8_t /*channel*/, midi::EventKind kind) noexcept {
        event(offset, kind);
    }
    // The layer mixer answers itself; every other engine nothing (the default).
    virtual layers::LayerMix* layers() noexcept { return nullptr; }
    // Hands the engine's room over, one way. Engines that hold no room of their own
    // at all answer nothing (the default). Not real-time safe for the caller to drop
    // the room.
    virtual std::optional<TakenRoom> take_room() { return std::nullopt; }

    // Offline rendering of many blocks at once, for engines that can (answering true):
    // the events of a block are queued with event_on as for process, then close_block
    // ends that block (at most BATCH blocks stay closed); render_closed renders every
    // closed block, in order, into left and right (each at least 1024 frames per closed
    // block) using the threads of the task arena it is called in, and sets idle[b] when
    // the engine was idle after block b. Returns the blocks rendered. The samples are
    // the ones process would give for the same events, whatever the threads.
    virtual bool batches() const noexcept { return false; }
    virtual void close_block() {}
    virtual std::size_t render_closed(std::span<float> /*left*/, std::span<float> /*right*/,
                                      std::span<bool> /*idle*/) noexcept {
        return 0;
    }
};

}  // namespace rhombel_core::stream
