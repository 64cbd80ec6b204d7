#include "rhombel/render/velocities.hpp"

#include <algorithm>
#include <cmath>

namespace rhombel::render {
namespace {

constexpr int SOFTEST_VELOCITY = 1;
constexpr int LOUDEST_VELOCITY = 127;
// The curve's input runs over the velocities 1..127: (v - 1) / 126.
constexpr double VELOCITY_STEPS = LOUDEST_VELOCITY - SOFTEST_VELOCITY;

}  // namespace

void shape_velocities(std::span<rhombel_core::midi::Timed> events, const touch::Touch& touch) noexcept {
    if (!touch.all_notes) return;
    const int softest = std::clamp<int>(touch.softest, SOFTEST_VELOCITY, LOUDEST_VELOCITY);
    const int loudest = std::clamp<int>(touch.loudest, SOFTEST_VELOCITY, LOUDEST_VELOCITY);
    const int span = loudest - softest;
    for (auto& e : events) {
        if (!e.kind.is_note_on() || e.kind.velocity() == 0) continue;
        const double x = (std::min<int>(e.kind.velocity(), LOUDEST_VELOCITY) - SOFTEST_VELOCITY) / VELOCITY_STEPS;
        const double v = std::round(softest + touch.curve(x) * span);
        e.kind.b = static_cast<std::uint8_t>(std::clamp(v, double{SOFTEST_VELOCITY}, double{LOUDEST_VELOCITY}));
    }
}

}  // namespace rhombel::render
