#include "rhombel_core/midi/parse.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace rhombel_core::midi {
namespace {

// The time of one tick before any tempo event, or for good with SMPTE timing.
double initial_seconds_per_tick(const smf::Division& d) noexcept {
    if (!d.smpte) return 0.5 / d.ticks_per_quarter;  // 120 beats per minute
    // 29 stands for the drop-frame rate of about 29.97 frames per second, taken as this
    // single-precision value.
    const double fps = d.frames_per_second == 29 ? 29.970027923583984 : d.frames_per_second;
    return 1.0 / (fps * d.ticks_per_frame);
}

bool in_key_range(std::uint8_t key) noexcept { return key >= LOWEST_KEY && key <= HIGHEST_KEY; }

// What a channel message gives: a kind, or nothing with the count it belongs to.
enum class Counted : std::uint8_t { None, Skipped, Dropped };

std::optional<EventKind> kind_of(const smf::Event& e, Counted& counted) noexcept {
    const std::uint8_t key = e.data1;
    counted = Counted::None;
    switch (e.status & 0xF0) {
        case 0x90:
            if (e.data2 > 0) {
                if (!in_key_range(key)) {
                    counted = Counted::Dropped;
                    return std::nullopt;
                }
                return EventKind::NoteOn(key, e.data2);
            }
            [[fallthrough]];  // velocity 0 is a note-off
        case 0x80:
            if (!in_key_range(key)) return std::nullopt;
            return EventKind::NoteOff(key);
        case 0xB0:
            switch (e.data1) {
                case 64: return EventKind::Sustain(e.data2);
                case 66: return EventKind::Sostenuto(e.data2);
                case 67: return EventKind::Soft(e.data2);
                case 85: return EventKind::Brushes(e.data2);
                case 121: return EventKind::Brushes(0);
                case 120:
                case 123: return EventKind::AllOff();
                default: break;
            }
            break;
        default:  // key pressure, program change, channel pressure, pitch bend
            break;
    }
    counted = Counted::Skipped;
    return std::nullopt;
}

static_assert(sizeof(Raw) == 16);

}  // namespace

Result<Parsed> parse(std::span<const std::uint8_t> bytes, std::optional<std::uint8_t> keep) {
    // Only what plays or sets the tempo is held; everything else is counted as the tracks
    // are read, so that memory follows the events that matter. The tracks are read twice:
    // first to count those, then to hold them in a list of exactly that size.
    smf::Division division;
    std::uint64_t wanted = 0;
    const auto tempo_of = [&division](const smf::Event& e) {
        return e.is_meta() && e.meta_type == 0x51 && e.payload.size() == 3 && !division.smpte;
    };
    const auto kept = [&keep](const smf::Event& e) { return e.is_channel() && (!keep || (e.status & 0x0F) == *keep); };
    auto counted = smf::visit(bytes, division, [&](std::size_t, const smf::Event& e) {
        Counted c;
        if (tempo_of(e) || (kept(e) && kind_of(e, c))) ++wanted;
    });
    if (!counted) return fail("invalid MIDI file: {}", counted.error());
    if (wanted > UINT32_MAX) return fail("invalid MIDI file: more than {} events", UINT32_MAX);

    Parsed out;
    out.events.reserve(static_cast<std::size_t>(wanted));
    // The time line: each event's seconds from the ticks since the one before, at the
    // rate in force before it.
    double seconds_per_tick = initial_seconds_per_tick(division);
    double t = 0;
    std::uint64_t previous = 0;
    const auto place = [&](const Raw& h) {
        t += static_cast<double>(h.tick - previous) * seconds_per_tick;
        previous = h.tick;
        if (h.channel == Raw::TEMPO) {
            const std::uint32_t us = (std::uint32_t{static_cast<std::uint8_t>(h.kind.tag)} << 16) |
                                     (std::uint32_t{h.kind.a} << 8) | std::uint32_t{h.kind.b};
            seconds_per_tick = us / 1000000.0 / division.ticks_per_quarter;
            return;
        }
        out.events.push_back(Timed{t, h.channel, h.kind});
    };

    // One track is in time order as it stands and goes straight onto the time line; more
    // are held, then merged.
    const bool merge = *counted > 1;
    std::vector<Raw> held;
    if (merge) held.reserve(static_cast<std::size_t>(wanted));
    std::size_t track = SIZE_MAX;
    std::uint64_t tick = 0;
    std::uint32_t seq = 0;
    const auto hold = [&](const Raw& h) {
        if (merge)
            held.push_back(h);
        else
            place(h);
    };
    (void)smf::visit(bytes, division, [&](std::size_t n, const smf::Event& e) {
        if (n != track) {
            track = n;
            tick = 0;
        }
        tick += e.delta;
        if (tempo_of(e)) {
            const EventKind tempo{static_cast<EventKind::Tag>(e.payload[0]), e.payload[1], e.payload[2]};
            hold(Raw{tick, seq++, Raw::TEMPO, tempo});
            return;
        }
        if (!kept(e)) return;
        Counted c;
        if (auto kind = kind_of(e, c)) {
            hold(Raw{tick, seq++, static_cast<std::uint8_t>(e.status & 0x0F), *kind});
        } else if (c == Counted::Skipped) {
            ++out.skipped;
        } else if (c == Counted::Dropped) {
            ++out.dropped;
        }
    });
    if (merge) {
        // Events of equal tick keep their visiting order.
        const auto before = [](const Raw& x, const Raw& y) {
            return x.tick != y.tick ? x.tick < y.tick : x.seq < y.seq;
        };
        if (!std::is_sorted(held.begin(), held.end(), before)) std::sort(held.begin(), held.end(), before);
        for (const Raw& h : held) place(h);
    }
    return out;
}

}  // namespace rhombel_core::midi
