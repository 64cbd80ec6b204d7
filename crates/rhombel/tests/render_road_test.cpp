// The offline render road: the song's bound and velocity curve, the engine maker's error,
// a stop, the trimmed and untrimmed samples and the band level; the samples handed to a
// sink as they come, the same as held, and a sink's failure.
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "click_engine.hpp"
#include "file_test_support.hpp"
#include "rhombel/files/sound_store.hpp"
#include "rhombel/render/band_level.hpp"
#include "rhombel/render/offline.hpp"
#include "rhombel_core/db.hpp"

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

// A sink that keeps the render in a store, failing from its `fails_at`th piece on.
class StoreSink final : public rhombel::render::Sink {
public:
    explicit StoreSink(rhombel::SoundStore& store, std::optional<int> fails_at = {})
        : store_(store), fails_at_(fails_at) {}
    int pieces = 0;

    rhombel_core::Status add(std::span<const float> left, std::span<const float> right, std::uint64_t) override {
        if (fails_at_ && ++pieces >= *fails_at_) return rhombel_core::fail_text("the disk is full");
        return store_.append(left, right);
    }
    rhombel_core::Status finish(std::uint64_t kept) override { return store_.finish(kept); }
    rhombel_core::loudness::LevelStore* held() noexcept override { return &store_; }

private:
    rhombel::SoundStore& store_;
    std::optional<int> fails_at_;
};

// One channel of a store's Sound track, whole.
std::vector<float> channel_of(rhombel::SoundStore& store, int channel) {
    std::vector<float> out(store.frames());
    for (std::size_t b = 0; b < store.blocks(); ++b) {
        const std::span<float> block(out.data() + b * store.block_frames(), store.frames_in(b));
        EXPECT_TRUE(store.read(rhombel_core::loudness::LevelStore::Track::Sound, channel, b, block));
    }
    return out;
}

// Handed to a sink, with and without the band level, the sound is the held one to the bit,
// with the same figures; the band level's peak is the levelled sound's.
TEST(RenderRoad, HandedOnAsHeld) {
    const auto dir = test_support::fresh_dir("render_road");
    auto song = Song::make(notes({0.0, 0.5, 1.2}), 1.0);
    ASSERT_TRUE(song);
    auto log = std::make_shared<test_support::ClickLog>();
    for (const std::optional<float> drive :
         {std::optional<float>(), std::optional(rhombel::render::band_drive(12.0f))}) {
        SCOPED_TRACE(drive.has_value());
        Offline options;
        options.live_drive = drive;
        const auto held = rhombel::render::offline(*song, clicks(log, 0.9f), options);
        ASSERT_TRUE(held);
        auto store = rhombel::SoundStore::create(dir / "song.wav", 4096);
        ASSERT_TRUE(store) << store.error();
        StoreSink sink(**store);
        const auto handed = rhombel::render::offline_into(*song, clicks(log, 0.9f), options, sink);
        ASSERT_TRUE(handed) << handed.error();
        EXPECT_EQ(channel_of(**store, 0), held->sound.left);
        EXPECT_EQ(channel_of(**store, 1), held->sound.right);
        EXPECT_EQ(handed->frames, held->sound.left.size());
        EXPECT_EQ(handed->seconds, held->sound.seconds);
        EXPECT_EQ(handed->notes, 3u);
        EXPECT_EQ(handed->rate, 48000u);
        EXPECT_EQ(handed->least_gain, held->least_gain);
        float peak = 0;
        for (const auto* ch : {&held->sound.left, &held->sound.right})
            for (float v : *ch) peak = std::max(peak, std::fabs(v));
        EXPECT_EQ(handed->peak, peak);
        EXPECT_EQ(handed->peak_db, rhombel_core::gain_to_db(static_cast<double>(peak)));
    }
    EXPECT_EQ(log->alive.load(), 0);
}

// The sink's first failure stops the render and comes back; the engine is released.
TEST(RenderRoad, HandedToAFailingSink) {
    const auto dir = test_support::fresh_dir("render_road_failing");
    auto song = Song::make(notes({0.0, 5.0}), 1.0);
    ASSERT_TRUE(song);
    auto store = rhombel::SoundStore::create(dir / "song.wav");
    ASSERT_TRUE(store) << store.error();
    StoreSink sink(**store, 3);
    auto log = std::make_shared<test_support::ClickLog>();
    const auto handed = rhombel::render::offline_into(*song, clicks(log), Offline{}, sink);
    ASSERT_FALSE(handed);
    EXPECT_EQ(handed.error(), "the disk is full");
    EXPECT_EQ(sink.pieces, 3);
    EXPECT_EQ(log->alive.load(), 0);
}

}  // namespace
