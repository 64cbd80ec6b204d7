/*
 * Keeps the newest second of sound in a ring sized once at construction, and hands it over in time
 * order as a take's lead-in.
 */
#include "rhombel/player/recorder.hpp"

#include <utility>

#include "rhombel/player/output_mode.hpp"

namespace rhombel::player {

Recorder::Recorder(Sender<Rec> sender, double rate_hz) : rec(std::move(sender)), rate(rate_hz) {
    history.assign(2 * frames_floor(1.0, rate), 0.0f);
}

void Recorder::keep(const float* samples, std::size_t count) noexcept {
    const std::size_t cap = history.size();
    // A rate below 1 Hz gives an empty ring, and the modulo below would divide by zero.
    if (cap == 0) return;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = (history_start + history_size) % cap;
        history[at] = samples[i];
        if (history_size < cap) {
            ++history_size;
        } else {
            // In a full ring the write landed on the oldest sample, so the start moves past it.
            history_start = (history_start + 1) % cap;
        }
    }
}

std::vector<float> Recorder::lead_in() {
    const std::size_t cap = history.size();
    // With 20000 of 96000 samples held, 76000 zeros come first.
    std::vector<float> out(cap - history_size, 0.0f);
    out.reserve(cap);
    for (std::size_t i = 0; i < history_size; ++i) out.push_back(history[(history_start + i) % cap]);
    history_start = 0;
    history_size = 0;
    return out;
}

bool Recorder::nothing_held() const noexcept {
    for (const auto& h : held)
        if (h.any()) return false;
    return true;
}

}  // namespace rhombel::player
