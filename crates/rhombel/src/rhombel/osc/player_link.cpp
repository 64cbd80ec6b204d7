/*
 * Adapts a running player to the interface that the OSC listener calls. The adapter copies the
 * player's senders and shared handles once, so later calls go straight to those and never through
 * the player object. The command-line `listen` wraps its player this way and hands it to the
 * general overload together with the vivid colour finder.
 */
#include "rhombel/osc/player_link.hpp"

namespace rhombel::osc {
namespace {

class PlayerLink final : public PlayerSide {
public:
    explicit PlayerLink(const player::Player& p)
        : events_(p.events),
          commands_(p.commands),
          clock_(p.clock),
          stats_(p.stats),
          velocities_(p.velocities),
          ahead_(p.ahead) {}

    std::uint64_t stamp() const noexcept override { return clock_->now() + ahead_; }
    double rate() const noexcept override { return clock_->rate; }
    void event(std::uint64_t time, std::uint8_t channel, rhombel_core::midi::EventKind kind) noexcept override {
        (void)events_.send({time, channel, kind});
    }
    void all_off() noexcept override { (void)commands_.send(player::Cmd::AllOff{}); }
    std::uint8_t velocity(std::uint8_t incoming) noexcept override {
        // At 0 the velocity is played as it came and `apply` is not called.
        if (velocities_->for_all.load(std::memory_order_relaxed) == 0) return incoming;
        return velocities_->apply(incoming);
    }
    float take_reduction() noexcept override { return stats_->reduction_osc.take(); }

private:
    player::Sender<player::TimedEvent> events_;
    player::Sender<player::Cmd> commands_;
    std::shared_ptr<player::SampleClock> clock_;
    std::shared_ptr<player::Stats> stats_;
    std::shared_ptr<player::VelocityTable> velocities_;
    // Copied at construction: a later change to the player's own value would not reach `stamp`.
    std::uint64_t ahead_;
};

}  // namespace

std::shared_ptr<PlayerSide> player_side(const player::Player& player) { return std::make_shared<PlayerLink>(player); }

rhombel_core::Result<OscIn> listen(const player::Player& player, std::uint16_t port, std::string name) {
    return listen(player_side(player), port, std::move(name), vivid_colour_finder(), Serves::PlayerOnly);
}

}  // namespace rhombel::osc
