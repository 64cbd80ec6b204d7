/*
 * Turns a MIDI file's bytes into notes timed in seconds, and a file's path into a title.
 * Song::read lays the events of all tracks on one line ordered by tick, then walks it once,
 * converting ticks to seconds under the tempo in force and pairing note-ons with note-offs. The
 * notes are gathered as they end, so they are sorted by start before they are handed out.
 */
#include "rhombel/video/song/song.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>

#include "rhombel/video/text/chars.hpp"
#include "rhombel_core/midi/smf/file.hpp"

namespace rhombel::video::song {

namespace {

// `event` points into the parsed file, which must stay alive and unchanged while the merged list
// is in use.
struct Placed {
    std::uint64_t tick;
    const rhombel_core::midi::smf::Event* event;
};

// A key that is down; `seq` numbers the note-ons in the order they were met.
struct Pending {
    double start;
    std::uint8_t velocity;
    std::uint64_t seq;
};

}  // namespace

rhombel_core::Result<Song> Song::read(std::span<const std::uint8_t> bytes) {
    auto file = rhombel_core::midi::smf::read(bytes);
    if (!file) {
        return rhombel_core::fail("This isn't a MIDI file that can be read ({}).", file.error());
    }
    if (file->division.smpte) {
        return rhombel_core::fail_text(
            "This MIDI file counts its time in film frames (SMPTE), which Make video doesn't read.");
    }
    const double tpq = file->division.ticks_per_quarter;

    // Every event on one line: tracks one after the other, then a stable sort by tick keeps
    // track order and file order among equal ticks.
    std::vector<Placed> merged;
    std::size_t total = 0;
    for (const auto& track : file->tracks) {
        total += track.size();
    }
    merged.reserve(total);
    for (const auto& track : file->tracks) {
        // Deltas count from the previous event of the same track, so each track starts again from
        // tick 0.
        std::uint64_t tick = 0;
        for (const auto& e : track) {
            tick += e.delta;
            merged.push_back({tick, &e});
        }
    }
    std::stable_sort(merged.begin(), merged.end(), [](const Placed& a, const Placed& b) { return a.tick < b.tick; });

    struct Timed {
        Note note;
        std::uint64_t seq;
    };
    std::vector<Timed> notes;
    std::array<std::optional<Pending>, 16 * 128> pending{};
    // Microseconds per quarter note; 500,000 (120 beats a minute) is MIDI's tempo until the file
    // sets one.
    double tempo = 500000.0;
    std::uint64_t anchor_tick = 0;
    double anchor_time = 0.0;
    double time = 0.0;
    std::uint64_t seq = 0;
    for (const Placed& p : merged) {
        const auto& e = *p.event;
        // Counted from the last tempo change, so that a new tempo leaves earlier times alone. With
        // 480 ticks to a quarter at the first tempo, 960 ticks after the anchor is 1.0 s. The sort
        // keeps the tick difference from going below zero.
        time = anchor_time + static_cast<double>(p.tick - anchor_tick) * tempo / 1000000.0 / tpq;
        if (e.is_meta()) {
            if (e.meta_type == 0x51 && e.payload.size() == 3) {
                // `time` was worked out with the old tempo, so the anchor has to be set from it as
                // the new tempo takes over. The bytes 07 A1 20 read as 500,000.
                anchor_tick = p.tick;
                anchor_time = time;
                tempo = static_cast<double>((std::uint32_t{e.payload[0]} << 16) | (std::uint32_t{e.payload[1]} << 8) |
                                            e.payload[2]);
            }
            continue;
        }
        if (!e.is_channel()) {
            continue;
        }
        const std::uint8_t kind = e.status & 0xF0;
        const std::uint8_t channel = e.status & 0x0F;
        if (kind != 0x90 && kind != 0x80) {
            continue;
        }
        // One slot for each channel and key: channel 2, key 60 is slot 316.
        auto& slot = pending[std::size_t{channel} * 128 + (e.data1 & 0x7F)];
        // A note-on with velocity 0 is a note-off in MIDI and goes to the other branch. An ending
        // for a key that isn't down is ignored.
        if (kind == 0x90 && e.data2 > 0) {
            slot = Pending{time, e.data2, seq++};
        } else if (slot) {
            notes.push_back(
                {Note{slot->start, time, static_cast<std::uint8_t>(e.data1 & 0x7F), channel, slot->velocity},
                 slot->seq});
            slot.reset();
        }
    }

    Song song;
    // The time of the last event of whatever kind, so the length may reach past the end of the
    // last note.
    song.length = merged.empty() ? 0.0 : time;
    std::sort(notes.begin(), notes.end(), [](const Timed& a, const Timed& b) {
        const int order = (a.note.start < b.note.start) ? -1 : (b.note.start < a.note.start ? 1 : 0);
        // std::sort may reorder equals, so notes that start together are told apart by the order
        // of their note-ons.
        return order != 0 ? order < 0 : a.seq < b.seq;
    });
    song.notes.reserve(notes.size());
    for (const Timed& t : notes) {
        // Channels count from 0 here.
        song.high_channels = song.high_channels || (t.note.channel >= 10 && t.note.channel <= 12);
        song.notes.push_back(t.note);
    }
    return song;
}

std::string title_of(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    std::string stem = name;
    const std::size_t dot = name.rfind('.');
    // A leading dot starts a name, not an extension, so ".mid" stays whole; "a.b.mid" loses only
    // its last part.
    if (name != ".." && dot != std::string::npos && dot != 0) {
        stem = name.substr(0, dot);
    }
    std::u32string chars = text::chars_of(stem);
    std::u32string out;
    bool gap = false;
    for (char32_t c : chars) {
        if (c == U'_') {
            c = U' ';
        }
        if (text::white_space(c)) {
            // A space is only noted here and written before the next visible character, so runs
            // shrink to one and none is left at either end: "_my__song_" becomes "my song".
            gap = !out.empty();
            continue;
        }
        if (gap) {
            out.push_back(U' ');
            gap = false;
        }
        out.push_back(c);
    }
    return text::utf8_of(out);
}

}  // namespace rhombel::video::song
