#pragma once
// The heard-key feed: the render thread reports, stamped with the sample time at which
// they sound, keys going on and off, pedal values, layer slots that take a note and a
// global all-off; the window asks what is lit at the clock's present time. The sender
// never waits: a busy or full feed drops the entry and the reader starts over clean.
#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include <boost/lockfree/spsc_queue.hpp>

namespace rhombel::player {

// Set once at start (RHOMBEL_TEST_NO_KEYS=1): while set the feed carries nothing.
inline std::atomic<bool> KEYS_OFF{false};

// Note numbers of the feed besides the keys 0..127.
inline constexpr std::uint8_t KEY_SUSTAIN = 200;
inline constexpr std::uint8_t KEY_SOSTENUTO = 201;
inline constexpr std::uint8_t KEY_SOFT = 202;
inline constexpr std::uint8_t KEY_SLOT0 = 210;  // 210..213: layer slot 0..3 took a note
inline constexpr std::uint8_t KEY_ALL_OFF = 255;

struct KeyEntry {
    std::uint64_t time = 0;
    std::uint8_t note = 0;
    std::uint8_t value = 0;
};

// What the reader holds: lit keys, pedal values (Sustain, Sostenuto, Soft) and when
// each layer slot 0..3 last took a note.
struct KeysHeard {
    std::deque<KeyEntry> pending;  // taken from the ring, not yet due
    std::bitset<128> lit;
    std::array<std::uint8_t, 3> pedals{};
    std::array<std::optional<std::uint64_t>, 4> stamps{};
};

// The answer of Keys::at.
struct Heard {
    std::bitset<128> lit;
    std::array<std::uint8_t, 3> pedals{};
    std::array<std::optional<std::uint64_t>, 4> stamps{};
};

class Keys {
public:
    static constexpr std::size_t CAPACITY = 16384;

    // An empty feed. Allocates the ring.
    Keys();

    // Adds one entry. The render thread only; never blocks, never allocates.
    void send(KeyEntry entry) noexcept;
    // What is lit once every entry up to `time` is applied. The window's thread; locks
    // the reader side and may allocate for entries not yet due.
    [[nodiscard]] Heard at(std::uint64_t time);

    std::atomic<bool> lost{false};  // an entry was dropped since the last read

private:
    std::mutex producer_;
    std::mutex consumer_;
    boost::lockfree::spsc_queue<KeyEntry> ring_;
    KeysHeard heard_;
};

}  // namespace rhombel::player
