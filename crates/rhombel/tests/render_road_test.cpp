// The offline render road: the song's bound and velocity curve, the engine maker's error,
// a stop, every frame handed on and package's trim of them kept, band-levelled when asked,
// in memory and in a file store alike, and a sink's failure.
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
#include "held_sink.hpp"
#include "rhombel/files/sound_store.hpp"
#include "rhombel/render/band_level.hpp"
#include "rhombel/render/offline.hpp"
#include "rhombel_core/db.hpp"
#include "rhombel_core/stream/offline.hpp"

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

// The bound counts the song by its events, not the tail after them; the song keeps its
// events and counts its note-ons.
TEST(RenderRoad, SongBoundAndCounts) {
    struct Case {
        double last;
        double tail;
        const char* error;  // none: accepted
    };
    const Case cases[] = {
        {10800.0, 15.0, nullptr},
        {10800.5, 0.0, "the song lasts 3:00:01; songs of up to 3:00:00 can be rendered"},
        {23.0, 3600.0, nullptr},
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
    test_support::HeldSink unused;
    const auto refused = rhombel::render::offline_into(
        *song,
        [](double) -> rhombel_core::Result<std::unique_ptr<rhombel_core::stream::Engine>> {
            return rhombel_core::fail_text("no engine today");
        },
        Offline{}, unused);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "no engine today");
    EXPECT_TRUE(unused.left.empty());
    EXPECT_FALSE(unused.finished);

    auto log = std::make_shared<test_support::ClickLog>();
    Offline options;
    int blocks = 0;
    options.progress = [&](double) { ++blocks; };
    options.stopped = [&] { return blocks >= 2; };
    options.stopped_text = "stopped here";
    test_support::HeldSink sink;
    const auto stopped = rhombel::render::offline_into(*song, clicks(log), options, sink);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), "stopped here");
    EXPECT_EQ(blocks, 2);
    EXPECT_FALSE(sink.finished);
    EXPECT_EQ(log->alive.load(), 0);  // the engine is released before the road returns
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

// The engine's render played straight through, as the road's steps make it: every frame,
// then package's trim of them, band-levelled by live_limit when a drive is given.
struct Straight {
    std::vector<float> left, right;  // every frame
    rhombel_core::render::Rendered kept;
    float least_gain = 1;
};
Straight straight(const Song& song, float level, std::optional<float> drive) {
    auto log = std::make_shared<test_support::ClickLog>();
    test_support::ClickEngine engine(log, true, 0.0f, level);
    auto raw = rhombel_core::stream::render_offline_floats(engine, song.events(), 48000, song.tail(), nullptr,
                                                           [](double) { return true; });
    Straight out{raw.left, raw.right, {}, 1};
    out.kept = rhombel_core::stream::package(std::move(raw), song.last(), song.notes(), 48000);
    if (drive) out.least_gain = rhombel::render::live_limit(out.kept, *drive);
    return out;
}

// The road hands on every frame the engine renders and keeps package's trim of them (the
// tail's silence goes), band-levelled when asked, to the bit and with package's figures:
// held in memory and kept in a file store alike.
TEST(RenderRoad, HandsOnEveryFrameAndKeepsPackagesTrim) {
    const auto dir = test_support::fresh_dir("render_road");
    auto song = Song::make(notes({0.0, 0.5, 1.2}), 1.0);
    ASSERT_TRUE(song);
    auto log = std::make_shared<test_support::ClickLog>();
    for (const std::optional<float> drive :
         {std::optional<float>(), std::optional(rhombel::render::band_drive(12.0f))}) {
        SCOPED_TRACE(drive.has_value());
        const Straight want = straight(*song, 0.9f, drive);
        ASSERT_GE(want.left.size(), 105600u);  // the tail is rendered whole
        ASSERT_LT(want.kept.left.size(), want.left.size());
        Offline options;
        options.live_drive = drive;

        test_support::HeldSink held;
        const auto in_memory = rhombel::render::offline_into(*song, clicks(log, 0.9f), options, held);
        ASSERT_TRUE(in_memory) << in_memory.error();
        EXPECT_EQ(held.left, want.left);
        EXPECT_EQ(held.right, want.right);
        EXPECT_EQ(held.sound(0), want.kept.left);
        EXPECT_EQ(held.sound(1), want.kept.right);

        auto store = rhombel::SoundStore::create(dir, 4096);
        ASSERT_TRUE(store) << store.error();
        StoreSink kept(**store);
        const auto in_file = rhombel::render::offline_into(*song, clicks(log, 0.9f), options, kept);
        ASSERT_TRUE(in_file) << in_file.error();
        EXPECT_EQ(channel_of(**store, 0), want.kept.left);
        EXPECT_EQ(channel_of(**store, 1), want.kept.right);

        float peak = 0;
        for (const auto* ch : {&want.kept.left, &want.kept.right})
            for (float v : *ch) peak = std::max(peak, std::fabs(v));
        for (const auto& handed : {*in_memory, *in_file}) {
            EXPECT_EQ(handed.frames, want.kept.left.size());
            EXPECT_EQ(handed.seconds, want.kept.seconds);
            EXPECT_EQ(handed.notes, 3u);
            EXPECT_EQ(handed.rate, 48000u);
            EXPECT_EQ(handed.dropped, 0u);
            EXPECT_EQ(handed.least_gain, want.least_gain);
            EXPECT_EQ(handed.peak, peak);
            EXPECT_EQ(handed.peak_db, rhombel_core::gain_to_db(static_cast<double>(peak)));
        }
        if (drive) {
            EXPECT_LT(want.least_gain, 1.0f);
        } else {
            EXPECT_EQ(in_memory->peak_db, want.kept.peak_db);
        }
    }
    EXPECT_EQ(log->alive.load(), 0);
}

// The sink's first failure stops the render and comes back; the engine is released.
TEST(RenderRoad, HandedToAFailingSink) {
    const auto dir = test_support::fresh_dir("render_road_failing");
    auto song = Song::make(notes({0.0, 5.0}), 1.0);
    ASSERT_TRUE(song);
    auto store = rhombel::SoundStore::create(dir);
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
