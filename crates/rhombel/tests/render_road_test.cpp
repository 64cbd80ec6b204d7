// The offline render road: the song's bound and velocity curve, the engine maker's error,
// a stop, the trimmed and untrimmed samples and the band level.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "click_engine.hpp"
#include "rhombel/render/band_level.hpp"
#include "rhombel/render/offline.hpp"

namespace {

using rhombel::render::Offline;
using rhombel::render::Song;
using rhombel_core::midi::EventKind;
using rhombel_core::midi::Timed;

std::vector<Timed> notes(std::initializer_list<double> times, std::uint8_t velocity = 100) {
    std::vector<Timed> events;
    for (double t : times) events.push_back(Timed{t, 0, EventKind::NoteOn(40, velocity)});
    return events;
}

rhombel::render::MakeEngine clicks(std::shared_ptr<test_support::ClickLog> log, float level = 0.5f) {
    return
        [log = std::move(log), level](double) -> rhombel_core::Result<std::unique_ptr<rhombel_core::stream::Engine>> {
            return std::unique_ptr<rhombel_core::stream::Engine>(
                std::make_unique<test_support::ClickEngine>(log, true, 0.0f, level));
        };
}

// The bound counts the last event and the tail; the song keeps its events and counts its
// note-ons.
TEST(RenderRoad, SongBoundAndCounts) {
    struct Case {
        double last;
        double tail;
        const char* error;  // none: accepted
    };
    const Case cases[] = {
        {10790.0, 10.0, nullptr},
        {10790.0, 11.0, "the song lasts 3:00:01 with its tail; songs of up to 3:00:00 can be rendered"},
        {0.0, 10801.0, "the song lasts 3:00:01 with its tail; songs of up to 3:00:00 can be rendered"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last + c.tail);
        auto song = Song::make(notes({0.0, c.last}), c.tail);
        if (c.error) {
            ASSERT_FALSE(song);
            EXPECT_EQ(song.error(), c.error);
        } else {
            ASSERT_TRUE(song) << song.error();
            EXPECT_EQ(song->last(), c.last);
            EXPECT_EQ(song->notes(), 2u);
            EXPECT_EQ(song->events().size(), 2u);
        }
    }
    auto empty = Song::make({}, 2.0);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->last(), 0.0);
}

// A curve that shapes every note sets the note-ons' velocities; one that does not leaves them.
TEST(RenderRoad, SongTakesTheCurve) {
    rhombel::touch::Touch fixed;
    fixed.softest = 90;
    fixed.loudest = 90;
    for (bool all : {false, true}) {
        fixed.all_notes = all;
        auto song = Song::make(notes({0.0, 0.5}, 10), 1.0, fixed);
        ASSERT_TRUE(song);
        for (const Timed& e : song->events()) EXPECT_EQ(e.kind.velocity(), all ? 90 : 10);
    }
}

TEST(RenderRoad, EngineErrorAndStop) {
    auto song = Song::make(notes({0.0, 1.0}), 1.0);
    ASSERT_TRUE(song);
    const auto refused = rhombel::render::offline(
        *song,
        [](double) -> rhombel_core::Result<std::unique_ptr<rhombel_core::stream::Engine>> {
            return rhombel_core::fail_text("no engine today");
        },
        Offline{});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "no engine today");

    auto log = std::make_shared<test_support::ClickLog>();
    Offline options;
    int blocks = 0;
    options.progress = [&](double) { ++blocks; };
    options.stopped = [&] { return blocks >= 2; };
    options.stopped_text = "stopped here";
    const auto stopped = rhombel::render::offline(*song, clicks(log), options);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), "stopped here");
    EXPECT_EQ(blocks, 2);
    EXPECT_EQ(log->alive.load(), 0);  // the engine is released before the road returns
}

// Trimmed, the silence after the last event goes; untrimmed, the whole tail stays. The
// band level runs the live limiter over the result.
TEST(RenderRoad, TrimmedUntrimmedAndBandLevel) {
    auto song = Song::make(notes({0.0, 0.5}), 1.0);
    ASSERT_TRUE(song);
    auto log = std::make_shared<test_support::ClickLog>();
    Offline options;
    const auto trimmed = rhombel::render::offline(*song, clicks(log), options);
    options.trimmed = false;
    const auto whole = rhombel::render::offline(*song, clicks(log), options);
    ASSERT_TRUE(trimmed);
    ASSERT_TRUE(whole);
    EXPECT_EQ(trimmed->sound.notes, 2u);
    EXPECT_EQ(trimmed->sound.rate, 48000u);
    EXPECT_LT(trimmed->sound.left.size(), whole->sound.left.size());
    EXPECT_GE(whole->sound.left.size(), 72000u);
    EXPECT_EQ(std::vector<float>(whole->sound.left.begin(), whole->sound.left.begin() + trimmed->sound.left.size()),
              trimmed->sound.left);
    EXPECT_EQ(trimmed->least_gain, 1.0f);

    options.trimmed = true;
    options.live_drive = rhombel::render::band_drive(12.0f);
    const auto loud = rhombel::render::offline(*song, clicks(log, 0.9f), options);
    ASSERT_TRUE(loud);
    EXPECT_LT(loud->least_gain, 1.0f);
}

}  // namespace
