/*
 * Runs the compare tool's controls: handle turns keys and mouse events into stores in the clip
 * engine's shared cells, which the engine picks up at its next block. Choosing another piece just
 * records it; load_pending later loads it, swaps the engine and the control, and calls start_midi,
 * which must come last because it copies the new control. Both position and midi_position work
 * back from the engine's published frame to the one now being heard, by subtracting what is
 * rendered but not yet played.
 */
#include "rhombel/compare/app.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "rhombel/compare/load.hpp"
#include "rhombel/compare/time_text.hpp"
#include "rhombel/midiout/connect.hpp"
#include "rhombel/midiout/sender.hpp"
#include "rhombel/files/midi_file.hpp"
#include "rhombel/files/write_whole.hpp"
#include "rhombel_core/midi/parse.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel::compare {

namespace {
constexpr auto RELAXED = std::memory_order_relaxed;

// The last playable frame, with 0 for an empty piece, where len - 1 would wrap round to a huge
// number.
std::uint64_t last_frame(std::uint64_t len) noexcept { return len == 0 ? 0 : len - 1; }

std::string trim(const std::string& s) {
    const auto a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    const auto b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}
}  // namespace

// Gives the frame heard now, or `len` while the gap is sounding. With len 1000, gap 500, a
// published position of 100 and 300 frames still to be heard, p is -200, which wraps to 1300 in
// the gap and is returned as 1000.
std::uint64_t App::position() const noexcept {
    const std::uint64_t rendered = player.stats->rendered.load(RELAXED);
    const std::uint64_t now = player.clock->now();
    // A clock that has caught up with the rendering counts as nothing waiting; the unsigned
    // subtraction would wrap otherwise.
    const std::uint64_t behind = now >= rendered ? 0 : rendered - now;
    const auto p = static_cast<std::int64_t>(control.position->load(RELAXED)) - static_cast<std::int64_t>(behind);
    const std::uint64_t cycle = control.len + control.gap == 0 ? 1 : control.len + control.gap;
    const auto m = static_cast<std::int64_t>(std::min<std::uint64_t>(cycle, std::numeric_limits<std::int64_t>::max()));
    // % keeps the sign of p in C++, so the cycle is added before the second remainder to bring a
    // negative frame into range.
    const std::int64_t heard = ((p % m) + m) % m;
    return std::min(static_cast<std::uint64_t>(heard), control.len);
}

void App::jump(double seconds) {
    double target = seconds * rate + static_cast<double>(position());
    // Clamped while still a double, since a negative value must not reach the unsigned cast: at
    // 48000 Hz, 5 s back from frame 96000 gives -144000 and lands on 0.
    target = std::clamp(target, 0.0, static_cast<double>(last_frame(control.len)));
    control.seek->store(static_cast<std::uint64_t>(target), RELAXED);
}

// Keeps the index on display and the engine's cell in step. An index the piece does not have is
// ignored, so key 9 does nothing with three versions.
void App::select(std::size_t index) {
    if (piece >= sets.size() || index >= sets[piece].versions.size()) return;
    version = index;
    control.selected->store(index, RELAXED);
}

void App::mark() {
    const std::uint64_t origin = control.origin->load(RELAXED);
    // A set origin is what gets marked; without one it is the frame being heard.
    const std::uint64_t spot = origin != clips::NONE ? origin : position();
    const Set& set = sets[piece];
    std::filesystem::path folder =
        set.versions.empty() ? std::filesystem::path() : set.versions.front().path.parent_path();
    // A bare file name has no parent folder, so the marks then go into the current one.
    if (folder.empty()) folder = ".";
    const std::string heard = version < set.versions.size() ? set.versions[version].name : std::string();
    const std::string line = fmt::format("{}  at {}  (heard: {})\n", set.name, frames_text(spot, rate), heard);
    // Added at the file's end by the writers' rule (append_file).
    if (auto added = append_file(folder / "compare_marks.txt", line); !added) {
        status = fmt::format("could not write the mark: {}", added.error());
        return;
    }
    status = fmt::format("marked: {}", trim(line));
}

// Only remembers the choice. Several choices before the next load_pending leave just the last one
// to load; the piece already shown is ignored.
void App::set_pending(std::size_t index) {
    if (index != piece) pending = index;
}

// Maps a screen column to a frame and makes it both the origin, where later switches land, and a
// jump, so it is heard at once. With the timeline at column 10, 101 wide and 1001 frames long,
// column 60 gives 0.5 and so frame 500.
void App::timeline_target(std::uint16_t column) {
    if (!timeline) return;
    if (control.len == 0) {
        control.origin->store(clips::NONE, RELAXED);
        return;
    }
    // Columns left of the timeline count as its start, and those past its right end are cut to 1.0
    // below, so a drag may leave it sideways.
    const double offset = column > timeline->column ? static_cast<double>(column - timeline->column) : 0.0;
    // At least 1, so a timeline one column wide does not divide by zero.
    const double span = std::max(static_cast<double>(timeline->width) - 1.0, 1.0);
    const double f = std::min(offset / span, 1.0);
    const std::uint64_t last = control.len - 1;
    const auto t = std::min(static_cast<std::uint64_t>(static_cast<double>(last) * f), last);
    control.origin->store(t, RELAXED);
    control.seek->store(t, RELAXED);
}

void App::handle(const Input& in) {
    if (in.type == Input::Type::Mouse) {
        // Tested before the button, so that letting go of any button ends a drag.
        if (in.mouse == MouseKind::Up) {
            dragging = false;
            return;
        }
        if (in.button != Button::Left) return;
        if (in.mouse == MouseKind::Down) {
            if (timeline && timeline->contains(in.column, in.row)) {
                dragging = true;
                // Playback is started because the engine takes a jump only while it is not paused.
                control.paused->store(false, RELAXED);
                timeline_target(in.column);
                return;
            }
            // The first area that contains the pointer wins, so the order of `hits` decides where
            // areas overlap.
            for (const Hit& h : hits) {
                if (!h.rect.contains(in.column, in.row)) continue;
                if (h.kind == Hit::Kind::Piece) {
                    if (h.index < sets.size()) set_pending(h.index);
                } else {
                    select(h.index);
                }
                // A drag counts only if it began on the timeline; the row is no longer checked, so
                // the pointer may wander off it.
                return;
            }
        } else if (in.mouse == MouseKind::Drag && dragging && timeline) {
            control.paused->store(false, RELAXED);
            timeline_target(in.column);
        }
        return;
    }
    if (in.type != Input::Type::Key || in.kind == KeyKind::Release) return;
    const std::size_t count = piece < sets.size() ? sets[piece].versions.size() : 0;
    const std::size_t pieces = sets.size();
    switch (in.key) {
        case KeyCode::Left:
        case KeyCode::BackTab:
            // Adding count before subtracting keeps the unsigned sum from wrapping: from version 0
            // of 3, (0 + 3 - 1) % 3 is 2.
            if (count > 0) select((version + count - 1) % count);
            return;
        case KeyCode::Right:
        case KeyCode::Tab:
            if (count > 0) select((version + 1) % count);
            return;
        case KeyCode::Up:
        case KeyCode::PageUp:
            if (pieces > 0) set_pending((piece + pieces - 1) % pieces);
            return;
        case KeyCode::Down:
        case KeyCode::PageDown:
            if (pieces > 0) set_pending((piece + 1) % pieces);
            return;
        case KeyCode::Enter: {
            control.paused->store(false, RELAXED);
            const std::uint64_t origin = control.origin->load(RELAXED);
            // Starts again from the origin if one is set, else from the beginning.
            control.seek->store(origin == clips::NONE ? 0 : std::min(origin, last_frame(control.len)), RELAXED);
            return;
        }
        // Unlike Enter this ignores the origin and leaves a pause in place; the jump is then made
        // on resuming.
        case KeyCode::Home: control.seek->store(0, RELAXED); return;
        case KeyCode::Esc: quit = true; return;
        case KeyCode::Char: break;
        default: return;
    }
    const char32_t c = in.ch;
    if (c >= U'1' && c <= U'9') {
        select(static_cast<std::size_t>(c - U'1'));
    } else if (c == U'0') {
        // Reaches the last version, the one start_midi treats as the MIDI version, and only in a
        // piece that has a MIDI file.
        if (piece < sets.size() && sets[piece].midi_file && count > 0) select(count - 1);
    } else if (c == U' ') {
        control.paused->store(!control.paused->load(RELAXED), RELAXED);
    } else if (c == U'r') {
        handle(Input::named(KeyCode::Enter));
    } else if (c == U',') {
        jump(-5.0);
    } else if (c == U'.') {
        jump(5.0);
    } else if (c == U'o') {
        const std::uint64_t h = position();
        if (control.len == 0) {
            control.origin->store(clips::NONE, RELAXED);
        } else {
            // position gives `len` in the gap, one past the last frame, hence the limit.
            const std::uint64_t t = std::min(control.len - 1, h);
            control.origin->store(t, RELAXED);
            control.seek->store(t, RELAXED);
        }
    } else if (c == U'c') {
        control.origin->store(clips::NONE, RELAXED);
    } else if (c == U'm') {
        mark();
    } else if (c == U'q') {
        quit = true;
    }
}

void App::load_pending() {
    if (!pending) return;
    const std::size_t index = *pending;
    // Cleared before loading, so a piece that fails to load is not tried again on the next call.
    // The failure leaves the current piece and its engine in place.
    pending.reset();
    if (index >= sets.size()) return;
    auto loaded = load(sets[index], rate, matched);
    if (!loaded) {
        status = loaded.error();
        return;
    }
    // Goes through the old cells, so it must come before `control` is replaced below.
    control.paused->store(true, RELAXED);
    player.replace(std::move(loaded->engine));
    piece = index;
    // The version number is kept from piece to piece where it exists: version index 4 becomes 2 in
    // a piece with three versions.
    version = std::min(version, sets[index].versions.empty() ? 0 : sets[index].versions.size() - 1);
    loaded->control.selected->store(version, RELAXED);
    control = loaded->control;
    overviews = std::move(loaded->overviews);
    gains_db = std::move(loaded->gains_db);
    status.clear();
    start_midi();
}

namespace {

// The MIDI file as the messages the MIDI-out sender plays: "{path}: {reason}" when it
// cannot be read, the reader's "invalid MIDI file: {}" when it is malformed.
rhombel_core::Result<midiout::Song> song_of(const std::filesystem::path& path) {
    auto bytes = read_midi_file(path.string());
    if (!bytes) return rhombel_core::fail("{}: {}", rhombel_core::one_line(path.native()), bytes.error());
    auto parsed = parse_midi(*bytes);
    if (!parsed) return rhombel_core::fail_text(parsed.error());
    using Tag = rhombel_core::midi::EventKind::Tag;
    midiout::Song song;
    song.reserve(parsed->events.size());
    for (const auto& e : parsed->events) {
        const auto n = static_cast<std::uint8_t>(e.channel & 0x0F);
        const auto cc = static_cast<std::uint8_t>(0xB0 | n);
        // Starts as controller 123, All Notes Off, which is why the AllOff case has nothing to
        // set.
        midiout::Message m{cc, 123, 0};
        switch (e.kind.tag) {
            case Tag::NoteOn:
                // The velocity is at least 1 because MIDI reads a note-on with velocity 0 as a
                // note-off.
                m = {static_cast<std::uint8_t>(0x90 | n), e.kind.a, std::clamp<std::uint8_t>(e.kind.b, 1, 127)};
                break;
            case Tag::NoteOff: m = {static_cast<std::uint8_t>(0x80 | n), e.kind.a, 0}; break;
            case Tag::Sustain: m = {cc, 64, e.kind.a}; break;
            case Tag::Sostenuto: m = {cc, 66, e.kind.a}; break;
            case Tag::Soft: m = {cc, 67, e.kind.a}; break;
            case Tag::Brushes: m = {cc, 85, e.kind.a}; break;
            case Tag::AllOff: break;
        }
        song.push_back(midiout::SongEvent{e.time, m});
    }
    return song;
}

}  // namespace

// Tells the MIDI sender how many seconds into the piece the listener is, or nothing when another
// version is selected, playback is paused or the gap is sounding. It takes its sources as
// arguments so that it works without the App. At 48000 Hz, frame 96000 gives 2.0.
std::optional<double> midi_position(const clips::ClipControl& control, const player::Stats& stats,
                                    const player::SampleClock& clock, double rate, std::uint64_t midi_version) {
    if (control.selected->load(RELAXED) != midi_version || control.paused->load(RELAXED)) return std::nullopt;
    const std::uint64_t rendered = stats.rendered.load(RELAXED);
    const std::uint64_t now = clock.now();
    const std::uint64_t behind = now >= rendered ? 0 : rendered - now;
    const auto p = static_cast<std::int64_t>(control.position->load(RELAXED)) - static_cast<std::int64_t>(behind);
    const std::uint64_t cycle = control.len + control.gap == 0 ? 1 : control.len + control.gap;
    const auto m = static_cast<std::int64_t>(std::min<std::uint64_t>(cycle, std::numeric_limits<std::int64_t>::max()));
    const auto o = static_cast<std::uint64_t>(((p % m) + m) % m);
    if (o >= control.len) return std::nullopt;
    return static_cast<double>(o) / rate;
}

void App::start_midi() {
    // Let go first, so the former piece's sender is not kept when the new piece has no MIDI file
    // or a step below fails.
    midi.reset();
    if (piece >= sets.size() || !midi_port) return;
    const Set& set = sets[piece];
    if (!set.midi_file || set.versions.empty()) return;
    auto song = song_of(*set.midi_file);
    if (!song) {
        status = "no MIDI out: " + song.error();
        return;
    }
    auto port = midiout::connect(*midi_port);
    if (!port) {
        status = "no MIDI out: " + port.error();
        return;
    }
    // The MIDI version is the last one; the check for empty versions above keeps this from
    // wrapping.
    const std::uint64_t m = set.versions.size() - 1;
    // The callback holds copies, not the App. Its cells stay those of this piece even after
    // load_pending assigns a new `control`, so a new piece needs a new sender.
    midiout::Position follow = [cells = control, stats = player.stats, clock = player.clock, r = rate, m] {
        return midi_position(cells, *stats, *clock, r, m);
    };
    auto sender = std::make_shared<midiout::Sender>(
        midiout::Sender::start(std::move(*song), std::move(port->first), std::move(follow)));
    // The second part of the connection is stored beside the sender, so both last until the next
    // reset.
    midi = MidiOut{std::move(sender), std::move(port->second)};
}

}  // namespace rhombel::compare
