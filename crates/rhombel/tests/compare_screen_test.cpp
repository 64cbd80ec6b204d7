// The compare screen: keys, clicks and drags on its state, marks, piece switches, the
// drawn frame and the loop, over a host-driven player and a scripted terminal.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <numbers>
#include <unistd.h>

#include "support/threaded.hpp"
#include "file_test_support.hpp"
#include "rhombel/compare/app.hpp"
#include "rhombel/compare/draw.hpp"
#include "rhombel/compare/load.hpp"
#include "rhombel/compare/screen.hpp"
#include "rhombel/files/write_wav.hpp"
#include "rhombel/player/output_mode.hpp"

namespace {

namespace fs = std::filesystem;
using namespace rhombel::compare;
using rhombel::clips::NONE;
using test_support::ScratchDir;

// The files, the load and the player all use this rate, so frame numbers in the tests need no
// conversion.
constexpr double RATE = 48000.0;

// The check inside ends only this helper. A missing file then shows up as the exception thrown in
// the fixture's constructor.
void sine_wav(const fs::path& p, double amplitude, std::size_t frames) {
    std::vector<float> l(frames), r(frames);
    for (std::size_t i = 0; i < frames; ++i)
        l[i] = r[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * 440.0 * double(i) / RATE));
    auto bytes = rhombel::float_wav({&l, &r}, 48000);
    ASSERT_TRUE(bytes);
    test_support::write_file(p, *bytes);
}

// Two pieces in a scratch folder: "song" with three versions of 10 s, "tune" with two of 4 s.
struct Fixture {
    // Members are destroyed in reverse order, so the app and its player go before the folder that
    // holds their files.
    ScratchDir dir;
    // The app gets its own copy, so a test that changes pieces or paths must do it through
    // a().sets.
    std::vector<Set> sets;
    // Optional because the app can be built only after the first piece has loaded and its player
    // has started.
    std::optional<App> app;

    // Fatal gtest assertions cannot be used in a constructor, so failures are thrown instead.
    explicit Fixture(bool midi = false) {
        const auto d = dir.path();
        Set song{"song", {}, std::nullopt}, tune{"tune", {}, std::nullopt};
        for (int i = 1; i <= 3; ++i) {
            const auto p = d / ("song_" + std::to_string(i) + "_x.wav");
            // 480000 frames are 10 s. The amplitudes 0.1, 0.2 and 0.3 give matching different
            // gains to find.
            sine_wav(p, 0.1 * i, 480000);
            song.versions.push_back({std::to_string(i) + " x", p});
        }
        for (int i = 1; i <= 2; ++i) {
            const auto p = d / ("tune_" + std::to_string(i) + "_y.wav");
            sine_wav(p, 0.2, 192000);
            tune.versions.push_back({std::to_string(i) + " y", p});
        }
        // Adds the MIDI-out version at index 3. The bare "MThd" is enough for loading but not for
        // playing, which the last test relies on.
        if (midi) {
            test_support::write_file(d / "song.mid", "MThd");
            song.versions.push_back({"4 MIDI out", d / "song.mid"});
            song.midi_file = d / "song.mid";
        }
        sets = {song, tune};
        auto first = load(sets[0], RATE, true);
        if (!first) throw std::runtime_error(first.error());
        // In HOST mode sound is rendered only when a test asks for it, so positions change only
        // through play() or a direct store.
        auto player = rhombel::player::Player::start(std::move(first->engine), 0.0, rhombel::player::HOST, 48000);
        if (!player) throw std::runtime_error(player.error());
        // The control holds shared pointers to atomics. The copy stored here and the engine now
        // inside the player therefore work on the same cells.
        app.emplace(App{.pending = std::nullopt,
                        .player = std::move(*player),
                        .sets = sets,
                        .overviews = std::move(first->overviews),
                        .gains_db = std::move(first->gains_db),
                        .hits = {},
                        .status = {},
                        .midi_port = std::nullopt,
                        .midi = std::nullopt,
                        .control = first->control,
                        .piece = 0,
                        .version = 0,
                        .rate = RATE,
                        .timeline = std::nullopt,
                        .matched = true,
                        .dragging = false,
                        .quit = false});
    }
    App& a() { return *app; }
    void key(KeyCode k) { a().handle(Input::named(k)); }
    void ch(char32_t c) { a().handle(Input::character(c)); }
    std::uint64_t cell(const std::shared_ptr<std::atomic<std::uint64_t>>& c) { return c->load(); }
    // Renders `blocks` blocks through the host player.
    void play(int blocks) {
        // A block is 1024 frames, which is the step the play position moves by.
        std::vector<float> l(1024), r(1024);
        for (int i = 0; i < blocks; ++i) a().player.host_render->render(l, r);
    }
};

// Versions wrap at both ends, and the app's version has to agree with the cell the renderer reads.
THREADED_TEST(CompareScreen, KeysChooseVersionsAndPieces) {
    Fixture f;
    auto& a = f.a();
    f.key(KeyCode::Left);
    EXPECT_EQ(a.version, 2u);
    EXPECT_EQ(f.cell(a.control.selected), 2u);
    f.key(KeyCode::Right);
    EXPECT_EQ(a.version, 0u);
    f.key(KeyCode::BackTab);
    EXPECT_EQ(a.version, 2u);
    f.key(KeyCode::Tab);
    EXPECT_EQ(a.version, 0u);
    f.ch(U'2');
    EXPECT_EQ(a.version, 1u);
    f.ch(U'7');  // three versions only
    EXPECT_EQ(a.version, 1u);
    f.ch(U'0');  // no MIDI file
    EXPECT_EQ(a.version, 1u);
    // A terminal may report the release of a key as well as the press. If releases acted too, one
    // keystroke would count twice.
    Input release = Input::character(U'3');
    release.kind = KeyKind::Release;
    a.handle(release);
    EXPECT_EQ(a.version, 1u);
    // A piece key only notes the wanted piece in pending, and the loading happens later in
    // load_pending. From the first of two pieces, Up wraps to index 1.
    f.key(KeyCode::Up);
    EXPECT_EQ(a.pending, 1u);
    // Cleared so that the next check shows what PageDown did, not what was left by Up.
    a.pending.reset();
    f.key(KeyCode::PageDown);
    EXPECT_EQ(a.pending, 1u);
    // Quitting takes a small q or Esc. The capital letter and an unassigned key do nothing.
    f.ch(U'Q');
    f.key(KeyCode::End);
    EXPECT_FALSE(a.quit);
    f.ch(U'q');
    EXPECT_TRUE(a.quit);
    a.quit = false;
    f.key(KeyCode::Esc);
    EXPECT_TRUE(a.quit);

    // With a single piece there is nowhere to go, so no reload of the same piece may be requested.
    Fixture one;
    one.a().sets.pop_back();
    one.key(KeyCode::Up);
    one.key(KeyCode::Down);
    EXPECT_EQ(one.a().pending, std::nullopt);

    // The 0 key goes straight to the MIDI-out version, here index 3.
    Fixture midi(true);
    midi.ch(U'0');
    EXPECT_EQ(midi.a().version, 3u);
}

// Nothing is rendered in this test, so each position is stored by hand and the keys are judged by
// what they write to the seek, origin and paused cells.
THREADED_TEST(CompareScreen, KeysMoveThePlayAndTheOrigin) {
    Fixture f;
    auto& a = f.a();
    const std::uint64_t len = a.control.len;
    EXPECT_EQ(len, 480000u);
    // Five seconds back from 3 s would be below zero and stops at frame 0.
    a.control.position->store(std::uint64_t{3} * 48000);
    f.ch(U',');
    EXPECT_EQ(f.cell(a.control.seek), 0u);
    // Five seconds on from 9 s would pass the end and stops at the last frame, 479999.
    a.control.position->store(len - 48000);
    f.ch(U'.');
    EXPECT_EQ(f.cell(a.control.seek), len - 1);
    // Positions from len on belong to the pause between two rounds. An origin must be a real
    // frame, so it is pulled back to len - 1.
    a.control.position->store(len + 100);  // in the gap
    f.ch(U'o');
    EXPECT_EQ(f.cell(a.control.origin), len - 1);
    EXPECT_EQ(f.cell(a.control.seek), len - 1);
    a.control.position->store(1000);
    f.ch(U'o');
    EXPECT_EQ(f.cell(a.control.origin), 1000u);
    f.ch(U' ');
    EXPECT_TRUE(a.control.paused->load());
    // Home moves the play but leaves it paused, unlike Enter and r, which also start it.
    f.key(KeyCode::Home);
    EXPECT_EQ(f.cell(a.control.seek), 0u);
    EXPECT_TRUE(a.control.paused->load());
    f.key(KeyCode::Enter);  // back to the origin, playing
    EXPECT_FALSE(a.control.paused->load());
    EXPECT_EQ(f.cell(a.control.seek), 1000u);
    f.ch(U'c');
    EXPECT_EQ(f.cell(a.control.origin), NONE);
    // Paused again first, so that the check after r proves it resumes.
    f.ch(U' ');
    f.ch(U'r');  // no origin: from the start
    EXPECT_FALSE(a.control.paused->load());
    EXPECT_EQ(f.cell(a.control.seek), 0u);
}

// Drawing stores the clickable areas and the timeline's place in the app, and the mouse handling
// looks them up there. A click therefore needs a drawn frame before it.
THREADED_TEST(CompareScreen, ClicksAndDragsUseWhatWasDrawn) {
    Fixture f;
    auto& a = f.a();
    Frame frame;
    frame.width = 84;
    draw_screen(frame, a);
    ASSERT_TRUE(a.timeline);
    // The width of 84 less two columns on each side leaves 80. Row 8 follows from the title, two
    // pieces, the versions, the path and the blank rows between.
    EXPECT_EQ(*a.timeline, (Rect{2, 8, 80, 1}));
    // Version labels on row 5: " 1 1 x " would repeat the number, so the name alone.
    ASSERT_EQ(a.hits.size(), 5u);
    // The two pieces come first among the hits, so index 3 is the second version. Its label " 2 x
    // " covers columns 8 to 12.
    EXPECT_EQ(a.hits[3].rect, (Rect{8, 5, 5, 1}));
    auto click = [&](std::uint16_t c, std::uint16_t r) {
        a.handle(Input::pointer(MouseKind::Down, Button::Left, c, r));
        a.handle(Input::pointer(MouseKind::Up, Button::Left, c, r));
    };
    click(11, 5);
    EXPECT_EQ(a.version, 1u);
    // Clicking the piece already loaded must not ask for a reload.
    click(3, 2);  // the current piece
    EXPECT_EQ(a.pending, std::nullopt);
    click(3, 3);
    EXPECT_EQ(a.pending, 1u);
    a.pending.reset();
    // Only the left button chooses.
    a.handle(Input::pointer(MouseKind::Down, Button::Right, 3, 3));
    EXPECT_EQ(a.pending, std::nullopt);

    a.control.paused->store(true);
    // A press on the timeline sets the origin, seeks there and resumes a paused play, all at once.
    a.handle(Input::pointer(MouseKind::Down, Button::Left, 41, 8));
    EXPECT_TRUE(a.dragging);
    EXPECT_FALSE(a.control.paused->load());
    // Column 41 is 39 columns into the bar. Columns 0 to 79 span frames 0 to 479999, so this is
    // 479999 × 39 / 79 = 236961, and the last column reaches the last frame.
    const auto mid = static_cast<std::uint64_t>((480000 - 1) * (39.0 / 79.0));
    EXPECT_EQ(f.cell(a.control.origin), mid);
    EXPECT_EQ(f.cell(a.control.seek), mid);
    // Once begun, a drag goes on when the pointer leaves the row. Only the column counts, held to
    // the ends of the bar.
    a.handle(Input::pointer(MouseKind::Drag, Button::Left, 0, 12));
    EXPECT_EQ(f.cell(a.control.origin), 0u);
    a.handle(Input::pointer(MouseKind::Drag, Button::Left, 200, 12));
    EXPECT_EQ(f.cell(a.control.origin), 479999u);
    // Some terminals do not say which button was released, so a release without a button must end
    // the drag too.
    a.handle(Input::pointer(MouseKind::Up, Button::None, 200, 12));
    EXPECT_FALSE(a.dragging);
    // A drag that did not begin on the timeline is ignored, so the origin stays put.
    a.handle(Input::pointer(MouseKind::Drag, Button::Left, 0, 12));
    EXPECT_EQ(f.cell(a.control.origin), 479999u);
}

// A mark names the origin if one is set, otherwise the play position, together with the version
// being heard.
THREADED_TEST(CompareScreen, MarksAreAppendedBesideTheFirstFile) {
    Fixture f;
    auto& a = f.a();
    // 240000 + 9600 frames are 5.2 s.
    a.control.position->store(48000 * 5 + 4800 * 2);
    f.ch(U'2');
    f.ch(U'm');
    a.control.origin->store(std::uint64_t{48000} * 3);
    f.ch(U'm');
    EXPECT_EQ(a.status, "marked: song  at 0:03.0  (heard: 2 x)");
    EXPECT_EQ(test_support::read_file(f.dir.path() / "compare_marks.txt"),
              "song  at 0:05.2  (heard: 2 x)\nsong  at 0:03.0  (heard: 2 x)\n");

    // A first file named without a folder: the current folder.
    const auto here = fs::current_path();
    // The current folder belongs to the whole process, so it is put back before the checks.
    fs::current_path(f.dir.path());
    a.sets[0].versions[0].path = "song_1_x.wav";
    a.control.origin->store(0);
    f.ch(U'm');
    fs::current_path(here);
    // Each mark line is 30 bytes, so skipping 60 leaves just the third.
    EXPECT_EQ(test_support::read_file(f.dir.path() / "compare_marks.txt").substr(60),
              "song  at 0:00.0  (heard: 2 x)\n");

    // The folder does not exist, so the write fails and the system's reason goes to the status
    // line.
    a.sets[0].versions[0].path = f.dir.path() / "missing" / "x.wav";
    f.ch(U'm');
    EXPECT_EQ(a.status, "could not write the mark: No such file or directory");
}

// Switching replaces the engine inside the running player together with everything the app knows
// about the piece. A failed load must change none of it.
THREADED_TEST(CompareScreen, APieceSwitchInstallsTheNewPiece) {
    Fixture f;
    auto& a = f.a();
    a.status = "old news";
    f.ch(U'3');
    a.control.origin->store(500);
    // The copy keeps the first piece's cells reachable after a.control is replaced, so the test
    // can see that the old piece was paused.
    const auto old = a.control;
    f.play(2);
    a.pending = 1;
    a.load_pending();
    EXPECT_TRUE(old.paused->load());
    EXPECT_EQ(a.piece, 1u);
    EXPECT_EQ(a.version, 1u);  // tune has two versions
    EXPECT_EQ(a.control.selected->load(), 1u);
    // An origin is a frame of the old piece and would mean nothing in the new one, so it is
    // dropped.
    EXPECT_EQ(a.control.origin->load(), NONE);
    EXPECT_EQ(a.control.len, 192000u);
    EXPECT_EQ(a.status, "");
    EXPECT_EQ(a.overviews.size(), 2u);
    // Three blocks give exactly 3072 frames, so the new engine starts at frame 0 with the very
    // next block.
    f.play(3);  // the render thread takes the new engine
    EXPECT_EQ(a.control.position->load(), 3u * 1024u);

    // A piece that cannot be loaded leaves everything as it was, with the message.
    fs::remove(a.sets[0].versions[1].path);
    a.pending = 0;
    a.load_pending();
    EXPECT_EQ(a.piece, 1u);
    EXPECT_TRUE(a.status.ends_with("song_2_x.wav: No such file or directory")) << a.status;
}

// Joins the spans of a line, so that wording can be checked apart from styles.
std::string text(const Line& line) {
    std::string s;
    for (const auto& span : line) s += span.text;
    return s;
}

// Checks wording, styles and columns of a full frame, then of a narrow one with a single piece.
THREADED_TEST(CompareScreen, DrawsTheFrame) {
    Fixture f;
    auto& a = f.a();
    a.player.output_name = "Null Output";
    a.control.position->store(std::uint64_t{48000} * 2);
    a.control.origin->store(std::uint64_t{48000} * 5);
    Frame frame;
    frame.width = 104;
    draw_screen(frame, a);
    const auto& l = frame.lines;
    ASSERT_EQ(l.size(), 15u);
    EXPECT_EQ(text(l[0]), " rhombel-cli compare   Null Output   loudness matched");
    EXPECT_TRUE(l[0][0].style.bold);
    EXPECT_EQ(l[0][1].style.fg, DARK_GREY);
    EXPECT_EQ(text(l[2]), "  \u25b6 song ");
    EXPECT_TRUE(l[2][1].style.bold);
    EXPECT_EQ(text(l[3]), "    tune ");
    EXPECT_EQ(l[3][1].style.fg, DARK_GREY);
    // The spans alternate between spacing and labels, so index 1 is the selected version and index
    // 3 the next one.
    EXPECT_EQ(text(l[5]), "  1 x    2 x    3 x   ");
    EXPECT_EQ(l[5][1].style, (Style{BLACK, GREEN, true}));
    EXPECT_EQ(l[5][3].style, (Style{WHITE, Colour::rgb(50, 54, 66), false}));
    EXPECT_EQ(text(l[6]),
              " " + a.sets[0].versions[0].path.string() + fmt::format("   ({:+.1f} dB to match)", a.gains_db[0]));
    const std::string timeline = text(l[8]);
    // Counted in characters, not bytes, since the drawing may use multi-byte ones: 2 of margin and
    // 100 of bar.
    EXPECT_EQ(char_count(timeline), 102u);
    EXPECT_EQ(timeline.substr(0, 2), "  ");
    EXPECT_EQ(l[8][1].style, (Style{CYAN, Colour::rgb(30, 34, 44), false}));
    EXPECT_EQ(text(l[9]), "  0:02.0 / 0:10.0   origin at 0:05.0: switching jumps back there");
    EXPECT_EQ(text(l[11]),
              " 1-9 or \u2190 \u2192   switch version            click / drag the timeline   set the origin and play "
              "from it");
    EXPECT_EQ(text(l[14]),
              " , .          back / forward 5 s        m   mark this spot (written to compare_marks.txt)     q   quit");
    // Play head and origin columns: 2 s and 5 s of 10 s over 100 columns.
    std::size_t column = 0;
    std::optional<std::size_t> head, origin;
    for (const auto& span : l[8]) {
        if (span.style == Style{WHITE, BLUE}) head = column;
        if (span.style == Style{BLACK, YELLOW}) origin = column;
        column += char_count(span.text);
    }
    EXPECT_EQ(head, 2u + 20u);
    EXPECT_EQ(origin, 2u + 50u);

    a.pending = 1;
    a.status = "marked: x";
    a.control.paused->store(true);
    a.control.origin->store(NONE);
    // With a single piece the list of pieces and its blank row are left out, so everything below
    // moves up three rows and the versions land on row 2.
    a.sets.pop_back();
    a.pending.reset();
    frame.width = 10;  // narrower than 24: the timeline keeps 20 columns
    draw_screen(frame, a);
    EXPECT_EQ(text(frame.lines[2]), "  1 x    2 x    3 x   ");
    EXPECT_EQ(char_count(text(frame.lines[5])), 22u);
    EXPECT_EQ(text(frame.lines[6]), "  0:02.0 / 0:10.0   paused   no origin: switching keeps the position");
    EXPECT_EQ(frame.lines[6][1].style.fg, YELLOW);
    EXPECT_EQ(text(frame.lines.back()), " marked: x");
    EXPECT_EQ(frame.lines.back()[0].style.fg, GREEN);
    // The colour follows the kind of message: a written mark is green, an error red.
    a.status = "p: an audio file is empty";
    draw_screen(frame, a);
    EXPECT_EQ(frame.lines.back()[0].style.fg, RED);
}

// The MIDI-out version gets its own description in place of a gain, and a help line that the other
// pieces do not show.
THREADED_TEST(CompareScreen, MidiOutVersionIsDescribedAndHelped) {
    Fixture f(true);
    auto& a = f.a();
    // No port was opened, so the text has to say "(not connected)" where a port name would stand.
    a.select(3);
    Frame frame;
    draw_screen(frame, a);
    EXPECT_EQ(text(frame.lines[6]), " " + (f.dir.path() / "song.mid").string() +
                                        " sent to (not connected): the instrument listening there plays (its level "
                                        "is its own)");
    EXPECT_EQ(text(frame.lines.back()),
              " 0            MIDI out: the piece's MIDI goes to the MIDI port from the same spot (held notes start at "
              "their next strike)");
    EXPECT_EQ(a.gains_db.size(), 4u);
    EXPECT_EQ(a.gains_db[3], 0.0);
}

// A terminal that hands out scripted events and keeps what was painted.
struct Scripted : Terminal {
    // An entry is an input, an empty optional for a wait that ended without one, or an error.
    std::deque<rhombel_core::Result<std::optional<Input>>> events;
    std::vector<Frame> painted;
    Frame area() override {
        Frame f;
        f.width = 100;
        return f;
    }
    rhombel_core::Status paint(const Frame& frame) override {
        painted.push_back(frame);
        return {};
    }
    // Running out of events is an error, so a loop that fails to quit ends the test instead of
    // spinning forever. The wait time is ignored.
    rhombel_core::Result<std::optional<Input>> next(std::chrono::milliseconds) override {
        if (events.empty()) return rhombel_core::fail_text("the script ran out");
        auto e = events.front();
        events.pop_front();
        return e;
    }
};

// The first frame is painted before any input and gives the click its target. The second shows the
// loading text, the piece is loaded after it, and the third shows the result, where q ends the
// loop.
THREADED_TEST(CompareScreen, TheLoopDrawsLoadsAndEnds) {
    Fixture f;
    Scripted t;
    t.events.push_back(std::optional(Input::pointer(MouseKind::Down, Button::Left, 3, 3)));
    t.events.push_back(std::optional<Input>{});
    t.events.push_back(std::optional(Input::character(U'q')));
    EXPECT_TRUE(run_screen(t, f.a()));
    ASSERT_EQ(t.painted.size(), 3u);
    EXPECT_EQ(text(t.painted[1].lines[16]), " loading tune ...");
    EXPECT_EQ(f.a().piece, 1u);
    EXPECT_EQ(text(t.painted[2].lines[2]), "    song ");

    Scripted broken;
    // The first run left quit set. It is cleared so that the loop goes on to ask for input and
    // meets the error.
    f.a().quit = false;
    auto done = run_screen(broken, f.a());
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "the script ran out");
}

}  // namespace

namespace {

// midi_position gives seconds only while the MIDI-out version is selected, playing and inside the
// piece. Otherwise it gives nothing, and MIDI must stay silent.
THREADED_TEST(CompareScreen, TheMidiOutVersionFollowsWhatIsHeard) {
    Fixture f(true);
    auto& a = f.a();
    const auto& stats = *a.player.stats;
    const auto& clock = *a.player.clock;
    const std::uint64_t m = 3;  // the MIDI-out version
    a.control.position->store(std::uint64_t{48000} * 2);
    EXPECT_EQ(midi_position(a.control, stats, clock, RATE, m), std::nullopt);  // version 1 is heard
    a.select(3);
    EXPECT_EQ(midi_position(a.control, stats, clock, RATE, m), 2.0);
    a.control.paused->store(true);
    EXPECT_EQ(midi_position(a.control, stats, clock, RATE, m), std::nullopt);
    a.control.paused->store(false);
    // The gap lies past the last frame of the piece, so there is nothing to send.
    a.control.position->store(480000 + 100);  // in the gap
    EXPECT_EQ(midi_position(a.control, stats, clock, RATE, m), std::nullopt);
    // Frames rendered but not yet played are taken off: a restart not yet heard still
    // reads as the end of the cycle (here the gap).
    // 896 frames rendered and not yet played (the host renders only when asked to).
    a.player.stats->rendered.store(clock.now() + 896);
    // Taking 896 off 100 falls below zero and wraps to the end of the round. With a gap of 24000
    // that is 504000 - 796 = 503204, which lies past 480000.
    a.control.position->store(100);
    EXPECT_EQ(midi_position(a.control, stats, clock, RATE, m), std::nullopt);
    // 48896 - 896 = 48000 frames, so exactly 1 s is being heard. a.position() applies the same
    // correction.
    a.control.position->store(48000 + 896);
    EXPECT_EQ(midi_position(a.control, stats, clock, RATE, m), 1.0);
    EXPECT_EQ(a.position(), 48000u);

    // A MIDI file that cannot be read leaves MIDI out stopped, with the reason.
    a.midi_port = "no such port";
    a.start_midi();
    EXPECT_EQ(a.midi, std::nullopt);
    EXPECT_TRUE(a.status.starts_with("no MIDI out: invalid MIDI file: ")) << a.status;
    // Without a port no MIDI out was asked for, so start_midi leaves the cleared status empty even
    // though the file is unreadable.
    a.midi_port.reset();
    a.status.clear();
    a.start_midi();
    EXPECT_EQ(a.status, "");
}

}  // namespace
