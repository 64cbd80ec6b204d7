#pragma once
// The render thread's take recorder: what is held and which pedals are down on every
// channel (kept whether or not a take runs), and the state of the take itself.
#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <vector>

#include "rhombel/player/base/channel.hpp"
#include "rhombel/player/rec.hpp"

namespace rhombel::player {

struct Recorder {
    // A recorder that sends on `rec`, for `rate` Hz. Reserves one second of stereo for
    // the lead-in history; any thread.
    Recorder(Sender<Rec> rec, double rate);

    std::optional<std::uint64_t> end_after;  // frames after the last event, once nothing is held
    bool stopping = false;                   // a record-off came: the take is in its tail
    std::uint64_t tail_left = 0;             // frames left of the tail
    Sender<Rec> rec;
    // Interleaved stereo rendered while armed: the newest 2·floor(rate) samples, kept in
    // a ring of that fixed size.
    std::vector<float> history;
    std::size_t history_start = 0;                         // oldest sample's index in `history`
    std::size_t history_size = 0;                          // samples held
    std::array<std::bitset<128>, 16> held;                 // per channel: notes on, not yet off
    std::array<std::array<std::uint8_t, 3>, 16> pedals{};  // per channel: Sustain, Sostenuto, Soft
    double rate;
    std::uint64_t take_start = 0;   // sample time of the take's time 0
    std::uint64_t take_frames = 0;  // frames of the take so far, lead-in included
    std::uint64_t silence = 0;      // frames of silent blocks with nothing held
    std::uint64_t since_event = 0;  // frames since the last recorded event

    // Appends interleaved samples, dropping the oldest beyond the ring's size. No allocation.
    void keep(const float* samples, std::size_t count) noexcept;
    // One second of lead-in: zeros, then the history oldest first; empties the history.
    [[nodiscard]] std::vector<float> lead_in();
    [[nodiscard]] bool nothing_held() const noexcept;
};

}  // namespace rhombel::player
