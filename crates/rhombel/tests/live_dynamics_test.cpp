// The live program's dynamics setting, the own-range watch, the curve editor's bars,
// the statistics lines and the Details report, through a detached App.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include "support/threaded.hpp"
#include "click_engine.hpp"
#include "file_test_support.hpp"
#include "rhombel/cli/cli.hpp"
#include "rhombel/desktop/shell.hpp"
#include "rhombel/live/app/app.hpp"
#include "rhombel/live/app/settings.hpp"
#include "rhombel/live/app/stats_columns.hpp"
#include "rhombel/live/app/stats_log.hpp"
#include "rhombel/presets/presets.hpp"
#include "rhombel/sys/linux/thread_priority.hpp"
#include "rhombel_core/stream/layers/layer_mix.hpp"

namespace {

using namespace rhombel::live;
namespace fs = std::filesystem;
using rhombel_core::stream::Parts;

// Gives each test an App with no audio behind it. The layers hook does nothing and the build hook
// ignores the spec it is given, so every build succeeds whatever the sound or setting is. What a
// test sees change is therefore the App's own bookkeeping.
std::unique_ptr<App> make_app() {
    Hooks hooks;
    hooks.layers = [](LayerOp) {};
    hooks.build = [](const rhombel::EngineSpec&, double) -> rhombel_core::Result<EnginePtr> {
        // A new ClickLog goes into each engine and no handle to it is kept, as the tests here look
        // at the App and not at what its engines play.
        return EnginePtr(std::make_unique<test_support::ClickEngine>(std::make_shared<test_support::ClickLog>()));
    };
    return App::detached(*rhombel::player_preset("default"), "Vororor Ida", 48000, std::move(hooks));
}

// Ticks the App until nothing is left to do. A change passes through three stages, a rebuild that
// is due, a build that is running and then a watch of the own range, so the loop has to test all
// three or it would return between two of them. The 2500 rounds of 2 ms put a bound of a little
// over 5 seconds on it. Running out of rounds is not reported here; the caller's next expectations
// show it.
void settle(App& app) {
    for (int i = 0; i < 2500 && (!app.builds.empty() || app.rebuild_at || app.own_range_watch); ++i) {
        app.tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

fs::path scratch(const std::string& name) { return test_support::fresh_dir(name); }

// Steps run on whole decibels from the own range as it is shown, rounded: 23.6 counts as 24, so up
// from it gives 25 and down gives 23. A step that lands on the rounded own range, 25 down to 24,
// goes back to setting 0, which stands for the sound's own range. The ends are 6 and 60, and a
// step past either stays where it is.
THREADED_TEST(LiveDynamics, SteppingAgainstTheOwnRange) {
    const auto dir = scratch("steps");
    // One step for each row: the sound's own range, the setting before (0 for the own range), the
    // direction, the setting after and the wording expected for it.
    const struct {
        double own, setting;
        bool up;
        double after;
        std::string said;
    } cases[] = {
        {23.6, 0, true, 25, "25 dB (the sound's own 24)"},  {23.6, 25, false, 0, "the sound's own, 24 dB"},
        {23.6, 0, false, 23, "23 dB (the sound's own 24)"}, {24, 6, false, 6, "6 dB (the sound's own 24)"},
        {24, 60, true, 60, "60 dB (the sound's own 24)"},   {12, 6, false, 6, "6 dB (the sound's own 12)"},
        {54, 59, true, 60, "60 dB (the sound's own 54)"},
    };
    for (const auto& c : cases) {
        auto app = make_app();
        app->settings_path = dir / "settings.json";
        ASSERT_TRUE(app->params.set("dynamic_range", c.own));
        // The own range is stored beside the params it belongs to and counts as known only while
        // these equal the App's. The pair must therefore be made after the set above; made before
        // it, it would be stale at once.
        app->own_range = std::make_pair(app->params, c.own);
        app->dynamics_setting = c.setting;
        app->step_dynamics(c.up);
        EXPECT_EQ(app->dynamics_setting, c.after) << c.own << " " << c.setting;
        // The builds get the same number as the setting. In the second row that is a plain 0 and
        // not the 23.6 it stands for.
        EXPECT_EQ(app->build_dynamics, c.after);
        EXPECT_EQ(app->dynamics_said(), c.said);
        EXPECT_EQ(app->status, "Dynamic range: " + c.said + ".");
        // Read back from the file straight after the step, so the step itself has to save it. The
        // folder is shared by all rows: the fourth row finds the 23 of the row before and must
        // replace it with 6, although its own setting did not move.
        EXPECT_EQ(setting(*app->settings_path, "dynamics"), fmt::format("{}", c.after));
        // Counted before settle, which runs until this list is empty. The rows held at 6 or 60
        // start a build too.
        EXPECT_EQ(app->builds.size(), 1u);  // slot A, the one that is on
        settle(*app);
    }
}

// The desktop program's first sound is built as every later build of the slot is, with
// the dynamics setting in it: with no settings file yet, with a setting of its own, with
// the sound's own range, and with a sound chosen on the command line. A kept preset's
// build lands later; until then the first sound plays, built the same way.
THREADED_TEST(LiveDynamics, TheFirstSoundIsBuiltAsItsRebuildIs) {
    struct Case {
        const char* name;
        const char* dynamics;  // the settings file's value; null: no settings file
        const char* preset;    // --preset
        const char* set;       // a --set, or null
        const char* kept;      // the settings file's kept preset, or null
        double wanted;         // the dynamics of every build
    };
    // The wanted range is 18 when there is no settings file and otherwise the file's number. A "0"
    // in the file reaches the engine as 0, the mark for the sound's own range, and is not replaced
    // by a number of decibels.
    const Case cases[] = {
        {"no settings file", nullptr, "default", nullptr, nullptr, 18},
        {"a dynamics setting", "30", "default", nullptr, nullptr, 30},
        {"the sound's own range", "0", "default", nullptr, nullptr, 0},
        {"a preset and a setting", "25", "Late Set", "kick_ring=0.3", nullptr, 25},
        {"a kept preset", "40", "default", nullptr, "set:Velvet", 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Asked for again in each case, because the case writes its settings here and the next one
        // must not start from them.
        const fs::path folder = scratch("first_sound");
        LiveArgs args;
        args.silent = true;
        args.settings = folder / "settings.json";
        args.home = folder;
        args.sound.preset = c.preset;
        if (c.set) args.sound.sets.emplace_back(c.set);
        if (c.dynamics) {
            EXPECT_EQ(keep_setting(*args.settings, "dynamics", c.dynamics), "");
        }
        if (c.kept) {
            EXPECT_EQ(keep_setting(*args.settings, "preset", c.kept), "");
        }

        // Records every spec the App asks an engine for, in order: the front is the first sound,
        // the back the latest rebuild. It is shared because the hook that fills it is moved into
        // the App while the test goes on reading it.
        auto specs = std::make_shared<std::vector<rhombel::EngineSpec>>();
        Hooks hooks;
        hooks.build = [specs](const rhombel::EngineSpec& spec, double) -> rhombel_core::Result<EnginePtr> {
            specs->push_back(spec);
            return EnginePtr(std::make_unique<test_support::ClickEngine>(std::make_shared<test_support::ClickLog>()));
        };
        auto made = App::make(args, std::move(hooks));
        ASSERT_TRUE(made) << made.error();
        App& app = **made;
        ASSERT_FALSE(specs->empty());
        // A copy, not a reference: the later builds push onto the same vector, which may move its
        // elements. The reference to the last spec further down is taken only after settle, when
        // no build is left to add another.
        const rhombel::EngineSpec first = specs->front();
        EXPECT_EQ(first.dynamics, c.wanted);
        // The seed has to be the App's from the first build on, or a rebuild of an unchanged sound
        // could come out different from what was playing.
        EXPECT_EQ(first.seed, app.seed);
        if (c.kept) {
            // The kept preset's build has landed: the first sound was the command line's.
            auto start = rhombel::player_preset("default");
            ASSERT_TRUE(start);
            EXPECT_EQ(first.params.values(), start->values());
            EXPECT_NE(app.params.values(), start->values());
        }
        // Nothing about the sound is changed before this call, so a difference between the two
        // specs can only come from the two ways they are built.
        app.start_build_slot(0);
        settle(app);
        const rhombel::EngineSpec& rebuilt = specs->back();
        // With a single entry, front and back would be the same spec and the comparisons below
        // would pass without a rebuild.
        ASSERT_GE(specs->size(), 2u);
        EXPECT_EQ(rebuilt.dynamics, c.wanted);
        EXPECT_EQ(rebuilt.seed, first.seed);
        // With a kept preset the rebuild is of that preset while the first spec was of the command
        // line's, so only the range and the seed can be compared.
        if (!c.kept) {
            EXPECT_EQ(rebuilt.params.values(), first.params.values());
            EXPECT_EQ(rebuilt.params.curves(), first.params.curves());
        }
    }
}

// Follows the stored own range through its life: unknown, measured by a watch, stale after a
// change of the sound, measured again, and read directly by a step. Whenever it is unknown or
// stale, the wording leaves its number out instead of showing an old one.
THREADED_TEST(LiveDynamics, StaleOwnRangeAndTheWatch) {
    auto app = make_app();
    app->dynamics_setting = 0;
    EXPECT_EQ(app->dynamics_said(), "the sound's own");
    // The first quiet tick starts a watch; a later one stores its answer.
    app->tick();
    EXPECT_TRUE(app->own_range_watch);
    settle(*app);
    ASSERT_TRUE(app->own_range);
    // The answer is kept with the params it was measured for; comparing these with the App's is
    // how a later change is noticed.
    EXPECT_EQ(app->own_range->first, app->params);
    EXPECT_EQ(app->dynamics_said(), fmt::format("the sound's own, {:.0f} dB", app->params.get("dynamic_range")));

    // A slider change: stale at once, no watch while the rebuild is due or building.
    app->set_knob_to("dynamic_range", 30, false);
    EXPECT_EQ(app->dynamics_said(), "the sound's own");
    // Written straight into the field, which starts no build. The text has no own range in
    // brackets, since the one stored belongs to the sound before the slider moved.
    app->dynamics_setting = 18;
    EXPECT_EQ(app->dynamics_said(), "18 dB");
    // The slider's rebuild is still due at this tick, and a watch started now would be in its way;
    // it has to wait until the builds are done.
    app->tick();
    EXPECT_FALSE(app->own_range_watch);
    // Goes through the rebuild, its build and the watch that follows, so the own range is fresh
    // again afterwards.
    settle(*app);
    EXPECT_NEAR(app->own_range->second, 30, 0.021);  // snapped to the slider's grid
    EXPECT_EQ(app->dynamics_said(), "18 dB (the sound's own 30)");

    // Changed back before a watch could start: equal again, no watch.
    const Params now_params = app->params;
    // There is no tick between this change and its undoing. Staleness is judged by comparing
    // values, not by a flag that a change sets, so the stored range is valid again as soon as the
    // params are equal.
    ASSERT_TRUE(app->params.set("dynamic_range", 40));
    app->params = now_params;
    app->tick();
    EXPECT_FALSE(app->own_range_watch);

    // step_dynamics reads a stale own range from the sound itself.
    ASSERT_TRUE(app->params.set("dynamic_range", 20.4));
    app->dynamics_setting = 0;
    // No watch has measured 20.4 yet, so the step has to find it by itself. It rounds it to 20 and
    // goes down to 19, but stores the exact 20.4 as the own range.
    app->step_dynamics(false);
    EXPECT_EQ(app->dynamics_setting, 19);
    EXPECT_EQ(app->own_range->second, 20.4);
    settle(*app);
}

// No tick runs in this test, so nothing is built: a rebuild that a change asks for just stays due
// in rebuild_at, where it can be checked.
TEST(LiveDynamics, CurveEditorBarsAndCancel) {
    auto app = make_app();
    // Another box, or none: closed without touching the undo stack or the status.
    app->cancel_curve();
    app->dialog = Dialog{Dialog::About{}};
    // One entry that does not belong to a curve editor. Closing the About box must leave it there,
    // as only the editor's cancel takes an entry off.
    app->push_undo();
    app->status = "kept";
    app->cancel_curve();
    EXPECT_FALSE(app->dialog);
    EXPECT_EQ(app->undo.size(), 1u);
    EXPECT_EQ(app->status, "kept");

    // A bar equal to the present one changes nothing, not even the selected bar.
    app->dialog = Dialog{Dialog::Curve{3, "drum_hardness"}};
    // The sound has no curve for this key, and a bar without a curve stands at 0.0. Setting it to
    // 0.0 is therefore no change, and bar 3 stays selected.
    app->set_curve_bar("drum_hardness", 5, 0.0);
    EXPECT_EQ(std::get<Dialog::Curve>(app->dialog->kind).bar, 3u);
    // Another value is refused (no curves here) but selects the bar.
    app->set_curve_bar("drum_hardness", 5, 0.2);
    EXPECT_EQ(std::get<Dialog::Curve>(app->dialog->kind).bar, 5u);
    EXPECT_TRUE(app->params.curves().empty());
    EXPECT_FALSE(app->rebuild_at);

    // Cancelling the editor puts the value back and drops its undo entry.
    app->curve_saved_value = app->params.get("drum_hardness");
    app->curve_saved_points = {};
    // The second entry on the stack, standing for the one the editor makes. Cancelling takes it
    // off and leaves the first, hence the size of 1 below.
    app->push_undo();
    ASSERT_TRUE(app->params.set("drum_hardness", 0.9));
    app->cancel_curve();
    EXPECT_FALSE(app->dialog);
    EXPECT_EQ(app->params.get("drum_hardness"), app->curve_saved_value);
    // Putting the old value back is a change of the sound like any other, so a rebuild falls due.
    // None was due before the cancel.
    EXPECT_TRUE(app->rebuild_at);
    EXPECT_EQ(app->undo.size(), 1u);
    EXPECT_EQ(app->status, "Stick hardness: its curve is back as it was.");
}

// ---------------------------------------------------------------- statistics

StatsReport report(bool measuring) {
    StatsReport r;
    r.window.load = 123;
    r.window.worst = 0.456;
    r.window.reduction = 1.25f;
    r.window.seconds = 1.0;
    r.window.measuring = measuring;
    r.window.parts[0] = 250'000'000;  // a quarter of the second in the drums
    r.window.parts[4] = 10'000'000;
    r.window.parts[5] = 5'000'000;
    r.window.parts[Parts::PARTIALS_PEAK] = 900;
    r.window.parts[Parts::NOTE_STARTS] = 7;
    // The limiter's time is kept apart from the parts but shown as a share in the same way:
    // 1,000,000 ns of one second is 0.10%.
    r.window.gain_time = 1'000'000;
    // The history line shows this as its engines. The log's retired engines are what remains after
    // the slots that are on: 3 - 1 = 2.
    r.window.most = 3;
    r.voices = 12;
    // The time at the head of a line is the sound's own, frames over rate: 96000 / 48000 = 2.0 s.
    r.frames = 96000;
    r.rate = 48000;
    r.slots_on = 1;
    r.window_fps = 30.4;
    r.process_cpu = 12.34;
    r.dropouts = 2;
    r.late_notes = 1;
    return r;
}

TEST(LiveStatistics, HistoryLines) {
    auto plain = report(false);
    EXPECT_EQ(history_line(plain, "Rhombel"),
              "    2.0 s  load 12.3%, busiest piece 46% of its time, limiting 1.2 dB | parts not measured | window 30 "
              "drawings a second, Rhombel 12.3% of a core");
    // Dropouts are stored as frame positions and shown in milliseconds: 48000 frames at 48 to the
    // millisecond are 1000, and 72048 are 1501.
    plain.underruns = {48000, 72048};
    EXPECT_TRUE(history_line(plain, "Rhombel").ends_with("of a core | dropouts at 1000, 1501 ms"));

    // With measuring on, the shares and counts take the place of "parts not measured".
    auto measured = report(true);
    // These two entries mark which tails are sounding, this one for the body and the next for the
    // room. The line gives only their names, not the numbers stored.
    measured.window.parts[Parts::TAILS] = 1;
    measured.window.parts[Parts::SPARE_15] = 2;
    EXPECT_EQ(history_line(measured, "Rhombel"),
              "    2.0 s  load 12.3%, busiest piece 46% of its time, limiting 1.2 dB | drums 25.00, sympathetic 0.00, "
              "body 0.00, mics 0.00, eq 1.00, room 0.50, note starts 0.00, helpers 0.00, starts: waiting 0.00, "
              "starts: worked out here 0.00, starts: ringing strings 0.00, limiter 0.10 (% of a core) | voices 12, "
              "partials 900, sympathetic 0, engines 3, notes started 7 (0 not ready ahead) | tails: body, room | "
              "window 30 drawings a second, Rhombel 12.3% of a core");
    // A frame count other than 0 is what brings in the section on the busiest piece; the line
    // above, with none, has no such section. Its times are in milliseconds, not shares: 1,500,000
    // ns reads 1.50.
    measured.window.worst_frames = 128;
    measured.window.worst_parts[0] = 1'500'000;
    measured.window.worst_parts[Parts::SEGMENTS] = 4;
    EXPECT_NE(history_line(measured, "Rhombel")
                  .find(" | busiest piece (128 frames): 4 segments, 0 note starts, 0 voices, 0 partials, 0 "
                        "sympathetic; drums 1.50, sympathetic 0.00, body 0.00, mics 0.00, eq 0.00, room 0.00, note "
                        "starts 0.00, starts: waiting 0.00, starts: worked out here 0.00, starts: ringing strings 0.00 "
                        "(ms) | window"),
              std::string::npos);
}

// The render time per block and, in the report that carries it, how the rendering thread
// is scheduled: our render thread's request, or in a host the host's thread as it is.
TEST(LiveStatistics, BlockTimesAndScheduling) {
    auto r = report(false);
    // 99 blocks take 0.3 of their period and one takes 1.25, so the 99th percentile falls among
    // the quick ones and the maximum is the slow one. The maximum reads exactly 125, while the
    // percentile reads 31 for 0.3 and so is not the exact sample.
    for (int i = 0; i < 100; ++i) r.window.blocks.add(i == 99 ? 1.25 : 0.3, i == 99 ? 3'333'000 : 800'000);
    // The period follows from this and the rate: 128 / 48000 s is 2.67 ms. The slow block's 3.33
    // ms is 1.25 times that.
    r.window.block_frames = 128;
    r.priority = 19;
    EXPECT_NE(history_line(r, "Rhombel")
                  .find("limiting 1.2 dB, blocks p99 31% and max 125% of its 2.67 ms period (3.33 ms), render thread "
                        "real-time (FIFO 19) | parts"),
              std::string::npos);
    // The block and scheduling measures are the last four columns, so they are counted from the
    // end here. A column added after them would shift these places.
    auto c = log_columns(r);
    EXPECT_EQ(c[c.size() - 4], "31.0");
    EXPECT_EQ(c[c.size() - 3], "125.0");
    EXPECT_EQ(c[c.size() - 2], "3.333");
    struct Case {
        // A priority above 0 is the real-time priority our thread was given, a negative one means
        // it was refused, and 0 leaves the word to scheduling. That packs the policy plus one
        // times 256 with the priority added: FIFO at 80 is (1 + 1) * 256 + 80 = 592. The plus one
        // keeps SCHED_OTHER, which is 0 on Linux, apart from 0 for nothing to report.
        int priority, scheduling;
        const char* column;  // render_priority
        const char* said;    // in the history line, or null for nothing
    };
    const Case cases[] = {
        {19, 0, "FIFO 19", ", render thread real-time (FIFO 19) |"},
        {-1, 0, "refused", ", render thread normal priority (real-time scheduling refused: "},
        {0, 0, "", nullptr},  // every later report
        {0, (SCHED_FIFO + 1) * 256 + 80, "FIFO 80", ", the host's audio thread FIFO 80 |"},
        {0, (SCHED_RR + 1) * 256 + 40, "RR 40", ", the host's audio thread RR 40 |"},
        {0, (SCHED_OTHER + 1) * 256, "OTHER", ", the host's audio thread OTHER |"},
        {0, (SCHED_BATCH + 1) * 256, "BATCH", ", the host's audio thread BATCH |"},
        {0, (SCHED_IDLE + 1) * 256, "IDLE", ", the host's audio thread IDLE |"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.column);
        r.priority = k.priority;
        r.scheduling = k.scheduling;
        EXPECT_EQ(log_columns(r).back(), k.column);
        const std::string line = history_line(r, "Rhombel");
        if (k.said)
            EXPECT_NE(line.find(k.said), std::string::npos) << line;
        else
            EXPECT_EQ(line.find("thread"), std::string::npos) << line;
    }
}

// A thread's scheduling is read as it has it, on the thread itself: a thread that lowers
// itself to SCHED_BATCH or SCHED_IDLE (which needs no privilege) is read so.
THREADED_TEST(LiveStatistics, AThreadsOwnSchedulingIsReadAsItHasIt) {
    // Each policy gets a thread of its own, since the change stays with the thread that makes it.
    // The test's thread keeps its scheduling, and the second round starts from the same state as
    // the first.
    for (const auto& [policy, text] : {std::pair{SCHED_BATCH, "BATCH"}, std::pair{SCHED_IDLE, "IDLE"}}) {
        std::string seen, before;
        std::thread([&, policy = policy] {
            before = rhombel::sys::linux::scheduling_text(rhombel::sys::linux::own_scheduling());
            // Both policies accept only a priority of 0; any other makes the call fail.
            sched_param p{};
            // A failed assertion here leaves only the lambda. seen then stays empty, and the
            // comparison after the join fails as well.
            ASSERT_EQ(pthread_setschedparam(pthread_self(), policy, &p), 0);
            seen = rhombel::sys::linux::scheduling_text(rhombel::sys::linux::own_scheduling());
        }).join();
        // The strings are read only after the join, so the thread has finished writing them.
        EXPECT_EQ(seen, text);
        EXPECT_NE(before, text);
    }
    EXPECT_EQ(rhombel::sys::linux::scheduling_text(0), "");
}

TEST(LiveStatistics, LogColumns) {
    // Readers of the log take its first 36 columns by place, as the README lists them:
    // a measure added later goes after them, never among them.
    const std::string_view layout[] = {"time_s",
                                       "load_pct",
                                       "busiest_piece_pct",
                                       "voices",
                                       "dropouts",
                                       "underrun_at_ms",
                                       "late_notes",
                                       "limiter_db",
                                       "retired_engines",
                                       "window_fps",
                                       "process_cpu_pct",
                                       "voices_load",
                                       "resonance_load",
                                       "body_load",
                                       "mics_load",
                                       "eq_load",
                                       "room_load",
                                       "limiter_load",
                                       "note_starts_load",
                                       "helpers_load",
                                       "partials",
                                       "resonance_partials",
                                       "tails",
                                       "busiest_frames",
                                       "busiest_segments",
                                       "busiest_note_starts",
                                       "busiest_voices_ms",
                                       "busiest_resonance_ms",
                                       "busiest_body_ms",
                                       "busiest_mics_ms",
                                       "busiest_eq_ms",
                                       "busiest_room_ms",
                                       "busiest_note_starts_ms",
                                       "busiest_note_wait_ms",
                                       "busiest_note_here_ms",
                                       "busiest_note_ring_ms",
                                       "block_p99_pct",
                                       "block_max_pct",
                                       "block_max_ms",
                                       "render_priority"};
    // Compares the length as well as the order, so a new column has to be added to the layout
    // above too.
    EXPECT_TRUE(std::equal(std::begin(layout), std::end(layout), STATS_COLUMNS.begin(), STATS_COLUMNS.end()));

    auto r = report(true);
    auto c = log_columns(r);
    ASSERT_EQ(c.size(), STATS_COLUMNS.size());
    // The columns are looked up by name here, so this table does not depend on their places. Each
    // name has to be in STATS_COLUMNS: one that is not would give an index past the end of the
    // row.
    const std::pair<std::string_view, std::string> expect[] = {
        {"time_s", "2.000"},
        {"load_pct", "12.3"},
        {"busiest_piece_pct", "45.6"},
        {"voices", "12"},
        {"dropouts", "2"},
        {"underrun_at_ms", ""},
        {"late_notes", "1"},
        {"limiter_db", "1.2"},
        {"retired_engines", "2"},
        {"window_fps", "30"},
        {"process_cpu_pct", "12.3"},
        {"voices_load", "25.00"},
        {"eq_load", "1.00"},
        {"room_load", "0.50"},
        {"limiter_load", "0.10"},
        {"partials", "900"},
        {"tails", "none"},
        {"busiest_frames", "0"},
        {"busiest_voices_ms", "0.000"},
    };
    for (const auto& [name, value] : expect) {
        const auto at = std::find(STATS_COLUMNS.begin(), STATS_COLUMNS.end(), name) - STATS_COLUMNS.begin();
        EXPECT_EQ(c[static_cast<std::size_t>(at)], value) << name;
    }
    // In the log the positions have one decimal and a semicolon between them: 24000 frames at
    // 48000 Hz are 500.0 ms.
    r.underruns = {24000, 48000};
    r.window.parts[Parts::TAILS] = 1;
    r.window.parts[Parts::SPARE_15] = 1;
    // With no slot on, one engine is still taken off the count, so column 8 stays at 3 - 1 = 2.
    r.slots_on = 0;
    // An empty window must not divide by zero. The 0.25 s in the drums over 1e-9 s is 2.5e8, or
    // 25000000000.00 as a percentage.
    r.window.seconds = 0;  // shares against 1e-9 s
    c = log_columns(r);
    EXPECT_EQ(c[5], "500.0;1000.0");
    EXPECT_EQ(c[22], "body,room");
    EXPECT_EQ(c[8], "2");
    EXPECT_EQ(c[11], "25000000000.00");
}

TEST(LiveStatistics, HistoryKeepsTheLast240Lines) {
    auto app = make_app();
    // One entry more than 240, so that a line added or the list cut short would both show in the
    // size.
    for (int i = 0; i < 241; ++i) app->history.push_back(std::to_string(i));
    app->diag_tick();  // no player: nothing taken
    EXPECT_EQ(app->history.size(), 241u);
}

// The log's folders, missing at a line (never made, or taken away since the header was
// written), are made by the writers' walk, and the line goes in: none is lost to them.
THREADED_TEST(LiveStatistics, TheLogMakesTheFoldersItMisses) {
    const auto dir = scratch("log-folders");
    auto app = make_app();
    auto p = rhombel::player::Player::start(std::make_unique<rhombel_core::stream::layers::LayerMix>(48000.0), 0.02,
                                            rhombel::player::SILENT, 0);
    ASSERT_TRUE(p) << p.error();
    // diag_tick takes nothing without a player, so this test needs a real one; it runs silent.
    app->player.emplace(std::move(*p));
    app->stats_log = dir / "missing" / "deep" / "log.tsv";
    auto line = [&] {
        {
            // The window is shared with the player, so it is replaced under its lock. The inner
            // braces let the lock go before diag_tick, which works on the same window.
            std::lock_guard g(app->player->stats->window_lock);
            app->player->stats->window = rhombel::player::StatsWindow{};
        }
        app->diag_tick();
        return test_support::read_file(*app->stats_log);
    };
    auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
    const std::string first = line();
    EXPECT_EQ(lines(first), 1) << first;
    // One newline in the file, and one tab fewer than there are columns: what was written is a
    // single full row.
    EXPECT_EQ(std::count(first.begin(), first.end(), '\t') + 1, static_cast<long>(STATS_COLUMNS.size())) << first;
    fs::remove_all(dir / "missing");
    // The folders went with the file, so this row stands alone in a new one. The next call finds
    // the file there and adds to it, giving 2.
    EXPECT_EQ(lines(line()), 1);
    EXPECT_EQ(lines(line()), 2);
}

// The switches are environment variables that hold for the whole process, so the test clears them
// again at its end. They are looked up when the report is made: the same App shows them once they
// are set. Only an exact "1" counts, and the "1 " set first, with its trailing blank, brings no
// line of switches.
TEST(LiveDetails, LineByLine) {
    ::unsetenv("RHOMBEL_TEST_NO_KEYS");
    ::setenv("RHOMBEL_TEST_NO_REDRAW", "1 ", 1);
    auto app = make_app();
    app->output_mode = rhombel::player::SILENT;
    app->dynamics_setting = 18;
    const std::string version = fmt::format("Rhombel {}", rhombel::version());
    EXPECT_TRUE(version.starts_with("Rhombel 1.1.0 (build "));
    // The lines in their order; some are replaced below by their index, so a new line put in among
    // them moves those places.
    std::vector<std::string> want = {version,
                                     rhombel::desktop::windows_version(),
                                     "Standalone",
                                     "Output: Silent, , 48000 Hz",
                                     "Delay: 20 ms",
                                     "MIDI in: none",
                                     "OSC: off",
                                     "Preset: Vororor Ida",
                                     "Layers on: 1 of 4",
                                     "Dynamic range: 18 dB",
                                     "Since start: 0 dropouts, 0 late notes"};
    EXPECT_EQ(app->details(), fmt::format("{}", fmt::join(want, "\n")));

    ::setenv("RHOMBEL_TEST_NO_REDRAW", "1", 1);
    ::setenv("RHOMBEL_TEST_NO_KEYS", "1", 1);
    // Moves the sound away from its preset, which is what the star after the preset's name shows.
    ASSERT_TRUE(app->params.set("drum_tuning", 2));
    app->midi_input = "Keys 1";
    app->slot_on = {true, true, false, true};
    // A base above the present total of 0 gives a count of 0, not -5 or a wrapped number. A base
    // that is set also brings in the extra line about the count.
    app->dropout_base = 5;
    // The number of lines kept also goes into the heading, as "The last 2 seconds"; with an empty
    // history the heading is left out too.
    app->history = {"a", "b"};
    want[5] = "MIDI in: Keys 1";
    want[7] = "Preset: Vororor Ida *";
    want[8] = "Layers on: 3 of 4";
    want.emplace_back("Since the count was set back to 0: 0 dropouts");
    want.emplace_back("Test switches on: RHOMBEL_TEST_NO_KEYS, RHOMBEL_TEST_NO_REDRAW");
    want.emplace_back("The last 2 seconds, second by second (the sound's time; each part's share of a core):");
    want.emplace_back("a");
    want.emplace_back("b");
    EXPECT_EQ(app->details(), fmt::format("{}", fmt::join(want, "\n")));

    // In a host, one line takes the place of the output, delay, MIDI and OSC lines, so the preset
    // follows it directly.
    app->output_mode = rhombel::player::HOST;
    app->history.clear();
    const auto host = app->details();
    EXPECT_NE(host.find("\nPlugin (VST3) in a host that did not give its name, 48000 Hz\nPreset: "), std::string::npos);
    // Once the host has a description it is shown as it is, with its own rate of 44100 Hz in place
    // of the App's 48000.
    app->host_description = "Bitwig Studio, 44100 Hz, 256 samples";
    EXPECT_NE(app->details().find("\nPlugin (VST3) in Bitwig Studio, 44100 Hz, 256 samples\n"), std::string::npos);
    ::unsetenv("RHOMBEL_TEST_NO_KEYS");
    ::unsetenv("RHOMBEL_TEST_NO_REDRAW");
}

}  // namespace
