#pragma once
// The layer mixer: up to five engines played at once as layers of one sound, each in a
// slot 0..4 with its MIDI channels, level, delay and octave shift. Installed engines
// hand their rooms over as halls, which several layers can share; replaced engines
// ring out. The mixer is itself an engine.
//
// The mixer belongs to one thread at a time (the player's render thread or an offline
// render); every operation and every write of the public fields happens there,
// between calls. Only inside run do other threads touch the engines.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "rhombel_core/stream/disposal.hpp"
#include "rhombel_core/stream/engine.hpp"
#include "rhombel_core/stream/layers/block_threads.hpp"
#include "rhombel_core/stream/layers/hall.hpp"
#include "rhombel_core/stream/layers/layer.hpp"
#include "rhombel_core/stream/layers/layer_pool.hpp"
#include "rhombel_core/stream/layers/ringing.hpp"

namespace rhombel_core::stream::layers {

inline constexpr std::size_t SLOTS = 5;
// Retired engines that ring out in full; retiring one more cuts the others down to a
// short ring-out.
inline constexpr std::size_t RINGING_KEPT = 3;
// Ringing engines a mixer is prepared for: the kept ones and those cut short that are
// still fading. An engine retired beyond this ends the shortest ring-out at once.
inline constexpr std::size_t RINGING_RESERVED = 8;
// Engines one render call is prepared for: every slot and the reserved ringing ones.
inline constexpr std::size_t ENGINES_RESERVED = SLOTS + RINGING_RESERVED;

// The last value of one pedal on one channel and the pedal event number it got.
struct PedalEntry {
    std::uint8_t value = 0;
    std::uint64_t sequence = 0;
};

class LayerMix final : public Engine {
public:
    // An empty mixer at `rate` Hz, prepared before play: the working lists and the
    // render buffers of ENGINES_RESERVED engines are allocated here, so that render
    // calls allocate nothing from the first one on. `pool` is the pool for piece mode;
    // null means the process-wide layer pool, used once its threads are up (they are
    // brought up when piece mode begins with two layers or more).
    // Allocates; the owner's thread.
    explicit LayerMix(double rate, LayerPool* pool = nullptr);
    ~LayerMix() override;

    // Where retired engines, rooms and dropped halls go to be freed off this thread.
    // Without one they are freed in place, which suits offline renders. Owner's thread.
    void set_disposal(std::shared_ptr<Disposal> disposal) noexcept { disposal_ = std::move(disposal); }

    // An engine made ready on the control side for set on the render thread: its room
    // already a hall, its event queue reserved, and the record that the engine it
    // replaces rings out in, so that set allocates nothing.
    struct Prepared {
        std::unique_ptr<Engine> engine;
        std::unique_ptr<Hall> hall;  // the engine's room, none when it has none
        EventQueue queue;            // reserved for the layer's delayed events
        std::unique_ptr<Ringing> ring;
    };
    // Takes the engine's room (take_room) into a hall and makes the rest of a Prepared.
    // Allocates; any thread but the one the mixer renders on, before the engine plays.
    [[nodiscard]] static Prepared prepare(std::unique_ptr<Engine> engine);
    // A record for retire to ring an engine out in. Allocates; any thread.
    [[nodiscard]] static std::unique_ptr<Ringing> ring_record();

    // Installs a prepared engine in slot 0..4; the engine there before rings out in
    // `ready.ring`. Adopts the hall (or keeps the slot's hall when the room keys are
    // equal, and gives the new one to the disposal). Allocates nothing in piece mode;
    // outside it, starts the kept threads the engines now need. A slot above 4, or no
    // engine, aborts.
    void set(std::size_t slot, Prepared ready, LayerSettings settings);
    // The same with an engine not yet prepared: prepares it here, so it allocates. For
    // owners off the render thread (before play, offline renders).
    void set(std::size_t slot, std::unique_ptr<Engine> engine, LayerSettings settings);
    // Empties slot 0..4; its engine rings out in `record`, which is taken only when the
    // slot holds an engine (an empty record there aborts). `hard` first releases every
    // key and pedal on it. Allocates as the prepared set does. A slot above 4 aborts.
    void retire(std::size_t slot, bool hard, std::unique_ptr<Ringing>& record);
    // The same with a record made here, so it allocates: for owners off the render thread.
    void retire(std::size_t slot, bool hard);
    // Renders `frames` (at most 1024) frames into the first `frames` elements of left
    // and right, overwriting them. No lock; allocates nothing in steady state. Lists
    // shorter than `frames` abort.
    void run(std::span<float> left, std::span<float> right, std::size_t frames) noexcept;

    // Engine operations.
    void event(std::size_t offset, midi::EventKind kind) noexcept override;
    void process(std::span<float> left, std::span<float> right) noexcept override;
    bool pieces() const noexcept override;
    void process_piece(std::span<float> left, std::span<float> right) noexcept override;
    bool idle() const noexcept override;
    std::size_t active_voices() const noexcept override;
    void prefetch(std::uint8_t key, std::uint8_t velocity) noexcept override;
    void forget_announced() noexcept override;
    std::size_t notes_ahead() const noexcept override;
    Parts take_parts() noexcept override;
    Parts last_piece() const noexcept override;
    void prefetch_on(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) noexcept override;
    void event_on(std::size_t offset, std::uint8_t channel, midi::EventKind kind) noexcept override;
    LayerMix* layers() noexcept override { return this; }
    // None: the mixer keeps its halls.
    std::optional<TakenRoom> take_room() override { return std::nullopt; }

    // Fields the owner reads and writes directly between calls (see the class comment).
    std::array<std::optional<Layer>, SLOTS> slots;
    std::uint8_t room_mask = 0;  // bit i: slot i plays in the shared room
    std::size_t room_slot = 0;   // slot whose hall is the shared room
    // Per MIDI channel 0..15 and pedal kind (Sustain, Sostenuto, Soft).
    std::array<std::array<PedalEntry, 3>, 16> pedals{};
    // Retired engines that still ring, oldest first.
    std::vector<std::unique_ptr<Ringing>> ringing;
    // Adopted rooms; a freed hall leaves an empty place so the other indices stay valid.
    std::vector<std::unique_ptr<Hall>> halls;
    std::uint64_t room_time_total = 0;  // ns in hall rooms since the last take_parts
    std::uint64_t room_time_last = 0;   // ns in hall rooms during the last call
    double rate;
    std::uint64_t frame = 0;           // first frame of the next call
    std::uint64_t pedal_sequence = 0;  // pedal events received
    // pieces has been called; never cleared. Mutable because pieces is a const query
    // in the engine interface and still switches the mixer's mode (and, the first time
    // with two layers or more, starts the pool's threads).
    mutable bool piece_mode = false;

private:
    // Per-call routing entry of one engine (layers in slot order, then ringing ones).
    struct PlanEntry {
        Engine* engine = nullptr;
        std::optional<std::size_t> target;
        float room_gain = 1.0f;
        std::optional<std::size_t> fade_source;
        float fs = 0.0f, fe = 0.0f;  // fade weights at the start and end of the call
        float g0 = 0.0f, g1 = 0.0f;  // gain at the start and end of the call
    };
    using Pair = std::pair<std::vector<float>, std::vector<float>>;

    void route(LayerSettings const& settings, Held& held, EventQueue& queue, Engine& engine, std::size_t offset,
               midi::EventKind kind) noexcept;
    void deliver_due(EventQueue& queue, Engine& engine, std::size_t n) noexcept;
    void deliver_all_due(std::size_t n) noexcept;
    void choose_targets(std::uint64_t fade_frames) noexcept;
    void plan_engines(std::size_t n, std::uint64_t fade_frames) noexcept;
    void count_feeders() noexcept;
    void render_engines(std::size_t n, bool chunk) noexcept;
    void render_alone(std::span<float> left, std::span<float> right, std::size_t n, bool chunk) noexcept;
    void mix_engines(std::span<float> left, std::span<float> right, std::size_t n, bool chunk) noexcept;
    void run_halls(std::span<float> left, std::span<float> right, std::size_t n, bool chunk) noexcept;
    void render_one(Engine& engine, std::span<float> left, std::span<float> right, std::size_t n, bool chunk) noexcept;
    void hall_step(Hall& hall, float gain, std::span<float> left, std::span<float> right, std::size_t n,
                   bool chunk) noexcept;
    void run_room(Hall& hall, std::span<float> left, std::span<float> right, std::size_t n, bool chunk) noexcept;
    Hall& hall_at(std::size_t index) noexcept;
    std::optional<std::size_t> adopt(std::unique_ptr<Hall> hall) noexcept;
    void start_block_threads();
    void clean_up() noexcept;
    template <class T>
    void dispose(std::unique_ptr<T> object) noexcept;

    LayerPool* pool_;
    std::shared_ptr<Disposal> disposal_;
    BlockThreads block_threads_;
    // Working lists kept for their capacity.
    std::vector<PlanEntry> plan_;
    std::vector<std::size_t> feeders_;
    std::vector<std::size_t> target_count_;
    std::vector<char> shared_;
    std::vector<char> fade_source_;
    std::vector<Pair> buffers_;
    std::vector<Queued> due_;
    std::vector<std::size_t> own_, jobs_, order_;
    std::uint64_t room_ns_ = 0;  // measured in the current call
    bool measuring_ = false;
};

}  // namespace rhombel_core::stream::layers
