#include "rhombel_core/dsp/heard_turns.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace rhombel_core::dsp {

Kept KEPT;

namespace {

constexpr std::size_t GRID_COUNT = 4096;

double grid_step(double fs) noexcept { return std::min(fs / 2, 20000.0) / GRID_COUNT; }

}  // namespace

HeardGrid heard_turns(double fs) {
    const std::uint64_t key = std::bit_cast<std::uint64_t>(fs);
    const double step = grid_step(fs);
    std::lock_guard guard(KEPT.lock);
    for (const auto& [rate, table] : KEPT.entries) {
        if (rate == key) return HeardGrid{GRID_COUNT, step, table};
    }
    auto table = std::make_shared<HeardTable>(GRID_COUNT + 1);
    for (std::size_t k = 0; k <= GRID_COUNT; ++k) {
        const double w = 2 * std::numbers::pi * static_cast<double>(k) * step / fs;
        (*table)[k] = {std::cos(w), std::sin(w), std::cos(2 * w), std::sin(2 * w)};
    }
    std::shared_ptr<const HeardTable> shared = std::move(table);
    KEPT.entries.emplace_back(key, shared);
    return HeardGrid{GRID_COUNT, step, std::move(shared)};
}

double unit_heard_gain(const HeardGrid& grid, double sum, double fs) noexcept {
    return 1 / std::sqrt(grid.step * sum * 2 / (3 * fs));
}

}  // namespace rhombel_core::dsp
