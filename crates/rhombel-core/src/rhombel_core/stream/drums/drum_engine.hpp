#pragma once
// The kit engine: thirteen piece voices (and, when the sound asks for them, a drum
// machine, an equaliser and a room) played by events at frame offsets and rendered in
// blocks of at most 1024 frames.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "rhombel_core/drums/hit.hpp"
#include "rhombel_core/drums/kind.hpp"
#include "rhombel_core/eq/eq.hpp"
#include "rhombel_core/midi/event_kind.hpp"
#include "rhombel_core/params/params.hpp"
#include "rhombel_core/result.hpp"
#include "rhombel_core/stream/drums/room_setup.hpp"
#include "rhombel_core/stream/drums/sounding.hpp"
#include "rhombel_core/stream/engine.hpp"
#include "rhombel_core/stream/machine/machine.hpp"
#include "rhombel_core/stream/parts.hpp"

namespace rhombel_core::stream::layers {
class LayerPool;
}

namespace rhombel_core::stream::drums {

// A hit waiting for a later frame: a brush touch, a sweep touch (level 1.0) or a roll
// stroke (level 0.4, which first damps the snare's ringing sound).
struct Scheduled {
    std::uint64_t due = 0;   // absolute frame
    std::uint8_t piece = 0;  // Kind number
    rhombel_core::drums::Hit hit;
    double level = 1.0;
};

// The brush sweep held on the snare: its velocity and the frame of its next touch.
struct Sweep {
    std::uint8_t velocity = 0;
    std::uint64_t next = 0;
};

// An event queued for the coming block.
struct Queued {
    std::size_t offset = 0;
    midi::EventKind kind;
};

// A stretch of frames every voice renders in one call, between the engine's points of
// contact: events, due hits and the sympathy drive's 256-frame steps, counted on the
// engine's clock. A block that begins inside a step cuts it in two: its second part goes
// on with the drive the step began with.
struct Slice {
    std::size_t start = 0;  // frame within the rendered batch
    std::size_t len = 0;
    bool drive = true;  // a step begins here: the snare's sympathetic drive is set anew
};

// What one voice does at the start of a slice, before it renders it: the events and due
// hits of the kit engine, in the order the engine met them.
struct VoiceStep {
    enum class What : std::uint8_t {
        Strike,  // the hit; a level below 1 first scales the ringing sound (a roll stroke)
        Fade,    // when sounding, falls with the per-sample factor in `value`
        Brush,   // the held sweep's level becomes `value` (0 ends it)
    };
    What what = What::Strike;
    std::uint32_t slice = 0;  // index of the slice in the batch
    double value = 1.0;
    rhombel_core::drums::Hit hit;  // Strike only
};

// What the drum machine does at the start of a slice.
struct MachineStep {
    enum class What : std::uint8_t { Hit, Choke, ChokeAll };
    What what = What::Hit;
    std::uint32_t slice = 0;
    std::uint8_t row = 0;
    std::uint8_t velocity = 0;
    double seconds = 0.0;  // Choke and ChokeAll
};

class DrumEngine final : public Engine {
public:
    using RoomPtr = std::unique_ptr<room::Room, void (*)(room::Room*)>;

    // Builds the engine of a sound at `rate` Hz (above 0) with `seed`: the thirteen
    // pieces on thirteen threads of their own (designed, calibrated, voiced), then the
    // drum machine, the equaliser and the room. Runs on the caller's thread, never on a
    // render thread; blocks until the builds end; allocates everything the render path
    // needs. Fails with "a piece's build" when a build ends abnormally (after all
    // thirteen have ended).
    [[nodiscard]] static Result<DrumEngine> make(const params::Params& params, double rate, std::uint64_t seed);

    // Assembles an engine from thirteen finished voices (in Kind order) with no drum
    // machine, equaliser or room and the output gain of 0 dB (KIT_OUTPUT_SCALE). The
    // last step of make; also how tests and tools play voices they built themselves.
    // Aborts unless there are exactly thirteen voices.
    DrumEngine(std::vector<Sounding> voices, double rate, std::uint64_t seed);

    DrumEngine(DrumEngine&&) noexcept;
    DrumEngine& operator=(DrumEngine&&) noexcept;
    ~DrumEngine() override;

    // --- the engine interface (owner's thread; nothing here blocks or locks) ---
    void event(std::size_t offset, midi::EventKind kind) noexcept override;
    void process(std::span<float> left, std::span<float> right) noexcept override;
    // True. Asked by a live player before it plays: the threads that render the pieces
    // side by side come up now, on the asking thread, instead of at the first piece on the
    // render thread (loading the threading library's parts and starting its threads there
    // took a block of 5 to 13 ms).
    bool pieces() const noexcept override;
    void process_piece(std::span<float> left, std::span<float> right) noexcept override;
    // Idle and voices count what is heard: a faint voice (Sounding::faint) is neither.
    bool idle() const noexcept override;
    std::size_t active_voices() const noexcept override;
    Parts take_parts() noexcept override;
    Parts last_piece() const noexcept override { return last_stats_; }
    void event_on(std::size_t offset, std::uint8_t channel, midi::EventKind kind) noexcept override;
    std::optional<TakenRoom> take_room() override;
    bool batches() const noexcept override { return true; }
    // Plans the queued events of a whole block; allocates (offline only).
    void close_block() override;
    std::size_t render_closed(std::span<float> left, std::span<float> right, std::span<bool> idle) noexcept override;

    // Where process renders the pieces: on `pool` (nullptr: the process-wide layer pool,
    // the default) or, with alone, all on the owner's thread; process_piece always
    // renders them on the owner's thread. The samples are the same either way. Owner's
    // thread, between blocks.
    void use_pool(layers::LayerPool* pool) noexcept {
        pool_ = pool;
        alone_ = false;
    }
    void render_alone() noexcept { alone_ = true; }

    // The render call behind process and process_piece: plays the queued events and the
    // scheduled hits at their frames and renders n frames (n at most 1024 and at most
    // either buffer's length, else it aborts) into left and right, overwriting them.
    // `piece_mode` is handed to the room. The pieces render as use_pool says,
    // each into a list of its own, summed in piece order afterwards. No allocation of its
    // own in steady state; struck voices allocate their hits.
    void run(std::span<float> left, std::span<float> right, std::size_t n, bool piece_mode) noexcept;

    // A brush stroke on piece `piece` (Kind number) at `velocity`: sixteen quiet touches
    // spread over the next 15 ms, their timing chosen so that the piece's low modes add
    // up evenly. Schedules from the current event frame. Render thread; allocates the
    // sixteen hits.
    void brush(std::size_t piece, std::uint8_t velocity);

    // Schedules the held sweep's touches on the snare from its next frame up to (not
    // including) the absolute frame `end`. Nothing when no sweep is held.
    void sweep_touches(std::uint64_t end);

    // --- read access for the owner (tests, tools, statistics) ---
    [[nodiscard]] const std::vector<Sounding>& voices() const noexcept { return pieces_; }
    [[nodiscard]] const std::vector<Scheduled>& scheduled() const noexcept { return scheduled_; }
    [[nodiscard]] std::optional<Sweep> sweep() const noexcept { return sweep_; }
    [[nodiscard]] std::uint8_t brushes() const noexcept { return brushes_; }
    [[nodiscard]] std::uint64_t clock() const noexcept { return clock_; }
    [[nodiscard]] double rate() const noexcept { return rate_; }
    [[nodiscard]] float gain() const noexcept { return gain_; }
    [[nodiscard]] const std::string& room_key() const noexcept { return room_key_; }
    [[nodiscard]] const std::optional<machine::Machine>& machine() const noexcept { return machine_; }
    [[nodiscard]] bool has_eq() const noexcept { return eq_.has_value(); }
    [[nodiscard]] bool has_room() const noexcept { return room_ != nullptr; }

private:
    void handle(midi::EventKind kind);
    void note_on(std::uint8_t key, std::uint8_t velocity);
    void strike_acoustic(rhombel_core::drums::Kind piece, rhombel_core::drums::Zone zone, bool brushable,
                         std::uint8_t velocity);
    void fade_out(std::size_t piece, double seconds);
    void roll(std::uint8_t velocity);
    void start_sweep(std::uint8_t velocity);
    void end_sweep();
    void all_off();
    bool strike_due();
    void plan(std::size_t n, std::uint64_t& segments, std::uint64_t& note_starts);
    void step(std::size_t piece, VoiceStep::What what, double value, rhombel_core::drums::Hit hit = {});
    void machine_step(MachineStep step);
    void grow(std::size_t frames);
    void start_batch() noexcept;
    void render_voices(bool threads, bool here) noexcept;
    void render_voice(std::size_t k) noexcept;
    void drive_snare(std::size_t slice) noexcept;
    bool take_driver(std::size_t d) noexcept;
    void sum_voices() noexcept;
    void machine_block(std::size_t block) noexcept;
    void room_and_gain(std::span<float> left, std::span<float> right, std::size_t n, bool piece_mode) noexcept;
    void count_load(std::uint64_t& voices, std::uint64_t& partials) const noexcept;

    std::optional<Sweep> sweep_;
    std::vector<Sounding> pieces_;
    std::vector<Queued> events_;
    std::vector<Queued> taken_;  // the queue's second storage, swapped in while a block runs
    std::vector<Scheduled> scheduled_;
    std::vector<double> mix_left_;  // the batch's sum of every voice, then the machine
    std::vector<double> mix_right_;
    // The batch being planned and rendered: its slices, each block's first slice and
    // frame count, and what each voice and the machine do.
    std::vector<Slice> slices_;
    std::vector<std::size_t> block_slice_;
    std::vector<std::size_t> block_frames_;
    std::vector<std::uint8_t> block_calm_;  // no sweep and no hit waiting after the block
    std::size_t batch_frames_ = 0;
    std::vector<std::vector<VoiceStep>> steps_;
    std::vector<MachineStep> machine_steps_;
    std::size_t machine_at_ = 0;
    // Each voice's own output over the batch (left then right, `capacity_` frames
    // each), whether it sounded, and whether it was silent or faint after each block.
    std::vector<double> voice_out_;
    std::size_t capacity_ = 0;
    std::vector<std::uint8_t> sounded_;
    std::vector<std::uint8_t> silent_after_;
    // The drive of each driving piece at the start of each slice (-inf while silent).
    std::vector<double> drives_;
    struct DriveSync;
    std::unique_ptr<DriveSync> drive_sync_;
    layers::LayerPool* pool_ = nullptr;
    bool alone_ = false;
    std::string room_key_ = "off";
    std::optional<machine::Machine> machine_;
    std::optional<eq::Eq> eq_;
    RoomPtr room_{nullptr, nullptr};
    double rate_ = 48000.0;
    std::uint64_t random_ = 0;
    std::uint64_t clock_ = 0;
    std::uint64_t event_frame_ = 0;
    // Frames of the current 256-frame drive step still to come after the last block.
    std::size_t step_left_ = 0;
    Parts parts_stats_;
    Parts last_stats_;
    float gain_ = static_cast<float>(KIT_OUTPUT_SCALE);
    bool room_taken_ = false;
    std::uint8_t brushes_ = 0;
};

// Tests only: makes the build of `kind` end abnormally (nullopt: no fault). Any thread.
void fail_piece_build_for_tests(std::optional<rhombel_core::drums::Kind> kind) noexcept;

}  // namespace rhombel_core::stream::drums
