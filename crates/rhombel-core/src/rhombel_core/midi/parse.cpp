#include "rhombel_core/midi/parse.hpp"

#include <algorithm>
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

// The kind a channel message makes, counting what it passes over.
std::optional<EventKind> kind_of(const smf::Event& e, Parsed& out) {
    const std::uint8_t key = e.data1;
    switch (e.status & 0xF0) {
        case 0x90:
            if (e.data2 > 0) {
                if (!in_key_range(key)) {
                    ++out.dropped;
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
    ++out.skipped;
    return std::nullopt;
}

}  // namespace

Result<Parsed> parse(std::span<const std::uint8_t> bytes, std::optional<std::uint8_t> keep) {
    auto file = smf::read(bytes);
    if (!file) return fail("invalid MIDI file: {}", file.error());

    // One time line for every track, whatever the format.
    std::size_t total = 0;
    for (const auto& track : file->tracks) total += track.size();
    std::vector<Raw> raws;
    raws.reserve(total);
    for (const auto& track : file->tracks) {
        std::uint64_t tick = 0;
        for (const auto& e : track) {
            tick += e.delta;
            raws.push_back(Raw{e, tick, raws.size()});
        }
    }
    std::sort(raws.begin(), raws.end(),
              [](const Raw& x, const Raw& y) { return x.tick != y.tick ? x.tick < y.tick : x.seq < y.seq; });

    const smf::Division& division = file->division;
    Parsed out;
    double seconds_per_tick = initial_seconds_per_tick(division);
    double t = 0;
    std::uint64_t previous = 0;
    for (const Raw& r : raws) {
        // The rate in force before this event times the ticks since the previous one.
        t += static_cast<double>(r.tick - previous) * seconds_per_tick;
        previous = r.tick;
        const smf::Event& e = r.event;
        if (e.is_meta()) {
            if (e.meta_type == 0x51 && e.payload.size() == 3 && !division.smpte) {
                const std::uint32_t us = (std::uint32_t{e.payload[0]} << 16) | (std::uint32_t{e.payload[1]} << 8) |
                                         std::uint32_t{e.payload[2]};
                seconds_per_tick = us / 1000000.0 / division.ticks_per_quarter;
            }
            continue;
        }
        if (!e.is_channel()) continue;  // system-exclusive and escape events
        if (keep && (e.status & 0x0F) != *keep) continue;
        if (auto kind = kind_of(e, out))
            out.events.push_back(Timed{t, static_cast<std::uint8_t>(e.status & 0x0F), *kind});
    }
    return out;
}

}  // namespace rhombel_core::midi
