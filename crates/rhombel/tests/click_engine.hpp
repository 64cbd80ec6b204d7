#pragma once
// A test engine for the player: a click of `level` at the frame of every note-on with a
// velocity, an optional steady tone, and a log of every event it is handed (with the
// render call it arrived before). It can refuse pieces, and report idle on demand.
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "rhombel_core/stream/engine.hpp"

namespace test_support {

struct Heard {
    std::uint64_t call = 0;  // render calls made before this event came
    std::size_t offset = 0;
    std::uint8_t channel = 0;
    rhombel_core::midi::EventKind kind;
};

// What a click engine reports, kept apart so a test can read it after the engine moved
// into the player.
struct ClickLog {
    std::vector<Heard> events;
    std::vector<std::size_t> piece_sizes;  // frames asked per render call
    std::atomic<int> pieces_asked{0};
    std::atomic<int> alive{0};
    std::atomic<int> forgets{0};
    ClickLog() {
        events.reserve(1 << 16);
        piece_sizes.reserve(1 << 16);
    }
};

class ClickEngine final : public rhombel_core::stream::Engine {
public:
    explicit ClickEngine(std::shared_ptr<ClickLog> log, bool can_pieces = true, float tone = 0.0f, float level = 0.5f)
        : log_(std::move(log)), can_pieces_(can_pieces), tone_(tone), level_(level) {
        pending_.reserve(1024);
        ++log_->alive;
    }
    ~ClickEngine() override { --log_->alive; }

    void event(std::size_t offset, rhombel_core::midi::EventKind kind) noexcept override { event_on(offset, 0, kind); }
    void event_on(std::size_t offset, std::uint8_t channel, rhombel_core::midi::EventKind kind) noexcept override {
        if (log_->events.size() < log_->events.capacity()) log_->events.push_back({calls_, offset, channel, kind});
        if (kind.is_note_on() && kind.velocity() != 0 && pending_.size() < pending_.capacity())
            pending_.push_back(offset);
    }
    void process(std::span<float> left, std::span<float> right) noexcept override {
        render(left.first(1024), right.first(1024));
    }
    bool pieces() const noexcept override {
        ++log_->pieces_asked;
        return can_pieces_;
    }
    void process_piece(std::span<float> left, std::span<float> right) noexcept override { render(left, right); }
    bool idle() const noexcept override { return idle_when_quiet && tone_ == 0.0f && pending_.empty(); }
    std::size_t active_voices() const noexcept override { return pending_.size(); }
    void prefetch(std::uint8_t, std::uint8_t) noexcept override {}
    void forget_announced() noexcept override { ++log_->forgets; }
    std::size_t notes_ahead() const noexcept override { return 0; }
    rhombel_core::stream::Parts take_parts() noexcept override { return {}; }
    rhombel_core::stream::Parts last_piece() const noexcept override { return {}; }
    void prefetch_on(std::uint8_t, std::uint8_t, std::uint8_t) noexcept override {}
    rhombel_core::stream::layers::LayerMix* layers() noexcept override { return nullptr; }
    std::optional<rhombel_core::stream::TakenRoom> take_room() override { return std::nullopt; }

    bool idle_when_quiet = false;

private:
    void render(std::span<float> left, std::span<float> right) noexcept {
        const std::size_t n = left.size();
        if (log_->piece_sizes.size() < log_->piece_sizes.capacity()) log_->piece_sizes.push_back(n);
        for (std::size_t k = 0; k < n; ++k) left[k] = right[k] = tone_;
        for (std::size_t at : pending_)
            if (at < n) left[at] = right[at] = tone_ + level_;
        pending_.clear();
        ++calls_;
    }

    std::shared_ptr<ClickLog> log_;
    bool can_pieces_;
    float tone_, level_;
    std::vector<std::size_t> pending_;
    std::uint64_t calls_ = 0;
};

}  // namespace test_support
