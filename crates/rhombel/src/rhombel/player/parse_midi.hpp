#pragma once
// Raw MIDI channel messages into the event kinds that play the kit.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "rhombel_core/midi/event_kind.hpp"

namespace rhombel::player {

// The kinds one message gives, in order: a value of fixed size, so that reading a message
// allocates nothing (the MIDI input's callback parses every message it gets).
class MidiKinds {
public:
    // The most one message gives: a note-off of each of the 88 keys, three pedals, all-off.
    static constexpr std::size_t MOST = 92;

    void push(rhombel_core::midi::EventKind kind) noexcept;
    [[nodiscard]] const rhombel_core::midi::EventKind* begin() const noexcept { return kinds_.data(); }
    [[nodiscard]] const rhombel_core::midi::EventKind* end() const noexcept { return kinds_.data() + size_; }
    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] bool empty() const noexcept { return size_ == 0; }

private:
    std::array<rhombel_core::midi::EventKind, MOST> kinds_{};
    std::size_t size_ = 0;
};

// The kinds one raw message gives, in order (the channel nibble is not read): note-on and
// note-off for keys 21..108 (a note-on of velocity 0 is a note-off), the pedals of
// controllers 64, 66 and 67, brushes of controller 85 (and 0 for 121), and for
// controllers 120 and 123 a note-off of every key 21..108, the three pedals up and
// all-off. Everything else gives nothing. Any thread; no allocation.
[[nodiscard]] MidiKinds parse_midi(std::span<const std::uint8_t> message) noexcept;

}  // namespace rhombel::player
