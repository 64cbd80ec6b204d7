// The player's small records: the sample clock, the key take, the heard-key feed, the
// block adapter, the message channels and the render time per block.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/threaded.hpp"
#include "click_engine.hpp"
#include "rhombel/keytake/key_take.hpp"
#include "rhombel/player/base/channel.hpp"
#include "rhombel/player/in_blocks.hpp"
#include "rhombel/player/keys.hpp"
#include "rhombel/player/base/sample_clock.hpp"
#include "rhombel/player/base/stats.hpp"

namespace {

using rhombel::player::KeyEntry;
using rhombel::player::Keys;
using rhombel::player::SampleClock;
using rhombel_core::midi::EventKind;
using namespace std::chrono_literals;

TEST(SampleClock, RunsOnWithTheWallClockBetweenPullsAndSnapsBackAtEachPull) {
    SampleClock clock(48000, false);
    EXPECT_EQ(clock.now_at(clock.start), 0u);
    EXPECT_EQ(clock.now_at(clock.start + 10ms), 480u);
    EXPECT_EQ(clock.now_at(clock.start - 5ms), 0u);  // before the start reads as the start
    // A pull at 20 ms that got only 300 frames: now snaps back to 300 and runs on from there.
    clock.advance_at(300, clock.start + 20ms);
    EXPECT_EQ(clock.taken.load(), 300u);
    EXPECT_EQ(clock.now_at(clock.start + 20ms), 300u);
    EXPECT_EQ(clock.now_at(clock.start + 21ms), 348u);
    EXPECT_EQ(clock.now_at(clock.start + 19ms), 300u);
    const auto pull = clock.last_pull();
    EXPECT_EQ(pull.frames, 300u);
    EXPECT_EQ(pull.ns, 20'000'000u);
}

TEST(SampleClock, InHostModeNowIsExactlyTaken) {
    SampleClock clock(44100, true);
    clock.advance_at(1000, clock.start + 1s);
    EXPECT_EQ(clock.now_at(clock.start + 5s), 1000u);
    EXPECT_EQ(clock.now(), 1000u);
}

THREADED_TEST(SampleClock, ReadersNeverSeeATornPull) {
    // The writer publishes (ns, frames) pairs with ns = frames × 1000; a torn read would
    // break the relation.
    SampleClock clock(48000, false);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 1; i <= 200000; ++i) clock.advance_at(1, clock.start + std::chrono::microseconds(i));
        done = true;
    });
    std::uint64_t bad = 0, reads = 0;
    while (!done) {
        const auto p = clock.last_pull();
        bad += p.ns != p.frames * 1000;
        ++reads;
    }
    writer.join();
    EXPECT_EQ(bad, 0u) << reads << " reads";
}

TEST(KeyTake, RecordsOnlyWhileRecordingAndNeverAnAllOff) {
    rhombel::keytake::KeyTake take;
    take.played(5, EventKind::NoteOn(60, 100));
    EXPECT_FALSE(take.recording());
    EXPECT_FALSE(take.end().has_value());
    take.begin();
    EXPECT_TRUE(take.recording());
    take.played(10, EventKind::NoteOn(60, 100));
    take.played(11, EventKind::AllOff());
    take.played(12, EventKind::NoteOff(60));
    const auto list = take.end();
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].first, 10u);
    EXPECT_EQ((*list)[1].second, EventKind::NoteOff(60));
    EXPECT_FALSE(take.recording());
}

TEST(Keys, AppliesEntriesInOrderOnceTheyAreDue) {
    Keys keys;
    keys.send({100, 60, 1});
    keys.send({100, 60, 0});  // on and off at the same time: dark
    keys.send({100, 62, 1});
    keys.send({100, rhombel::player::KEY_SUSTAIN, 127});
    keys.send({150, rhombel::player::KEY_SLOT0 + 2, 1});
    keys.send({200, 64, 1});  // not yet due at 150
    auto h = keys.at(150);
    EXPECT_FALSE(h.lit.test(60));
    EXPECT_TRUE(h.lit.test(62));
    EXPECT_FALSE(h.lit.test(64));
    EXPECT_EQ(h.pedals[0], 127);
    ASSERT_TRUE(h.stamps[2].has_value());
    EXPECT_EQ(*h.stamps[2], 150u);
    h = keys.at(200);
    EXPECT_TRUE(h.lit.test(64));
    // All off darkens keys and pedals but keeps the slot stamps.
    keys.send({300, rhombel::player::KEY_ALL_OFF, 0});
    keys.send({300, 150, 1});  // an unknown note number is skipped
    h = keys.at(300);
    EXPECT_TRUE(h.lit.none());
    EXPECT_EQ(h.pedals[0], 0);
    EXPECT_TRUE(h.stamps[2].has_value());
}

TEST(Keys, AFullRingLosesTheEntryAndTheNextReadStartsClean) {
    Keys keys;
    keys.send({0, 40, 1});
    (void)keys.at(0);  // 40 lit before the flood
    for (std::size_t i = 0; i < Keys::CAPACITY; ++i) keys.send({10, 41, 1});
    EXPECT_FALSE(keys.lost.load());
    keys.send({10, 42, 1});  // the 16385th entry since the read
    EXPECT_TRUE(keys.lost.load());
    const auto h = keys.at(10);
    EXPECT_FALSE(h.lit.test(40));  // cleared by the loss
    EXPECT_TRUE(h.lit.test(41));   // the queued entries still apply
    EXPECT_FALSE(h.lit.test(42));  // the lost one never arrives
    EXPECT_FALSE(keys.lost.load());
}

TEST(Keys, CarryNothingWhileSwitchedOff) {
    Keys keys;
    rhombel::player::KEYS_OFF = true;
    keys.send({0, 60, 1});
    keys.send({0, rhombel::player::KEY_SLOT0, 1});
    rhombel::player::KEYS_OFF = false;
    const auto h = keys.at(100);
    EXPECT_TRUE(h.lit.none());
    EXPECT_FALSE(h.stamps[0].has_value());
}

TEST(InBlocks, HandsOutWholeInnerBlocksPieceByPiece) {
    struct Case {
        std::size_t piece;
        std::size_t pieces;
        std::vector<std::size_t> renders_before;  // pieces after which an inner block was rendered
    };
    // 128-frame pieces: a block every eighth piece. 100-frame pieces: the 11th piece
    // spans frames 1000..1023 of one block and 0..75 of the next.
    const Case cases[] = {{128, 17, {0, 8, 16}}, {100, 12, {0, 10}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.piece);
        auto log = std::make_shared<test_support::ClickLog>();
        rhombel::player::InBlocks adapter(std::make_unique<test_support::ClickEngine>(log, false));
        std::vector<float> l(c.piece), r(c.piece);
        std::vector<std::size_t> rendered_at;
        for (std::size_t i = 0; i < c.pieces; ++i) {
            const auto before = log->piece_sizes.size();
            adapter.process_piece(l, r);
            if (log->piece_sizes.size() != before) rendered_at.push_back(i);
        }
        EXPECT_EQ(rendered_at, c.renders_before);
        for (auto n : log->piece_sizes) EXPECT_EQ(n, 1024u);
    }
}

TEST(InBlocks, EventsReachTheInnerEngineAtTheStartOfItsNextBlock) {
    auto log = std::make_shared<test_support::ClickLog>();
    rhombel::player::InBlocks adapter(std::make_unique<test_support::ClickEngine>(log, false));
    EXPECT_TRUE(adapter.pieces());
    std::vector<float> l(128), r(128);
    adapter.process_piece(l, r);  // inner block 0 rendered, frames 0..127 handed out
    adapter.event_on(90, 3, EventKind::NoteOn(60, 100));
    ASSERT_EQ(log->events.size(), 1u);
    EXPECT_EQ(log->events[0].offset, 0u);
    EXPECT_EQ(log->events[0].channel, 3);
    // The click sounds at frame 0 of the next inner block: 1024 frames after that block began.
    std::vector<float> all;
    for (int i = 0; i < 16; ++i) {
        adapter.process_piece(l, r);
        all.insert(all.end(), l.begin(), l.end());
    }
    EXPECT_EQ(all[1024 - 128], 0.5f);
    EXPECT_EQ(adapter.notes_ahead(), 0u);
    EXPECT_FALSE(adapter.take_room().has_value());
}

TEST(Channel, BoxedMessagesAreFreedWhenRefusedTakenOrLeftBehind) {
    // Each box holds one more owner of `token`, so its use count tells how many boxes live.
    auto token = std::make_shared<int>(0);
    auto dropped = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto [tx, rx] = rhombel::player::channel<std::shared_ptr<int>>(2, dropped);
    static_assert(!rhombel::player::Channel<std::shared_ptr<int>>::BY_VALUE);
    EXPECT_TRUE(tx.send(token));
    EXPECT_TRUE(tx.send(token));
    EXPECT_FALSE(tx.send(token));  // full: refused, counted, its box freed at once
    EXPECT_EQ(dropped->load(), 1u);
    EXPECT_EQ(token.use_count(), 3);
    EXPECT_EQ(rx.try_recv(), token);
    EXPECT_EQ(token.use_count(), 2);
    rx = {};  // the receiver gone: everything refused, not counted
    EXPECT_FALSE(tx.send(token));
    EXPECT_EQ(dropped->load(), 1u);
    EXPECT_EQ(token.use_count(), 2);
    tx = {};  // the channel gone with the last end: the box left in it is freed
    EXPECT_EQ(token.use_count(), 1);
}

// p99 is the top of the bucket that holds the block at rank ceil(0.99 × n) (never above
// the largest), max the largest exactly; the shared (atomic) counts say the same.
TEST(BlockTimes, P99AndMaxOfAKnownSeries) {
    struct Case {
        const char* what;
        std::vector<std::pair<double, int>> series;  // (ratio of the period, blocks)
        std::uint64_t blocks;
        double p99, max;
    };
    const Case cases[] = {
        {"none", {}, 0, 0.0, 0.0},
        {"one block", {{0.305, 1}}, 1, 0.305, 0.305},
        {"a 1 % tail is the p99", {{0.10, 98}, {0.50, 1}, {1.50, 1}}, 100, 0.51, 1.50},
        {"a tail under 1 % is not", {{0.10, 199}, {3.00, 1}}, 200, 0.11, 3.00},
        {"10 % steps above twice the period", {{2.345, 100}}, 100, 2.345, 2.345},
        {"10 % steps: the bucket's top", {{2.345, 99}, {2.5, 1}}, 100, 2.4, 2.5},
        {"beyond ten periods: the largest", {{12.0, 99}, {20.0, 1}}, 100, 20.0, 20.0},
    };
    for (const Case& c : cases) {
        rhombel::player::BlockTimes plain;
        rhombel::player::SharedBlockTimes shared;
        for (const auto& [ratio, n] : c.series)
            for (int i = 0; i < n; ++i) {
                plain.add(ratio, static_cast<std::uint64_t>(ratio * 1e6));
                shared.add(ratio, static_cast<std::uint64_t>(ratio * 1e6));
            }
        for (const auto& s : {plain.summary(), shared.summary()}) {
            EXPECT_EQ(s.blocks, c.blocks) << c.what;
            EXPECT_NEAR(s.p99, c.p99, 1e-5) << c.what;
            EXPECT_NEAR(s.max, c.max, 1e-5) << c.what;
            EXPECT_EQ(s.max_ns, static_cast<std::uint64_t>(c.max * 1e6)) << c.what;
        }
    }
}

TEST(BlockTimes, TextForPeople) {
    rhombel::player::BlockTimes t;
    for (int i = 0; i < 100; ++i) t.add(i == 99 ? 0.9 : 0.2, i == 99 ? 2'400'000 : 533'000);
    EXPECT_EQ(rhombel::player::block_text(t.summary(), 8.0 / 3.0),
              "p99 21% and max 90% of its 2.67 ms period (2.40 ms)");
    EXPECT_EQ(rhombel::player::block_text({}, 2.0), "no blocks");
    EXPECT_EQ(rhombel::player::priority_text(19), "real-time (FIFO 19)");
    EXPECT_EQ(rhombel::player::priority_text(-EPERM),
              "normal priority (real-time scheduling refused: Operation not permitted)");
}

}  // namespace
