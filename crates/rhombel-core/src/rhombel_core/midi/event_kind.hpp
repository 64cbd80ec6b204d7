#pragma once
// The small set of MIDI-derived events that plays every sound source, and the timed
// form in which the file reader delivers them.
#include <cstdint>

namespace rhombel_core::midi {

// A tag byte and two data bytes; a data byte that a kind does not use means nothing.
struct EventKind {
    enum class Tag : std::uint8_t {
        NoteOn = 0,     // a: key 21..108, b: velocity 1..127
        NoteOff = 1,    // a: key 21..108
        Sustain = 2,    // a: controller 64 value
        Sostenuto = 3,  // a: controller 66 value
        Soft = 4,       // a: controller 67 value
        Brushes = 5,    // a: controller 85 value; exactly 1 means brushes
        AllOff = 6,     // controllers 120 and 123
    };

    Tag tag = Tag::AllOff;
    std::uint8_t a = 0;
    std::uint8_t b = 0;

    static constexpr EventKind NoteOn(std::uint8_t key, std::uint8_t velocity) noexcept {
        return {Tag::NoteOn, key, velocity};
    }
    static constexpr EventKind NoteOff(std::uint8_t key) noexcept { return {Tag::NoteOff, key, 0}; }
    // The pedal constructors are plain functions so they can be kept as function values.
    static constexpr EventKind Sustain(std::uint8_t value) noexcept { return {Tag::Sustain, value, 0}; }
    static constexpr EventKind Sostenuto(std::uint8_t value) noexcept { return {Tag::Sostenuto, value, 0}; }
    static constexpr EventKind Soft(std::uint8_t value) noexcept { return {Tag::Soft, value, 0}; }
    static constexpr EventKind Brushes(std::uint8_t value) noexcept { return {Tag::Brushes, value, 0}; }
    static constexpr EventKind AllOff() noexcept { return {Tag::AllOff, 0, 0}; }

    constexpr bool is_note_on() const noexcept { return tag == Tag::NoteOn; }
    constexpr std::uint8_t key() const noexcept { return a; }
    constexpr std::uint8_t velocity() const noexcept { return b; }
    constexpr std::uint8_t value() const noexcept { return a; }

    friend constexpr bool operator==(const EventKind&, const EventKind&) = default;
};

// The lowest and highest keys any input path lets through.
inline constexpr std::uint8_t LOWEST_KEY = 21;
inline constexpr std::uint8_t HIGHEST_KEY = 108;

// A timed event as the file reader gives it: seconds from the start of the file,
// MIDI channel 0..15, kind.
struct Timed {
    double time = 0;
    std::uint8_t channel = 0;
    EventKind kind;

    friend constexpr bool operator==(const Timed&, const Timed&) = default;
};

}  // namespace rhombel_core::midi
