#pragma once
// The handle through which the rest of the system plays sound live. Player::start
// builds the sample clock, the audio ring, the shared statistics, the heard-key feed,
// the channels, the output side for the mode and the render thread; dropping the
// handle stops all of it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "rhombel/keytake/key_take.hpp"
#include "rhombel/player/base/channel.hpp"
#include "rhombel/player/base/cmd.hpp"
#include "rhombel/player/host_render.hpp"
#include "rhombel/player/keys.hpp"
#include "rhombel/player/output_mode.hpp"
#include "rhombel/player/outputs.hpp"
#include "rhombel/threads/owned.hpp"
#include "rhombel/player/rec.hpp"
#include "rhombel/player/base/sample_clock.hpp"
#include "rhombel/player/base/stats.hpp"
#include "rhombel/player/base/timed_event.hpp"
#include "rhombel/player/base/velocity_table.hpp"
#include "rhombel_core/result.hpp"
#include "rhombel_core/stream/engine.hpp"

namespace rhombel::player {

// The output rate of a mode: the sound server's default output (shared), the exclusive
// device's probed rate (exclusive), both through the installed outputs; 48000 (silent and
// any unknown mode), `host_rate` (host). An error text when it cannot be learned.
[[nodiscard]] rhombel_core::Result<double> output_rate(std::uint32_t mode, std::uint32_t host_rate);

// What Player::start installs as the engine's sound-thread hook: raises the calling
// thread to the "highest" class where permitted; never fails.
void raise_sound_thread() noexcept;

class Player {
public:
    // Starts playing `engine` (owned from here on; dropped on failure) with a requested
    // render-ahead `delay` in seconds on output `mode`; `host_rate` is used in host mode
    // only. Blocks until the output reports and, in shared and silent mode, up to 0.4 s
    // more while it measures the device's block. The error is one line for the user.
    // The caller's thread (not real-time).
    [[nodiscard]] static rhombel_core::Result<Player> start(std::unique_ptr<rhombel_core::stream::Engine> engine,
                                                            double delay, std::uint32_t mode, std::uint32_t host_rate);

    Player(Player&&) noexcept;
    Player& operator=(Player&&) = delete;
    Player(const Player&) = delete;
    // Sets `stop`, joins the render thread, then releases the output side.
    ~Player();

    // Sends Cmd::AllOff; a failed send is ignored. Any thread.
    void panic() const;
    // Sends Cmd::Engine: `engine` becomes the newest and the one before rings out. Made
    // ready here (wrapped to render pieces when the player renders pieces and the engine
    // cannot), so the render step only installs it. Dropped when the send fails. Any
    // thread but the render thread; allocates.
    void replace(std::unique_ptr<rhombel_core::stream::Engine> engine) const;
    // Sends a function for the layer mixer (Cmd::Layers); dropped uncalled when the
    // send fails. What it does on the render thread allocates nothing when what it needs
    // was made ready in it here (LayerMix::prepare, LayerMix::ring_record). Any thread;
    // allocates.
    void layers(std::move_only_function<void(rhombel_core::stream::layers::LayerMix&)> function) const;

    // Channels: copy `commands` and `events` to send from any thread; the application
    // polls `recorded` for take messages.
    Sender<Cmd> commands;
    Sender<TimedEvent> events;
    Receiver<Rec> recorded;
    // Shared records, also held by the threads that use them.
    std::shared_ptr<SampleClock> clock;
    std::shared_ptr<Stats> stats;
    std::shared_ptr<Keys> keys;
    std::shared_ptr<keytake::KeyTake> live_take;
    std::shared_ptr<VelocityTable> velocities;
    std::shared_ptr<std::atomic<bool>> stop;
    // Output side (one of them, by mode): the shared or exclusive output's thread, or the host's side.
    std::optional<std::thread> render_thread;
    OwnedThread device;
    std::unique_ptr<HostRender> host_render;
    // Figures.
    std::uint64_t ahead = 0;  // render-ahead target in frames (host mode: the delay)
    // (device frames per pull, delay frames) when `ahead` was raised above the delay.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> raised;
    bool pieces = false;
    std::string output_name;

private:
    Player() = default;
    // The tap writer, waited for after `stop` so that the file is finished (it drains at
    // most four seconds of samples) even when the program ends right after.
    std::thread tap_writer_;
    // The silent output's pacing thread, joined after `stop`.
    std::thread silent_;
};

}  // namespace rhombel::player
