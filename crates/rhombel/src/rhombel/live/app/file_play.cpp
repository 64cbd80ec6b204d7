// The open MIDI file: opening, closing, moving it and its start point; the song rows.
#include "rhombel/live/app/file_play.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "rhombel/desktop/shell.hpp"
#include "rhombel/files/midi_file.hpp"
#include "rhombel/live/app/app.hpp"
#include "rhombel/live/app/settings.hpp"
#include "rhombel/video/text/chars.hpp"
#include "rhombel/live/slots/preset_id.hpp"
#include "rhombel_core/midi/parse.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel::live {

namespace fs = std::filesystem;
using rhombel_core::midi::EventKind;
using rhombel_core::midi::Timed;

namespace {

// Seconds into a whole frame count, truncated toward zero, saturating (negatives and NaN give 0).
std::int64_t frames_of(double seconds, double rate) {
    const double f = seconds * rate;
    // The negated test also catches NaN, which f <= 0 would let through to the cast.
    if (!(f > 0)) return 0;
    // Casting a double beyond the 64-bit range is undefined, so the cut comes just below the limit
    // of about 9.223e18.
    if (f >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(f);
}

// Lets an error text be set into a sentence that adds its own full stop, without ending in two.
std::string trimmed_stops(std::string text) {
    while (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

}  // namespace

rhombel_core::Result<rhombel_core::midi::Parsed> read_song(const fs::path& path) {
    auto bytes = read_midi_file(path.string());
    if (!bytes) return std::unexpected(bytes.error());
    return parse_midi(*bytes);
}

// Adds the squared velocity of a note to the bins from its start to its end, so overlapping notes
// pile up. The sums are not scaled to a fixed maximum. Events must be in time order, since the
// last one gives the length.
std::array<float, TIMELINE_BINS> timeline(std::span<const Timed> events) {
    std::array<float, TIMELINE_BINS> bins{};
    // The floor of a millisecond keeps the division in bin away from zero when there are no events
    // or they all lie at time 0.
    const double length = std::max(events.empty() ? 0.0 : events.back().time, 0.001);
    auto bin = [&](double t) -> std::size_t {
        const double b = t / length * static_cast<double>(TIMELINE_BINS);
        if (!(b > 0)) return 0;
        // An event exactly at the end gives b equal to TIMELINE_BINS, one past the last bin, and
        // is held to the last.
        return std::min<std::size_t>(static_cast<std::size_t>(b), TIMELINE_BINS - 1);
    };
    enum class State : std::uint8_t { Empty, Sounding, Pedal };
    struct Key {
        double start = 0;
        float weight = 0;
        State state = State::Empty;
    };
    std::array<Key, 128> keys{};
    bool pedal = false;
    auto close = [&](Key& k, double t) {
        // Both ends are counted, so even a note shorter than a bin, or of no length, shows in one
        // bin.
        const std::size_t last = bin(std::max(t, k.start));
        for (std::size_t b = bin(k.start); b <= last; ++b) bins[b] += k.weight;
        k.state = State::Empty;
    };
    for (const Timed& e : events) {
        const EventKind kind = e.kind;
        switch (kind.tag) {
            case EventKind::Tag::NoteOn: {
                Key& k = keys[kind.key() & 0x7F];
                // A key struck again while still sounding or held by the pedal ends its earlier
                // note here; otherwise that note's weight would be lost when the slot is
                // overwritten.
                if (k.state != State::Empty) close(k, e.time);
                const auto v = static_cast<float>(kind.velocity());
                k = Key{e.time, v * v, State::Sounding};
                break;
            }
            case EventKind::Tag::NoteOff: {
                Key& k = keys[kind.key() & 0x7F];
                if (k.state == State::Empty) break;
                // With the pedal down a released key sounds on, and its note is closed when the
                // pedal comes up, the key is struck again or the song ends.
                if (pedal)
                    k.state = State::Pedal;
                else
                    close(k, e.time);
                break;
            }
            case EventKind::Tag::Sustain:
                // MIDI reads sustain values of 64 and above as pedal down and 0 to 63 as up.
                if (kind.value() >= 64) {
                    pedal = true;
                } else {
                    // Keys still held down stay in Sounding and are not cut by the pedal coming
                    // up.
                    for (Key& k : keys)
                        if (k.state == State::Pedal) close(k, e.time);
                    pedal = false;
                }
                break;
            default: break;
        }
    }
    // Notes that were never released run to the end of the song.
    for (Key& k : keys)
        if (k.state != State::Empty) close(k, length);
    return bins;
}

// Appends the .mid files below a folder to out, with their write times and in no promised order. A
// folder that can't be opened adds nothing, and the depth limit stops the descent.
void walk(const fs::path& folder, std::vector<std::pair<fs::file_time_type, fs::path>>& out, int depth) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path p = it->path();
        std::error_code se;
        const fs::file_status st = fs::status(p, se);
        // fs::status follows links, so the link itself is asked about separately: linked folders
        // are not entered, which could otherwise lead round in a circle.
        if (!se && depth < 3 && fs::is_directory(st) && !fs::is_symlink(fs::symlink_status(p, se)) && !se) {
            walk(p, out, depth + 1);
            continue;
        }
        const std::string name = p.filename().string();
        const auto dot = name.rfind('.');
        // The last dot decides and case matters: "a.b.mid" is taken, while "a.MID" and a file
        // named just ".mid" are passed over.
        if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "mid") continue;
        std::error_code te;
        const fs::file_time_type when = fs::last_write_time(p, te);
        // A file whose time can't be read is kept with the earliest possible time, so it sorts
        // last among the newest.
        out.emplace_back(te ? fs::file_time_type::min() : when, p);
    }
}

// Apart from the browse row, a row carries the file's path and a label made from its name. A
// folder that is absent simply gives no rows.
std::vector<Row> midi_choices(const fs::path& home) {
    std::vector<Row> rows = {{"browse", "Browse for MIDI\u2026"}};
    auto text = [](const fs::path& p) { return rhombel_core::one_line(path_stem(p.string())); };
    {
        std::vector<fs::path> found;
        std::error_code ec;
        fs::directory_iterator it(home / "tests" / "listen", ec);
        for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            const auto dot = name.rfind('.');
            if (dot != std::string::npos && dot != 0 && name.substr(dot + 1) == "mid") found.push_back(it->path());
        }
        // Directory order is unspecified, so sorting keeps the list the same from one opening to
        // the next.
        std::sort(found.begin(), found.end());
        for (const fs::path& p : found) rows.push_back({p.string(), "test   " + text(p)});
    }
    {
        std::vector<std::pair<fs::file_time_type, fs::path>> set;
        walk(home / "../lyr-andel/listening_set", set);
        std::sort(set.begin(), set.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        for (const auto& [t, p] : set) rows.push_back({p.string(), "Keys   " + text(p)});
    }
    {
        std::vector<std::pair<fs::file_time_type, fs::path>> archive;
        walk(home / "../lyr-andel/midi_archive", archive);
        std::stable_sort(archive.begin(), archive.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        // Cut after the sort, so that of 30 files the 12 newest remain.
        if (archive.size() > 12) archive.resize(12);
        for (const auto& [t, p] : archive) rows.push_back({p.string(), "newest " + text(p)});
    }
    return rows;
}

// The old file is closed before the new one is read, so a file that fails to parse leaves none
// open, with the reason in status. Without a player, a request to play merely opens the file.
void App::load_file(const fs::path& path, bool play, bool for_port) {
    stop_file();
    const std::string name = rhombel_core::one_line(path.filename().native());
    auto parsed = read_song(path);
    if (!parsed) {
        status = fmt::format("{} can't be played: {}.", name, trimmed_stops(parsed.error()));
        return;
    }
    std::vector<Timed> events = std::move(parsed->events);
    const double last = events.empty() ? 0.0 : std::max(0.0, events.back().time);
    // With no player the transport still needs a clock to work out positions, so it gets one of
    // its own.
    std::shared_ptr<player::SampleClock> clock =
        player ? player->clock : std::make_shared<player::SampleClock>(rate, true);
    // The timeline and messages are built from events here, before events is moved into the
    // transport below.
    FilePlay f{.start_point = std::nullopt,
               .path = path,
               .timeline = timeline(events),
               .messages = midiout::Song::of(events),
               .out_sender = std::nullopt,
               .transport = player::Transport::idle(clock, last),
               .duration = last,
               .playing = false};
    if (play && player) {
        f.transport = player::Transport::start(std::move(events), player->commands, player->events, player->clock,
                                               player->velocities, player->ahead, !for_port);
        f.playing = true;
        status = fmt::format("Playing {}.", name);
    } else {
        status = fmt::format("Opened {}. Click Play (or press Space) to hear it.", name);
    }
    file.emplace(std::move(f));
}

// Also run with no file open: the routing, MIDI out, mute and thru are reset either way.
void App::stop_file() {
    if (file) {
        player::Transport::Cells& cells = *file->transport.cells;
        // A position stored by an earlier stop is kept; only a file still marked as playing
        // records where it is now.
        if (cells.stopped_at.load() == player::Transport::Cells::PLAYING) {
            const double at = std::round(file->transport.position() * file->transport.clock->rate);
            cells.stopped_at.store(at > 0 ? static_cast<std::uint64_t>(at) : 0);
        }
        // Raised before the panic, since a note sent between a panic and a later stop could ring
        // on.
        cells.stop.store(true);
        if (player) player->panic();
        file.reset();  // its sender silences the MIDI out port
    }
    if (osc) osc->route(nullptr);
    midi_out_on = false;
    midi_out_flag->store(false);
    // The player's mute goes back to the App's own mute setting.
    if (player) player->stats->mute.store(mute, std::memory_order_relaxed);
    if (thru_applied) set_thru(false);
}

void App::jump_file(double seconds) {
    if (!file) return;
    const double t = std::clamp(file->transport.position() + seconds, 0.0, file->duration);
    // The seek is handed over in frames of the clock: 2.5 seconds at 48000 frames a second is
    // 120000.
    file->transport.cells->seek.store(frames_of(t, file->transport.clock->rate));
}

void App::set_origin(bool on, double seconds) {
    if (!file) return;
    if (!on) {
        file->start_point.reset();
        return;
    }
    // NaN is tested first because std::clamp would hand it back unchanged.
    const double t = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, file->duration);
    file->start_point = t;
    file->transport.seek(t);  // a stopped file shows it as its position
}

void App::to_origin() {
    if (!file || !file->start_point) return;
    file->transport.seek(std::clamp(*file->start_point, 0.0, file->duration));
}

// With no file it asks for one; a stopped or finished file is read from disk again and started; a
// playing one is stopped.
void App::play_or_stop() {
    if (!file) {
        open_dialog(ListAsk::MidiFile);
        return;
    }
    const player::Transport::Cells& cells = *file->transport.cells;
    // A file that ran to its end has done set while stopped_at still says PLAYING, so both are
    // checked.
    if (cells.done.load() || cells.stopped_at.load() != player::Transport::Cells::PLAYING) {
        // Copies are needed: load_file calls stop_file, which destroys the FilePlay that holds
        // both, and takes its path by reference.
        const std::optional<double> point = file->start_point;
        const fs::path path = file->path;
        // With MIDI out on the file starts for the port, whose sender then takes every
        // event from the start (or the start point) on.
        const bool out_was_on = midi_out_on;
        load_file(path, true, out_was_on);
        // load_file has cleared the start point and MIDI out, so both are put back here, provided
        // the file opened.
        if (file && point) set_origin(true, *point);
        if (file && out_was_on) set_midi_out(true, true);
        // Remembered so that tick_files replaces the status at the end of the file only if this
        // message still stands or the status is empty.
        if (file) file->play_message = status;
        return;
    }
    set_midi_out(false);
    file->transport.stop();
    if (player) player->panic();
    status = "Stopped. Play starts again from the start point, or from the beginning.";
}

void App::open_guide(const guide::Opening& opening) {
    status = opening.started;
    guide_opening = GuideOpening{opening, desktop::open_watched(opening.target)};
}

void App::open_saved(const std::string& path, bool show, bool video) {
    saved_openings.push_back(
        {show ? desktop::show_in_folder(path) : desktop::open_watched(path), path, video ? "video" : "file"});
    tick_saved_openings();  // a failure to start is told at once
}

void App::open_link(const std::string& address) {
    // The null noun makes tick_saved_openings show the error by itself, without repeating the
    // address.
    saved_openings.push_back({desktop::open_watched(address), address, nullptr});
    tick_saved_openings();  // a failure to start is told at once
}

// Entries stay until their answer has ended. Only failures touch the status, and if several arrive
// in one pass the last one stands.
void App::tick_saved_openings() {
    std::erase_if(saved_openings, [&](SavedOpening& o) {
        auto look = o.answer->look();
        if (look.value && !*look.value)
            status = o.noun == nullptr ? look.value->error()
                                       : fmt::format("{}. The {} is {}.", trimmed_stops(look.value->error()), o.noun,
                                                     rhombel_core::one_line(o.path));
        return look.ended;
    });
}

// Polls the pending work without waiting for it, so it has to be called again and again for
// answers to be noticed.
void App::tick_files() {
    if (take_playing && take_playing->done->load()) take_playing.reset();
    collect_takes(false);
    tick_takes();
    if (file_chooser) {
        if (auto answer = file_chooser->try_recv()) {
            file_chooser.reset();
            // An answer without a path means that the chooser was closed with nothing picked.
            if (!*answer) {
                status = "No file chosen.";
            } else {
                const fs::path chosen = **answer;
                // A bare file name has no folder and leaves the remembered one alone.
                if (chosen.has_parent_path())
                    keep("midi_folder", video::text::lossy_text(chosen.parent_path().string()));
                load_file(chosen, false);
            }
        }
    }
    tick_render();
    tick_saved_openings();
    if (guide_opening) {
        auto look = guide_opening->answer->look();
        if (look.value) {
            // A failure is always shown, but a success replaces the status only while the guide's
            // own starting message is still there, so newer messages survive.
            if (!*look.value || status == guide_opening->opening.started)
                status = guide_opening->opening.answered(*look.value);
            guide_opening.reset();
        } else if (look.ended) {
            // Ended without a value: there is nothing to tell, and the opening is dropped so that
            // it is not polled for good.
            guide_opening.reset();
        }
    }
    // Only a file that played to its end has finished: one stopped by hand is done too.
    if (file && file->transport.started && file->transport.cells->done.load() &&
        file->transport.cells->stopped_at.load() == player::Transport::Cells::PLAYING &&
        (status.empty() || status == file->play_message))
        status = "The file has finished.";
}

}  // namespace rhombel::live
