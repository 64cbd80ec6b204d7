#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "rhombel_core/rng.hpp"
#include "rhombel_core/stream/room/guard.hpp"
#include "rhombel_core/stream/room/room.hpp"

namespace {

using namespace rhombel_core;
using rhombel_core::stream::room::guard;
using rhombel_core::stream::room::Room;

constexpr std::size_t BLOCK = 1024;

std::vector<float> decaying_noise(std::size_t n, std::uint64_t seed, double level = 1.0) {
    SplitMix64 r(seed);
    std::vector<float> h(n);
    for (std::size_t i = 0; i < n; ++i)
        h[i] = static_cast<float>(level * (2.0 * r.next_f64() - 1.0) * std::exp(-4.0 * double(i) / double(n)));
    return h;
}

Room make_room(const std::vector<std::vector<float>>& rs, double amount, double rate = 48000) {
    std::vector<std::span<const float>> spans(rs.begin(), rs.end());
    return Room(spans, amount, rate);
}

// Runs a stereo signal through the room, in full blocks or in chunks of the given
// lengths taken in turn; returns the processed channels.
void run(Room& room, std::vector<float>& l, std::vector<float>& r, const std::vector<std::size_t>& chunks) {
    std::size_t at = 0, turn = 0;
    while (at < l.size()) {
        const std::size_t n = chunks.empty() ? BLOCK : std::min(chunks[turn++ % chunks.size()], l.size() - at);
        room.run({l.data() + at, n}, {r.data() + at, n}, !chunks.empty());
        at += n;
    }
}

TEST(Room, ImpulseIntoOneInputGivesItsResponsesTimesTheWetGain) {
    const std::size_t len = 16384 + 8192 + 900;  // with a late stage
    const std::vector<std::vector<float>> four = {decaying_noise(len, 1), decaying_noise(len, 2),
                                                  decaying_noise(len, 3), decaying_noise(len, 4)};
    const std::vector<std::vector<float>> two = {four[0], four[3]};
    struct Case {
        const std::vector<std::vector<float>>* rs;
        bool from_left;
        std::size_t want_l, want_r;  // response index per output, 99 = silence
    };
    const Case cases[] = {{&four, true, 0, 1}, {&four, false, 2, 3}, {&two, true, 0, 99}, {&two, false, 99, 1}};
    const std::vector<std::vector<std::size_t>> modes = {{}, {1}, {100}, {1024}, {1, 700, 1024, 5, 333}};
    const std::size_t at = 1500, total = 32 * BLOCK;
    for (const auto& k : cases) {
        for (const auto& chunks : modes) {
            SCOPED_TRACE(testing::Message() << k.rs->size() << " responses, from left " << k.from_left << ", chunk "
                                            << (chunks.empty() ? 0 : chunks[0]));
            Room room = make_room(*k.rs, 0.3);
            std::vector<float> l(total, 0.0f), r(total, 0.0f);
            (k.from_left ? l : r)[at] = 1.0f;
            run(room, l, r, chunks);
            (k.from_left ? l : r)[at] -= 1.0f;  // the dry impulse
            double err = 0.0;
            for (std::size_t i = 0; i < total; ++i) {
                auto want = [&](std::size_t which) {
                    if (which == 99 || i < at || i - at >= len) return 0.0;
                    return double((*k.rs)[which][i - at]) * double(room.wet());
                };
                err = std::max({err, std::fabs(l[i] - want(k.want_l)), std::fabs(r[i] - want(k.want_r))});
            }
            EXPECT_LT(err, 1e-5);
        }
    }
}

TEST(Room, GainsAndHoldTimes) {
    const Room room = make_room({decaying_noise(30000, 1), decaying_noise(30000, 2)}, 0.3);
    EXPECT_EQ(room.wet(), 0.24f);
    EXPECT_EQ(room.dry(), 1.0f);
    EXPECT_EQ(room.hold_out(), 9600u);
    EXPECT_EQ(room.hold_in(), 10240u);
    EXPECT_EQ(make_room({decaying_noise(500, 1), decaying_noise(500, 2)}, 1.0, 44100).hold_out(), 8820u);

    // A late echo after a long quiet stretch makes the room listen until just past it.
    auto echo = decaying_noise(60 * BLOCK, 3, 1e-3);
    echo[0] = 1.0f;
    echo[40 * BLOCK + 10] = 0.5f;
    EXPECT_EQ(make_room({echo, echo, echo, decaying_noise(100, 4)}, 0.5).hold_in(), 41 * BLOCK);
}

TEST(Room, RestsAfterItsHoldAndWakesAtOnceOnSound) {
    // Faint responses: after the dry impulse the output stays below the quiet
    // threshold, while the 20-partition early parts still count down (busy).
    const std::vector<std::vector<float>> rs = {decaying_noise(20000, 5, 1e-7), decaying_noise(20000, 6, 1e-7)};
    Room room = make_room(rs, 1.0);
    std::vector<float> l(BLOCK, 0.0f), r(BLOCK, 0.0f);
    l[0] = 1.0f;
    room.run(l, r, false);
    for (int k = 1; k <= 9; ++k) {
        std::fill(l.begin(), l.end(), 0.0f);
        std::fill(r.begin(), r.end(), 0.0f);
        room.run(l, r, false);
        EXPECT_FALSE(room.asleep()) << "after " << k << " silent blocks";
    }
    EXPECT_TRUE(room.busy());
    std::fill(l.begin(), l.end(), 0.0f);
    room.run(l, r, false);
    EXPECT_TRUE(room.asleep()) << "after ten silent blocks";
    EXPECT_FALSE(room.busy()) << "its convolvers were put to rest";

    // One non-zero sample wakes it in that block, and the room sounds again.
    auto silence = [&] {
        std::fill(l.begin(), l.end(), 0.0f);
        std::fill(r.begin(), r.end(), 0.0f);
    };
    for (int k = 0; k < 3; ++k) {
        silence();
        room.run(l, r, false);
    }
    EXPECT_TRUE(room.asleep());
    silence();
    r[500] = 1.0f;
    room.run(l, r, false);
    EXPECT_FALSE(room.asleep());
    EXPECT_TRUE(room.busy());
    EXPECT_NEAR(r[600], room.wet() * rs[1][100], 1e-12);
    EXPECT_EQ(l[600], 0.0f);
}

// In pieces the room counts and rests per 1024 frames of its own clock, and that clock
// starts at the first sound after the room was built or fell asleep: pieces of any sizes
// give the same samples, also where the room rests with its faint tail still ringing,
// and what follows a sound does not depend on how long the room had been silent.
TEST(Room, PiecesOfAnySizeGiveTheSameSamplesAsleepOrAwake) {
    const std::vector<std::vector<float>> faint = {decaying_noise(20000, 5, 1e-7), decaying_noise(20000, 6, 1e-7),
                                                   decaying_noise(20000, 7, 1e-7), decaying_noise(20000, 8, 1e-7)};
    const std::size_t total = 40 * BLOCK;
    struct Out {
        std::vector<float> l, r;
        std::vector<bool> asleep;  // after each 1024 frames
    };
    // An impulse at `lead`, and two more, each after the room fell asleep.
    auto render = [&](const std::vector<std::size_t>& chunks, std::size_t lead) {
        Out o{std::vector<float>(total, 0.0f), std::vector<float>(total, 0.0f), {}};
        o.l[lead] = 1.0f;
        o.r[lead + 15 * BLOCK + 77] = 0.5f;
        o.l[lead + 31 * BLOCK + 1000] = -1.0f;
        Room room = make_room(faint, 1.0);
        std::size_t at = 0, turn = 0;
        while (at < total) {
            const std::size_t n = std::min(chunks[turn++ % chunks.size()], total - at);
            room.run({o.l.data() + at, n}, {o.r.data() + at, n}, true);
            at += n;
            if (at % BLOCK == 0) o.asleep.push_back(room.asleep());
        }
        return o;
    };
    const Out want = render({1024}, 0);
    // It rests twice, each time while its tail still rings (resting a block later or
    // earlier would change the samples), and wakes on the next sound.
    std::size_t rests = 0;
    for (std::size_t b = 1; b < want.asleep.size(); ++b) rests += want.asleep[b] && !want.asleep[b - 1];
    ASSERT_EQ(rests, 2u);
    ASSERT_FALSE(want.asleep.back());
    const std::size_t lead = 3 * BLOCK + 500;
    for (const std::vector<std::size_t>& chunks :
         std::vector<std::vector<std::size_t>>{{1}, {7}, {100}, {1000}, {1, 700, 1024, 5, 333}}) {
        for (const std::size_t shift : {std::size_t{0}, lead}) {
            SCOPED_TRACE(testing::Message() << "pieces of " << chunks[0] << ", sound from frame " << shift);
            const Out got = render(chunks, shift);
            std::size_t differ = 0;
            for (std::size_t i = 0; i + shift < total; ++i)
                differ += got.l[i + shift] != want.l[i] || got.r[i + shift] != want.r[i];
            EXPECT_EQ(differ, 0u);
        }
    }
}

TEST(Room, NanCountsAsSoundAtTheInputAndAsNotQuietAtTheOutput) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<std::vector<float>> faint = {decaying_noise(3000, 7, 1e-7), decaying_noise(3000, 8, 1e-7)};
    std::vector<float> l(BLOCK, 0.0f), r(BLOCK, 0.0f);
    auto silent_blocks = [&](Room& room, int n) {
        for (int k = 0; k < n; ++k) {
            std::fill(l.begin(), l.end(), 0.0f);
            std::fill(r.begin(), r.end(), 0.0f);
            room.run(l, r, false);
        }
    };
    {
        Room room = make_room(faint, 1.0);
        silent_blocks(room, 12);
        ASSERT_TRUE(room.asleep());
        r[3] = nan;
        room.run(l, r, false);
        EXPECT_FALSE(room.asleep());
        silent_blocks(room, 9);
        EXPECT_FALSE(room.asleep()) << "the NaN restarted the count";
    }
    {
        // A NaN in a response's sixth partition makes output blocks 5 and 6 NaN after
        // an impulse; the quiet count starts after them.
        auto bad = std::vector<std::vector<float>>{decaying_noise(20000, 7, 1e-7), decaying_noise(20000, 8, 1e-7)};
        bad[0][5500] = nan;
        Room room = make_room(bad, 1.0);
        std::fill(l.begin(), l.end(), 0.0f);
        l[0] = 1.0f;
        room.run(l, r, false);
        silent_blocks(room, 5);
        EXPECT_TRUE(std::isnan(l[0]));
        silent_blocks(room, 10);
        EXPECT_FALSE(room.asleep()) << "NaN output is not quiet";
        silent_blocks(room, 1);
        EXPECT_TRUE(room.asleep());
    }
}

TEST(Room, GuardTable) {
    auto decaying = [](std::size_t n) {
        std::vector<float> h(n);
        for (std::size_t i = 0; i < n; ++i) h[i] = static_cast<float>(std::exp(-5.0 * double(i) / double(n)));
        return h;
    };
    auto echo = decaying(60 * BLOCK);
    for (std::size_t i = 20 * BLOCK; i < 60 * BLOCK; ++i) echo[i] *= 1e-3f;  // a quiet stretch
    echo[40 * BLOCK + 10] = 0.5f;                                            // then a late echo
    auto with_nan = decaying(30 * BLOCK);
    with_nan[29 * BLOCK] = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<float> h;
        std::size_t window, want;
    };
    const Case cases[] = {
        {"empty", {}, 9600, 0},
        {"short decay", decaying(3000), 9600, 3072},
        {"long decay", decaying(48000), 9600, 10240},
        {"window zero", decaying(48000), 0, 1024},
        {"window of whole blocks", decaying(48000), 2048, 2048},
        {"late echo", echo, 9600, 41 * BLOCK},
        {"echo inside the window", echo, 30 * BLOCK, 30 * BLOCK},
        {"NaN ignored", with_nan, 9600, 10240},
    };
    for (const auto& k : cases) EXPECT_EQ(guard(k.h, k.window), k.want) << k.what;
}

}  // namespace
