#include "rhombel_core/stream/room/room.hpp"

#include <algorithm>
#include <cmath>
#include <array>
#include <limits>
#include <variant>

#include "rhombel_core/result.hpp"
#include "rhombel_core/stream/conv/silence.hpp"
#include "rhombel_core/stream/room/guard.hpp"

namespace rhombel_core::stream::room {
namespace {

std::size_t saturating_add(std::size_t a, std::size_t b) noexcept {
    return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max() : a + b;
}

// True when every sample's magnitude is below the quiet threshold; a NaN is not quiet.
bool quiet(const float* x, std::size_t n) noexcept {
    bool q = true;
    for (std::size_t i = 0; i < n; ++i) q &= std::fabs(x[i]) < Room::QUIET;
    return q;
}

}  // namespace

Room::Room(std::span<const std::span<const float>> responses, double amount, double rate)
    : wet_l_(BLOCK, 0.0f),
      wet_r_(BLOCK, 0.0f),
      scratch_(BLOCK, 0.0f),
      hold_out_(static_cast<std::size_t>(0.2 * rate)),
      wet_(static_cast<float>(amount * 0.8)) {
    if (responses.size() != 2 && responses.size() != 4) abort_with("a room needs two or four responses");
    convolvers_.reserve(responses.size());
    for (std::size_t i = 0; i < responses.size(); ++i) {
        const unsigned stagger = responses.size() == 2 ? static_cast<unsigned>(2 * i) : static_cast<unsigned>(i);
        convolvers_.push_back(conv::Convolver::with_late(responses[i], stagger));
    }
    hold_in_ = hold_out_;
    for (const auto& r : responses) hold_in_ = std::max(hold_in_, guard(r, hold_out_));
}

namespace {

std::vector<std::span<const float>> spans_of(const reverb::Irs& irs) {
    if (const auto* two = std::get_if<reverb::Irs::Two>(&irs.responses)) return {two->left, two->right};
    const auto& four = std::get<reverb::Irs::Four>(irs.responses);
    return {four.ll, four.lr, four.rl, four.rr};
}

}  // namespace

Room::Room(const reverb::Irs& irs, double amount, double rate) : Room(spans_of(irs), amount, rate) {}

void Room::run(std::span<float> left, std::span<float> right, bool chunk) noexcept {
    const std::size_t n = chunk ? std::min(left.size(), BLOCK) : BLOCK;
    // In pieces the room counts and rests per 1024-sample block of its own clock, as it
    // does in whole blocks: a piece that crosses the end of such a block runs as two, so
    // that where the pieces begin changes no sample.
    std::size_t at = still_ ? wake(left.data(), right.data(), n, chunk) : 0;
    while (at < n) {
        const std::size_t len = chunk ? std::min(n - at, BLOCK - filled_) : BLOCK;
        mix(left.data() + at, right.data() + at, len, chunk);
        at += len;
        filled_ = chunk ? filled_ + len : BLOCK;
        if (filled_ == BLOCK) {
            filled_ = 0;
            settle();
        }
    }
}

std::size_t Room::wake(float* l, float* r, std::size_t n, bool chunk) noexcept {
    std::size_t first = 0;
    while (first < n && l[first] == 0.0f && r[first] == 0.0f) ++first;
    if (first == n) return 0;
    still_ = false;
    if (!chunk) return 0;
    // Before the sound the resting convolvers add nothing; from it on they work in blocks
    // that begin there.
    for (std::size_t i = 0; i < first; ++i) {
        l[i] = l[i] * dry_ + 0.0f * wet_;
        r[i] = r[i] * dry_ + 0.0f * wet_;
    }
    for (auto& c : convolvers_) c.restart();
    filled_ = 0;
    block_sound_ = false;
    block_loud_ = false;
    return first;
}

void Room::mix(float* l, float* r, std::size_t n, bool chunk) noexcept {
    const bool input_silent = conv::is_silent(l, n) && conv::is_silent(r, n);
    block_sound_ = block_sound_ || !input_silent;

    const std::span<const float> in_l(l, n), in_r(r, n);
    const std::span<float> wl(wet_l_.data(), n), wr(wet_r_.data(), n), sc(scratch_.data(), n);
    auto convolve = [chunk](conv::Convolver& c, std::span<const float> in, std::span<float> out) {
        if (chunk)
            c.process_chunk(in, out);
        else
            c.process(in, out);
    };
    if (convolvers_.size() == 2) {
        convolve(convolvers_[0], in_l, wl);
        convolve(convolvers_[1], in_r, wr);
    } else {
        convolve(convolvers_[0], in_l, wl);
        convolve(convolvers_[1], in_l, wr);
        convolve(convolvers_[2], in_r, sc);
        for (std::size_t i = 0; i < n; ++i) wl[i] += sc[i];
        convolve(convolvers_[3], in_r, sc);
        for (std::size_t i = 0; i < n; ++i) wr[i] += sc[i];
    }
    for (std::size_t i = 0; i < n; ++i) {
        l[i] = l[i] * dry_ + wl[i] * wet_;
        r[i] = r[i] * dry_ + wr[i] * wet_;
    }
    // The output's level counts only in a block without sound at the input.
    if (!block_sound_) block_loud_ = block_loud_ || !(quiet(l, n) && quiet(r, n));
}

void Room::settle() noexcept {
    const bool sound = block_sound_, loud = block_loud_;
    block_sound_ = false;
    block_loud_ = false;
    // Any sound at the input wakes the room at once and restarts both counts.
    if (sound) {
        asleep_ = false;
        quiet_in_ = 0;
        quiet_out_ = 0;
        return;
    }
    quiet_in_ = saturating_add(quiet_in_, BLOCK);
    quiet_out_ = loud ? 0 : saturating_add(quiet_out_, BLOCK);
    if (asleep_) return;
    if (quiet_in_ >= hold_in_ && quiet_out_ >= hold_out_) {
        if (busy()) {
            for (auto& c : convolvers_) c.rest();
            quiet_out_ = 0;
        }
        asleep_ = true;
        still_ = true;
    }
}

bool Room::busy() const noexcept {
    return std::any_of(convolvers_.begin(), convolvers_.end(), [](const conv::Convolver& c) { return !c.at_rest(); });
}

std::size_t Room::memory_bytes() const noexcept {
    std::size_t bytes = (wet_l_.size() + wet_r_.size() + scratch_.size()) * sizeof(float);
    for (const auto& c : convolvers_) bytes += c.memory_bytes();
    return bytes;
}

}  // namespace rhombel_core::stream::room
