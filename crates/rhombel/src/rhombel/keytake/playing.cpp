/*
 * Plays a list of timed events on a thread of its own. play fixes the start time and gives the
 * thread a Run, which shares ownership of all it uses; the Run walks the take, polls the clock
 * until each event is due and sends it to the port or the player. It notes which keys and pedals
 * it has left down, so that after a stop or the last pass it can let go of them before it sets
 * done.
 */
#include "rhombel/keytake/playing.hpp"

#include <array>
#include <bitset>
#include <chrono>
#include <cmath>
#include <optional>

#include "rhombel/sys/linux/thread_priority.hpp"

namespace rhombel::keytake {

using rhombel_core::midi::EventKind;

namespace {

constexpr auto POLL = std::chrono::milliseconds(2);

// x rounded to the nearest integer, halves away from zero, saturating to 0..2^64-1.
std::uint64_t nearest(double x) noexcept {
    const double r = std::round(x);
    // Written negated so that a NaN, for which r > 0 is false, also gives 0 and does not reach the
    // cast.
    if (!(r > 0)) return 0;
    // As a double this literal is 2^64, the first value the cast below could not hold.
    if (r >= 18446744073709551615.0) return ~std::uint64_t{0};
    return static_cast<std::uint64_t>(r);
}

// The three bytes a kind goes out as on the thru port; none for all-off.
std::optional<std::array<std::uint8_t, 3>> bytes_of(EventKind kind, std::uint8_t ch) {
    using Tag = EventKind::Tag;
    // A status byte has room for four channel bits: NoteOn on channel 9 starts with 0x99.
    const auto c = static_cast<std::uint8_t>(ch & 0x0F);
    switch (kind.tag) {
        case Tag::NoteOn: return std::array<std::uint8_t, 3>{std::uint8_t(0x90 | c), kind.a, kind.b};
        case Tag::NoteOff: return std::array<std::uint8_t, 3>{std::uint8_t(0x80 | c), kind.a, 0};
        case Tag::Sustain: return std::array<std::uint8_t, 3>{std::uint8_t(0xB0 | c), 64, kind.a};
        case Tag::Sostenuto: return std::array<std::uint8_t, 3>{std::uint8_t(0xB0 | c), 66, kind.a};
        case Tag::Soft: return std::array<std::uint8_t, 3>{std::uint8_t(0xB0 | c), 67, kind.a};
        case Tag::Brushes: return std::array<std::uint8_t, 3>{std::uint8_t(0xB0 | c), 85, kind.a};
        case Tag::AllOff: return std::nullopt;
    }
    return std::nullopt;
}

struct Run {
    player::Sender<player::TimedEvent> events;
    std::shared_ptr<midiout::ThruPort> thru;
    std::shared_ptr<player::SampleClock> clock;
    std::shared_ptr<const PlayedTake> take;
    std::shared_ptr<std::atomic<bool>> stop, done, take_loop;
    std::shared_ptr<std::atomic<std::uint8_t>> key_channel;
    std::uint64_t ahead = 0;

    void send(std::uint64_t time, EventKind kind, std::uint8_t channel) const {
        {
            std::lock_guard guard(thru->lock);
            if (thru->port) {
                // With a port present the method returns even for a kind without bytes, so nothing
                // reaches both the port and the player.
                if (auto b = bytes_of(kind, channel)) (void)thru->port->send_raw(*b);
                return;
            }
        }
        (void)events.send(player::TimedEvent{time, channel, kind});
    }

    // Waits until now + ahead reaches `due`; false when stopped first.
    bool wait(std::uint64_t due) const {
        while (clock->now() + ahead < due) {
            if (stop->load()) return false;
            std::this_thread::sleep_for(POLL);
        }
        return true;
    }

    // The take's start, read by `play` so that playback begins when it was asked for,
    // however late the thread gets going.
    std::uint64_t start = 0;

    void operator()() const {
        sys::linux::raise_highest();
        const double rate = clock->rate;
        std::uint64_t base = start;
        std::bitset<128> held;
        std::array<std::uint8_t, 3> pedals{};  // Sustain, Sostenuto, Soft
        for (bool more = true; more;) {
            for (const auto& [seconds, kind] : take->events) {
                // Each time counts from the base of the pass, not from the event before, so
                // rounding does not add up within a pass: 0.5 s at 48000 Hz is base + 24000.
                const std::uint64_t due = base + nearest(seconds * rate);
                if (!wait(due)) {
                    more = false;
                    break;
                }
                using Tag = EventKind::Tag;
                // A NoteOn with velocity 0 counts as a release, as in MIDI. The mask keeps the key
                // below 128, beyond which bitset's set and reset throw.
                if (kind.tag == Tag::NoteOn && kind.b != 0) held.set(kind.a & 0x7F);
                if ((kind.tag == Tag::NoteOn && kind.b == 0) || kind.tag == Tag::NoteOff) held.reset(kind.a & 0x7F);
                if (kind.tag == Tag::Sustain) pedals[0] = kind.a;
                if (kind.tag == Tag::Sostenuto) pedals[1] = kind.a;
                if (kind.tag == Tag::Soft) pedals[2] = kind.a;
                send(due, kind, key_channel->load() & 0x0F);
            }
            if (!more) break;
            // The end of the pass is waited for before take_loop is read, so the loop can be
            // switched until the last moment.
            base += nearest(take->length * rate);
            if (!wait(base)) break;
            more = take_loop->load();
        }
        const std::uint64_t t = clock->now() + ahead;
        const std::uint8_t channel = key_channel->load() & 0x0F;
        for (std::uint8_t k = 0; k < 128; ++k)
            if (held.test(k)) send(t, EventKind::NoteOff(k), channel);
        // The order must match the indexes of pedals: a 127 left in pedals[1] is answered with
        // Sostenuto(0).
        constexpr EventKind (*PEDALS[3])(std::uint8_t) noexcept = {EventKind::Sustain, EventKind::Sostenuto,
                                                                   EventKind::Soft};
        for (std::size_t i = 0; i < 3; ++i)
            if (pedals[i] != 0) send(t, PEDALS[i](0), channel);
        done->store(true);
    }
};

}  // namespace

Playing play(player::Sender<player::TimedEvent> events, std::shared_ptr<midiout::ThruPort> thru,
             std::shared_ptr<player::SampleClock> clock, std::shared_ptr<const PlayedTake> take,
             std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<std::atomic<bool>> done,
             std::shared_ptr<std::atomic<bool>> take_loop, std::shared_ptr<std::atomic<std::uint8_t>> key_channel,
             std::uint64_t ahead) {
    Playing p;
    p.stop = stop;
    p.done = done;
    // Must be read before the Run is built, which moves clock away.
    const std::uint64_t start = clock->now() + ahead;
    std::thread thread(Run{std::move(events), std::move(thru), std::move(clock), std::move(take), std::move(stop),
                           std::move(done), std::move(take_loop), std::move(key_channel), ahead, start});
    p.thread_ = OwnedThread(p.stop, std::move(thread));
    return p;
}

}  // namespace rhombel::keytake
