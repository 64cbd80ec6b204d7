// The live program's MIDI files, takes and renders to audio: the timeline, the song rows,
// the time form, the file words and numbers, the MIDI twin's bytes, take names that never
// collide, a take written whole, keyboard takes, and opening, moving and rendering a file
// through a detached App.
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <span>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/threaded.hpp"
#include "file_test_support.hpp"
#include "rhombel/live/app/app.hpp"
#include "rhombel/files/write_flac.hpp"
#include "rhombel/live/app/file_play.hpp"
#include "rhombel/live/app/key_takes.hpp"
#include "rhombel/live/app/render_file.hpp"
#include "rhombel/live/gui/screen_parts.hpp"
#include "rhombel/presets/presets.hpp"
#include "rhombel/render/heard_mix.hpp"
#include "held_sink.hpp"
#include "rhombel/render/offline.hpp"
#include "rhombel_core/loudness/file_ending.hpp"
#include "rhombel_core/loudness/file_level.hpp"
#include "rhombel_core/midi/parse.hpp"
#include "rhombel_core/midi/to_smf.hpp"

namespace {

using namespace rhombel::live;
namespace fs = std::filesystem;
using rhombel_core::midi::EventKind;
using rhombel_core::midi::Timed;

fs::path fresh(const std::string& name) { return test_support::fresh_dir(name); }

void put(const fs::path& p, const std::string& text = "x") {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::string bytes_of(const std::vector<std::uint8_t>& v) { return {v.begin(), v.end()}; }

std::unique_ptr<App> make_app(const fs::path& home = {}) {
    Hooks hooks;
    hooks.layers = [](LayerOp) {};
    hooks.midi = MidiPorts::none();
    auto app = App::detached(*rhombel::player_preset("default"), "Dry Room", 48000, std::move(hooks));
    app->home = home;
    app->recordings = home / "recordings";
    return app;
}

// A format 0 file of the events (960 ticks a second) through our own writer.
void write_song(const fs::path& p, const std::vector<std::pair<double, EventKind>>& events) {
    std::vector<rhombel_core::midi::SmfEvent> smf;
    smf.reserve(events.size());
    for (const auto& [t, k] : events) smf.push_back({static_cast<std::uint32_t>(std::lround(t * 960)), 0, k});
    const auto bytes = rhombel_core::midi::to_smf(smf);
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(LiveFiles, TimelineWeighsNotesWhileTheySound) {
    auto on = [](double t, int k, int v) {
        return Timed{t, 0, EventKind::NoteOn(static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(v))};
    };
    auto off = [](double t, int k) { return Timed{t, 0, EventKind::NoteOff(static_cast<std::uint8_t>(k))}; };
    auto sus = [](double t, int v) { return Timed{t, 0, EventKind::Sustain(static_cast<std::uint8_t>(v))}; };

    // A 60 s song whose last note starts at 59.95 s: bin 599; a note still held at the end reaches 599.
    auto a = timeline(std::vector<Timed>{on(0, 40, 10), on(30, 50, 2), on(59.95, 60, 3), off(60, 60)});
    EXPECT_FLOAT_EQ(a[0], 100.0f);
    EXPECT_FLOAT_EQ(a[299], 100.0f);
    EXPECT_FLOAT_EQ(a[300], 104.0f);
    EXPECT_FLOAT_EQ(a[599], 113.0f);

    // Held by the pedal until it lifts (63 or less), not until the note off.
    auto b = timeline(std::vector<Timed>{sus(0, 127), on(0, 40, 2), off(1, 40), sus(5, 63), on(10, 41, 1)});
    EXPECT_FLOAT_EQ(b[299], 4.0f);  // bin(5 s) = 300: up to it
    EXPECT_FLOAT_EQ(b[300], 4.0f + 0.0f);
    EXPECT_FLOAT_EQ(b[301], 0.0f);

    // Two note-ons of one key: the first ends where the second starts.
    auto c = timeline(std::vector<Timed>{on(0, 40, 2), on(5, 40, 3), off(10, 40)});
    EXPECT_FLOAT_EQ(c[0], 4.0f);
    EXPECT_FLOAT_EQ(c[300], 13.0f);
    EXPECT_FLOAT_EQ(c[599], 9.0f);

    const auto empty = timeline({});
    EXPECT_TRUE(std::all_of(empty.begin(), empty.end(), [](float w) { return w == 0; }));
}

TEST(LiveFiles, SongRowsOfTheThreeFolders) {
    const fs::path root = fresh("rows");
    const fs::path home = root / "home";
    fs::create_directories(home);
    for (const char* f : {"b.mid", "a.mid", "c.MID", "d.midi", ".mid"}) put(home / "tests" / "listen" / f);
    put(home / "tests" / "listen" / "sub" / "e.mid");
    const fs::path set = root / "lyr-andel" / "listening_set";
    put(set / "one.mid");
    put(set / "x" / "y" / "z" / "three.mid");       // three folders down: listed
    put(set / "x" / "y" / "z" / "w" / "four.mid");  // four: not
    put(set / "song.MID");
    put(set / "song.midi");
    fs::create_directories(set / "folder.mid");  // a folder is walked, not listed
    const fs::path archive = root / "lyr-andel" / "midi_archive";
    const auto base = fs::file_time_type::clock::now();
    for (int i = 0; i < 20; ++i) {
        const fs::path p = archive / ("s" + std::to_string(i) + ".mid");
        put(p);
        fs::last_write_time(p, base - std::chrono::hours(20 - i));
    }
    const std::vector<Row> rows = midi_choices(home);
    ASSERT_EQ(rows.size(), 1u + 2 + 2 + 12);
    EXPECT_EQ(rows[0], (Row{"browse", "Browse for MIDI\u2026"}));
    EXPECT_EQ(rows[1].text, "test   a");
    EXPECT_EQ(rows[2].text, "test   b");
    EXPECT_EQ(rows[3].text, "Keys   one");
    EXPECT_EQ(rows[4].text, "Keys   three");
    EXPECT_EQ(rows[5].text, "newest s19");
    EXPECT_EQ(rows[16].text, "newest s8");
    EXPECT_EQ(fs::path(rows[4].id).filename(), "three.mid");

    EXPECT_EQ(midi_choices(root / "nowhere").size(), 1u);
}

TEST(LiveFiles, TimesRoundToTenthsBeforeMinutes) {
    const std::vector<std::pair<double, std::string>> table = {
        {151.27, "2:31.3"}, {65, "1:05.0"},       {9.5, "0:09.5"},  {59.96, "1:00.0"},
        {59.94, "0:59.9"},  {119.95, "2:00.0"},   {0, "0:00.0"},    {-1, "0:00.0"},
        {0.04, "0:00.0"},   {3599.99, "60:00.0"}, {600, "10:00.0"}, {std::nan(""), "0:00.0"},
    };
    for (const auto& [s, text] : table) EXPECT_EQ(mmss(s), text) << s;
}

TEST(LiveFiles, FileWordsAndNumbers) {
    const std::vector<std::pair<std::string, std::string>> words = {
        {"My Song", "My_Song"},    {"Dry Room", "Dry_Room"}, {"!!!", "untitled"},    {"", "untitled"},
        {"Ärger 2·½", "Ärger_2½"}, {"a-b_c.d", "a-b_cd"},    {"日本 語", "日本_語"},
    };
    for (const auto& [in, out] : words) EXPECT_EQ(file_word(in), out) << in;

    const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> names = {
        {"w_001.flac", 1},  {"w_+7.flac", 7},
        {"w_12", 12},       {"w_x.flac", std::nullopt},
        {"v_001.flac", {}}, {"w_4294967296.flac", {}},
        {"w_-1.flac", {}},  {"w_.flac", {}},
        {"w_3.tar.gz", {}}, {"w_4294967295.flac", 4294967295u},
    };
    for (const auto& [name, n] : names) EXPECT_EQ(numbered("w_", fs::path("/r") / name), n) << name;
}

TEST(LiveFiles, MidiTwinBytes) {
    using rhombel_core::midi::SmfEvent;
    const std::vector<SmfEvent> events = {
        {1440, 9, EventKind::NoteOn(38, 0)},     // velocity 0 written as 1
        {1440, 9, EventKind::NoteOn(200, 200)},  // both capped at 127; running status
        {1500, 9, EventKind::NoteOff(38)},
        {1400, 0, EventKind::Sustain(127)},       // earlier than the one before: delta 0
        {1400, 0, EventKind::Brushes(1)},         // same status: running
        {1400 + 200000, 0, EventKind::AllOff()},  // 199900 after the 1500 before it
    };
    const std::string expected = std::string("MThd\0\0\0\6\0\0\0\1\x01\xE0MTrk", 18) + std::string("\0\0\0\x23", 4) +
                                 std::string("\0\xFF\x51\x03\x07\xA1\x20", 7) + std::string("\x8B\x20\x99\x26\x01", 5) +
                                 std::string("\0\x7F\x7F", 3) + std::string("\x3C\x89\x26\0", 4) +
                                 std::string("\0\xB0\x40\x7F", 4) + std::string("\0\x55\x01", 3) +
                                 std::string("\x8C\x99\x5C\x7B\0", 5) + std::string("\0\xFF\x2F\0", 4);
    EXPECT_EQ(bytes_of(rhombel_core::midi::to_smf(events)), expected);

    // The reader takes it back as written, at 960 ticks a second.
    const auto raw = rhombel_core::midi::to_smf(events);
    auto parsed = rhombel_core::midi::parse(raw);
    ASSERT_TRUE(parsed) << parsed.error();
    ASSERT_FALSE(parsed->events.empty());
    EXPECT_DOUBLE_EQ(parsed->events[0].time, 1.5);
}

THREADED_TEST(LiveFiles, TakeNamesNeverCollide) {
    const fs::path dir = fresh("names");
    std::tm when{};
    when.tm_year = 126;
    when.tm_mon = 11;
    when.tm_mday = 13;
    when.tm_hour = 5;
    when.tm_min = 27;
    when.tm_sec = 30;
    EXPECT_EQ(take_base(when, 42), "2026-12-13_052730_42_notes");
    EXPECT_EQ(take_base(when, 1), "2026-12-13_052730_1_notes");

    // (files there before, the name given)
    const std::vector<std::pair<std::vector<std::string>, std::string>> table = {
        {{}, "t.flac"},
        {{"t.flac"}, "t_2.flac"},
        {{"t.mid"}, "t_2.flac"},  // a stray MIDI file of the name alone
        {{"t.flac", "t_2.mid"}, "t_3.flac"},
        {{"t.flac", "t_2.flac", "t_3.flac"}, "t_4.flac"},
        {{"t_2.flac"}, "t.flac"},
    };
    for (const auto& [there, name] : table) {
        const fs::path d = fresh("names-case");
        for (const std::string& f : there) put(d / f);
        auto got = claim_take_name(*rhombel::open_folder(d).value(), "t");
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(*got, name);
        EXPECT_TRUE(fs::exists(d / *got));  // claimed: the next writer cannot take it
    }
    // A link of the name, even one that points nowhere, takes it: nothing is made through it.
    const fs::path linked = fresh("names-link");
    fs::create_symlink(linked / "nowhere.flac", linked / "t.flac");
    EXPECT_EQ(claim_take_name(*rhombel::open_folder(linked).value(), "t"), "t_2.flac");
    EXPECT_FALSE(fs::exists(linked / "nowhere.flac"));
    // Eight writers finishing at once all get names of their own.
    const fs::path d = fresh("names-race");
    const auto folder = rhombel::open_folder(d).value();
    std::vector<std::future<std::string>> writers;
    writers.reserve(8);
    for (int i = 0; i < 8; ++i)
        writers.push_back(std::async(std::launch::async, [&] { return claim_take_name(*folder, "t").value(); }));
    std::set<std::string> given;
    for (auto& w : writers) given.insert(w.get());
    EXPECT_EQ(given.size(), 8u);
    // A folder that cannot be written: the system's reason.
    const fs::path locked = fresh("names-locked");
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    if (::geteuid() != 0) {
        EXPECT_FALSE(claim_take_name(*rhombel::open_folder(locked).value(), "t"));
    }
    fs::permissions(locked, fs::perms::owner_all);
}

TEST(LiveFiles, TakeWrittenWholeWithItsTwin) {
    const fs::path dir = fresh("take") / "recordings";
    std::tm when{};
    when.tm_year = 126;
    when.tm_mon = 0;
    when.tm_mday = 2;
    Take take;
    // 3 s of a quiet tone in two blocks, and one note at 1.5 s plus a pedal.
    for (int b = 0; b < 2; ++b) {
        std::vector<float> block;
        for (int i = 0; i < 72000; ++i) {
            const float s = 0.1f * static_cast<float>(std::sin(i * 0.05));
            block.push_back(s);
            block.push_back(-s);
        }
        take.audio.push_back(block);
    }
    take.events.emplace_back(72000, 9, EventKind::NoteOn(38, 0));
    take.events.emplace_back(72000, 9, EventKind::Sustain(100));
    take.events.emplace_back(150000, 9, EventKind::NoteOff(38));  // cut by the trim: not written
    auto said = save_take(take, 4000, 48000, dir, rhombel_core::loudness::FileLevel::EngineLevel(), when);
    ASSERT_TRUE(said) << said.error();
    const fs::path flac = dir / "2026-01-02_000000_1_notes.flac";
    EXPECT_TRUE(
        said->starts_with("Recorded 2026-01-02_000000_1_notes.flac and its MIDI file in the recordings "
                          "folder (0:02.9, 1 note, faded out). "))
        << *said;
    EXPECT_GT(fs::file_size(flac), 1000u);
    std::ifstream in(dir / "2026-01-02_000000_1_notes.mid", std::ios::binary);
    const std::string mid((std::istreambuf_iterator<char>(in)), {});
    // Note-on with velocity 1 at tick 1440 (1.5 s), then the pedal in the same tick.
    EXPECT_NE(mid.find(std::string("\x8B\x20\x99\x26\x01\x00\xB9\x40\x64", 9)), std::string::npos);
    EXPECT_EQ(mid.find(std::string("\x89\x26", 2)), std::string::npos);

    // The same second and note count again: the second name.
    auto again = save_take(take, 4000, 48000, dir, rhombel_core::loudness::FileLevel::EngineLevel(), when);
    ASSERT_TRUE(again);
    EXPECT_TRUE(fs::exists(dir / "2026-01-02_000000_1_notes_2.flac"));
    EXPECT_TRUE(fs::exists(dir / "2026-01-02_000000_1_notes_2.mid"));

    // A recordings folder that is a file cannot be made.
    const fs::path blocked = fresh("take-blocked") / "file";
    put(blocked);
    auto failed = save_take(take, 0, 48000, blocked / "recordings", rhombel_core::loudness::FileLevel::Peak(), when);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("the recordings folder could not be made: ")) << failed.error();
}

TEST(LiveFiles, ATakeThatDoesNotFitKeepsWhatFits) {
    std::tm when{};
    when.tm_year = 126;
    when.tm_mon = 0;
    when.tm_mday = 2;
    Take take;
    std::vector<float> block;
    for (int i = 0; i < 96000; ++i) {
        const float s = 0.1f * static_cast<float>(std::sin(i * 0.05));
        block.push_back(s);
        block.push_back(-s);
    }
    take.audio.push_back(block);
    take.events.emplace_back(48000, 9, EventKind::NoteOn(38, 100));
    take.events.emplace_back(52000, 9, EventKind::NoteOff(38));
    struct Case {
        rlim_t room;       // bytes a file may hold
        std::string said;  // the error, after the system's reason
        bool twin;         // the MIDI file is kept
    };
    const Case cases[] = {
        // The sound's hundreds of kilobytes do not fit, the notes' few bytes do.
        {4096, ") and is lost; its notes are kept in 2026-01-02_000000_1_notes.mid, in the recordings folder", true},
        // Nothing fits.
        {0, "), nor its MIDI file (File too large)", false},
    };
    for (const Case& c : cases) {
        const fs::path dir = fresh("take-full") / "recordings";
        // Written in a child whose files cannot grow past the room (a stand-in for a full
        // disk); the error text comes back through a pipe.
        int text[2];
        ASSERT_EQ(::pipe(text), 0);
        const int code = test_support::in_child_with_file_limit(c.room, [&] {
            ::close(text[0]);
            const TakeResult r = save_take(take, 0, 48000, dir, rhombel_core::loudness::FileLevel::EngineLevel(), when);
            const std::string said = r ? *r : r.error();
            if (::write(text[1], said.data(), said.size()) != static_cast<ssize_t>(said.size())) return 2;
            return r ? 1 : 0;
        });
        ::close(text[1]);
        std::string error;
        char chunk[512];
        for (ssize_t n; (n = ::read(text[0], chunk, sizeof chunk)) > 0;)
            error.append(chunk, static_cast<std::size_t>(n));
        ::close(text[0]);
        ASSERT_EQ(code, 0) << c.room << ": " << error;
        EXPECT_TRUE(error.starts_with(c.twin ? "the take's sound could not be written (File too large"
                                             : "the take is lost: its sound could not be written (File too large"))
            << error;
        EXPECT_TRUE(error.ends_with(c.said)) << error;
        // No empty or cut sound is left behind, nor a temporary file.
        std::set<std::string> left;
        for (const auto& entry : fs::directory_iterator(dir)) left.insert(entry.path().filename().string());
        EXPECT_EQ(left, c.twin ? std::set<std::string>{"2026-01-02_000000_1_notes.mid"} : std::set<std::string>{})
            << c.room;
        if (c.twin) {
            const std::string kept = test_support::read_file(dir / "2026-01-02_000000_1_notes.mid");
            const auto notes =
                rhombel_core::midi::parse(std::span(reinterpret_cast<const std::uint8_t*>(kept.data()), kept.size()));
            ASSERT_TRUE(notes) << notes.error();
            EXPECT_EQ(notes->events.size(), 2u);
        }
    }
}

TEST(LiveFiles, KeyboardTakes) {
    using E = rhombel::keytake::KeyTake::Entry;
    const double r = 1000;
    // Pedals only: nothing.
    EXPECT_FALSE(key_take_of(std::vector<E>{{10, EventKind::Sustain(127)}, {20, EventKind::Sustain(0)}}, 100, r));
    // Sustain down before the first hit, a brush value after: at 0 s; held keys and the
    // pedal let go at the end, lowest key first.
    const std::vector<E> played = {{5, EventKind::Sustain(100)},     {10, EventKind::NoteOn(40, 0)},
                                   {100, EventKind::NoteOn(50, 90)}, {150, EventKind::NoteOn(45, 80)},
                                   {160, EventKind::Brushes(1)},     {2000, EventKind::NoteOff(60)}};
    auto take = key_take_of(played, 1100, r);
    ASSERT_TRUE(take);
    EXPECT_DOUBLE_EQ(take->length, 1.0);
    const std::vector<std::pair<double, EventKind>> expected = {
        {0.0, EventKind::Brushes(0)},      {0.0, EventKind::Sustain(100)}, {0.0, EventKind::NoteOn(50, 90)},
        {0.05, EventKind::NoteOn(45, 80)}, {0.06, EventKind::Brushes(1)},  {1.0, EventKind::NoteOff(60)},
        {1.0, EventKind::NoteOff(45)},     {1.0, EventKind::NoteOff(50)},  {1.0, EventKind::Sustain(0)},
    };
    ASSERT_EQ(take->events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(take->events[i].first, expected[i].first, 1e-9) << i;
        EXPECT_EQ(take->events[i].second, expected[i].second) << i;
    }
    EXPECT_EQ(hits_said(*take), "2 hits, 1.0 s");
    // Stopped within 50 ms of the one hit: 0.05 s.
    auto short_take =
        key_take_of(std::vector<E>{{100, EventKind::NoteOn(40, 9)}, {110, EventKind::NoteOff(40)}}, 120, r);
    ASSERT_TRUE(short_take);
    EXPECT_DOUBLE_EQ(short_take->length, 0.05);
    EXPECT_EQ(hits_said(*short_take), "1 hit, 0.1 s");
}

TEST(LiveFiles, OpeningMovingAndRenderingThroughTheApp) {
    const fs::path home = fresh("app");
    auto app = make_app(home);

    // Render and play without a file.
    app->render_file();
    EXPECT_EQ(app->status, "Open a MIDI file first. Render to audio then writes it as audio with the sound as it is.");

    // Unreadable and invalid files: one full stop at the end, no file open.
    app->load_file(home / "gone.mid", false);
    EXPECT_EQ(app->status, "gone.mid can't be played: No such file or directory.");
    EXPECT_FALSE(app->file);
    put(home / "bad.mid", "MThd");
    app->load_file(home / "bad.mid", false);
    EXPECT_TRUE(app->status.starts_with("bad.mid can't be played: invalid MIDI file: ")) << app->status;
    EXPECT_TRUE(app->status.ends_with(".") && !app->status.ends_with("..")) << app->status;

    write_song(home / "My Song.mid", {{0.0, EventKind::NoteOn(40, 100)}, {20.0, EventKind::NoteOff(40)}});
    app->load_file(home / "My Song.mid", false);
    EXPECT_EQ(app->status, "Opened My Song.mid. Click Play (or press Space) to hear it.");
    ASSERT_TRUE(app->file);
    EXPECT_DOUBLE_EQ(app->file->duration, 20.0);
    EXPECT_FALSE(app->file->playing);
    EXPECT_EQ(app->file->messages.size(), 2u);
    // The screen's view of it: name, length, the timeline's bins, stopped; a timeline click
    // sets the start point.
    {
        const auto view = rhombel::live::gui::file_view(*app);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->name, "My Song.mid");
        EXPECT_DOUBLE_EQ(view->duration, 20.0);
        EXPECT_EQ(view->timeline.size(), 600u);
        EXPECT_FALSE(view->playing);
        EXPECT_FALSE(app->file_playing());
        // On the stopped file a click puts both the start point and the shown position there.
        rhombel::live::gui::set_start_point(*app, 5.0);
        EXPECT_EQ(rhombel::live::gui::file_view(*app)->start_point, 5.0);
        EXPECT_DOUBLE_EQ(rhombel::live::gui::file_view(*app)->position, 5.0);
        app->set_origin(false, 0);
        EXPECT_DOUBLE_EQ(rhombel::live::gui::file_view(*app)->position, 5.0);
    }

    // Jumps go from the position (5 s, where the click put it) and stay within the file;
    // the start point too.
    const auto& seek = app->file->transport.cells->seek;
    app->jump_file(4);
    EXPECT_EQ(seek.load(), 9 * 48000);
    app->jump_file(-10);
    EXPECT_EQ(seek.load(), 0);
    app->jump_file(100);
    EXPECT_EQ(seek.load(), 20 * 48000);
    app->set_origin(true, 99);
    EXPECT_EQ(app->file->start_point, 20.0);
    app->set_origin(true, -3);
    EXPECT_EQ(app->file->start_point, 0.0);
    app->set_origin(false, 0);
    EXPECT_FALSE(app->file->start_point);
    app->to_origin();  // no start point: nothing

    // Every slot muted: nothing to render.
    app->slot_muted[0] = true;
    app->render_file();
    EXPECT_EQ(app->status, "Nothing is heard: every layer is muted, so there's nothing to render.");
    EXPECT_FALSE(app->rendering);
    app->slot_muted[0] = false;

    // Editing another slot while one slot sounds takes the sound along, and the file goes
    // back to its start point.
    app->set_origin(true, 5);
    app->file->transport.cells->stopped_at.store(std::uint64_t{2} * 48000);  // stopped elsewhere since
    rhombel::live::Action edit;
    edit.code = rhombel::live::Action::EDIT_SLOT;
    edit.slot = 1;
    app->run_action(edit);
    EXPECT_EQ(app->slot, 1u);
    EXPECT_DOUBLE_EQ(app->file->transport.position(), 5.0);

    app->stop_file();
    EXPECT_FALSE(app->file);
    app->set_origin(true, 3);  // no file: nothing
}

// The render's result as the tick takes it: the status line always says it; a success
// opens the Audio saved box with the same text as its note when no other box is open.
THREADED_TEST(LiveFiles, TheTickTakesARenderResult) {
    const std::string said = "Rendered groove_Dry_Room_001.flac in the recordings folder (0:08.1). -14.0 LUFS.";
    struct Case {
        const char* what;
        std::optional<RenderResult> result;  // none: the thread ended without one
        bool box_open;
        std::string status;
        bool saved_box;
    };
    const Case cases[] = {
        {"saved", RenderResult{std::pair{said, fs::path("/r/groove_Dry_Room_001.flac")}}, false, said, true},
        {"saved under a box", RenderResult{std::pair{said, fs::path("/r/g.flac")}}, true, said, false},
        {"stopped", RenderResult{std::unexpected("The render was stopped. Nothing was written.")}, false,
         "The render was stopped. Nothing was written.", false},
        {"failed", RenderResult{std::unexpected("disk full..")}, false, "The render failed: disk full.", false},
        {"no result", std::nullopt, false, "The render failed.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto app = make_app(fresh("tick-render"));
        if (c.box_open) app->dialog = Dialog{Dialog::About{}};
        app->rendering =
            Rendering{std::make_shared<rhombel::JobResult<RenderResult>>(),
                      std::make_shared<std::atomic<std::uint32_t>>(1000), std::make_shared<std::atomic<bool>>(false)};
        app->status = "Rendering the file to audio. Press Render again to stop it.";
        if (c.result)
            app->rendering->result->put(*c.result);
        else
            app->rendering->result->end();
        app->tick();
        EXPECT_FALSE(app->rendering);
        EXPECT_EQ(app->status, c.status);
        ASSERT_TRUE(!c.saved_box || app->dialog);
        const auto* box = app->dialog ? std::get_if<Dialog::AudioSaved>(&app->dialog->kind) : nullptr;
        EXPECT_EQ(box != nullptr, c.saved_box);
        if (box) {
            EXPECT_EQ(box->note, said);
            EXPECT_EQ(box->path, fs::path("/r/groove_Dry_Room_001.flac"));
        }
    }
}

// A song beyond the command line's bound (3 hours with the tail) is refused with its
// message before anything is rendered; the render would stop at its first block here.
THREADED_TEST(LiveFiles, RenderToAudioRefusesASongBeyondTheBound) {
    const fs::path home = fresh("far");
    struct Case {
        double last;
        rhombel_core::loudness::FileEnding ending;
        const char* error;
    };
    const Case cases[] = {
        {10800.0, rhombel_core::loudness::FileEnding::FadeOut, "The render was stopped. Nothing was written."},
        {10800.5, rhombel_core::loudness::FileEnding::FadeOut,
         "the song lasts 3:00:01; songs of up to 3:00:00 can be rendered"},
        // The ending's 120 s after the last note do not count.
        {10800.0, rhombel_core::loudness::FileEnding::RingOut, "The render was stopped. Nothing was written."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        write_song(home / "far.mid", {{0.0, EventKind::NoteOn(40, 100)}, {c.last, EventKind::NoteOn(41, 100)}});
        SongRender job;
        job.midi = home / "far.mid";
        job.folder = home / "recordings";
        rhombel::LayerPreset layer;
        layer.params = *rhombel::player_preset("default");
        job.heard.layers.push_back(layer);
        job.ending = c.ending;
        job.stop->store(true);
        const RenderResult got = render_song(job);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), c.error);
        EXPECT_FALSE(fs::exists(job.folder));
    }
}

// The files under a folder, by their paths from it.
std::set<std::string> files_under(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (!e.is_directory()) names.insert(fs::relative(e.path(), dir).string());
    return names;
}

// The window's Render keeps the song in a file while it is faded, levelled and written:
// the file written holds what the whole song held in memory, faded and levelled there,
// gives, for each level and ending; nothing of the kept file stays.
THREADED_TEST(LiveFiles, RenderToAudioWritesWhatTheHeldSongGives) {
    using rhombel_core::loudness::FileEnding;
    using rhombel_core::loudness::FileLevel;
    struct Case {
        const char* name;
        FileLevel level;
        FileEnding ending;
    };
    const Case cases[] = {
        {"-14 LUFS, faded out", FileLevel::Lufs(-14.0), FileEnding::FadeOut},
        {"-18 LUFS, rung out", FileLevel::Lufs(-18.0), FileEnding::RingOut},
        {"peak -1 dB, faded out", FileLevel::Peak(), FileEnding::FadeOut},
        {"engine level, faded out", FileLevel::EngineLevel(), FileEnding::FadeOut},
    };
#if defined(__SANITIZE_THREAD__)
    // Under ThreadSanitizer the threads are what is checked: the render takes the same road
    // through the pool for every level and ending (the fade and the levelling run on the
    // render's own thread), so the first case shows it in a quarter of the time. The other
    // builds check every case.
    const std::span<const Case> run = std::span(cases).first(1);
#else
    const std::span<const Case> run = cases;
#endif
    const fs::path home = fresh("held");
    // A crash that still sounds 8 s after the last note, over three of the kept file's blocks.
    write_song(home / "song.mid", {{0.0, EventKind::NoteOn(49, 127)},
                                   {0.5, EventKind::NoteOn(36, 127)},
                                   {1.0, EventKind::NoteOn(38, 127)},
                                   {1.5, EventKind::NoteOn(57, 127)}});
    for (const Case& c : run) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home / "recordings");
        // What a render killed on the way left in the recordings folder goes.
        fs::create_directories(home / "recordings");
        put(home / "recordings" / test_support::stale_temporary_name());
        SongRender job;
        job.midi = home / "song.mid";
        job.folder = home / "recordings";
        job.word = "song";
        rhombel::LayerPreset layer;
        layer.params = *rhombel::player_preset("default");
        job.heard.layers.push_back(layer);
        job.level = c.level;
        job.ending = c.ending;
        const RenderResult got = render_song(job);
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(files_under(home), (std::set<std::string>{"song.mid", "recordings/song_001.flac"}));
        EXPECT_EQ(got->first.find(", faded out") != std::string::npos, c.ending == FileEnding::FadeOut) << got->first;

        auto parsed = read_song(job.midi);
        ASSERT_TRUE(parsed);
        auto song =
            rhombel::render::Song::make(std::move(parsed->events), c.ending == FileEnding::RingOut ? 120.0 : 8.0);
        ASSERT_TRUE(song);
        auto held = test_support::render_held(
            *song, [&](double rate) { return rhombel::render::heard_mix(job.heard, job.seed, job.dynamics, rate); },
            rhombel::render::Offline{});
        ASSERT_TRUE(held);
        rhombel_core::render::Rendered& audio = held->sound;
        ASSERT_GT(audio.left.size(), 65536u * 2);
        rhombel_core::loudness::fade_out_if_sounding(audio.left, audio.right, 48000);
        const std::string said = c.level.apply(audio.left, audio.right, 48000);
        EXPECT_NE(got->first.find(said), std::string::npos) << got->first;
        ASSERT_TRUE(rhombel::write_flac(home / "held.flac", audio));
        EXPECT_EQ(test_support::read_file(home / "held.flac"), test_support::read_file(got->second));
        fs::remove(home / "held.flac");
    }
}

// Nothing of the kept file stays when the render is stopped or fails: the recordings
// folder under a file (the render is kept above it, then the folder cannot be made), or
// above a folder that takes no file, even from the superuser (it cannot be kept at all).
THREADED_TEST(LiveFiles, RenderToAudioLeavesNothingWhenItStopsOrFails) {
    struct Case {
        const char* name;
        fs::path folder;  // from the home folder
        bool stop;
        const char* error;
    };
    const Case cases[] = {
        {"stopped", "recordings", true, "The render was stopped. Nothing was written."},
        {"under a file", "file/recordings", false, "the recordings folder could not be made: Not a directory"},
        {"no file taken", "/sys/rhombel-recordings", false,
         "the recordings folder could not be made: Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path home = fresh("unkept");
        write_song(home / "song.mid", {{0.0, EventKind::NoteOn(40, 100)}, {1.0, EventKind::NoteOn(41, 100)}});
        put(home / "file");
        SongRender job;
        job.midi = home / "song.mid";
        job.folder = home / c.folder;
        rhombel::LayerPreset layer;
        layer.params = *rhombel::player_preset("default");
        job.heard.layers.push_back(layer);
        job.stop->store(c.stop);
        const RenderResult got = render_song(job);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), c.error);
        EXPECT_EQ(files_under(home), (std::set<std::string>{"song.mid", "file"}));
    }
}

}  // namespace
