// Dynamic span calibration: the search, the measurement and the memo and disk cache.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

#include "kit_cache_home.hpp"
#include "rhombel_core/drums/piece.hpp"
#include "rhombel_core/stream/drums/speed_span.hpp"

namespace {

using namespace rhombel_core::stream::drums;
using kit_test::CacheHome;
using kit_test::plant;
using kit_test::span_bytes;
using rhombel_core::drums::Mode;
using rhombel_core::drums::Piece;

TEST(KitSpanSearch, StopsAndClampsAsItShould) {
    struct Case {
        const char* what;
        double wanted;
        double (*error)(double);
        double expect;
        int calls;
    };
    const Case cases[] = {
        // Already right at the wanted span: the first corrected step is still measured.
        {"right at once", 24, [](double) { return 0.05; }, 24.0 * 24.0 / 24.05, 2},
        // The measured span does not follow range_db: stop with the current value.
        {"flat", 24, [](double) { return 5.0; }, 24.0 * 24.0 / 29.0, 2},
        // A straight line is solved by the first secant step.
        {"linear", 24, [](double s) { return 0.5 * (s - 30.0); }, 30.0, 3},
        // Solutions outside 3..90 end at the clamp.
        {"above", 24, [](double s) { return s - 200.0; }, 90.0, 3},
        {"below", 24, [](double s) { return s - 1.0; }, 3.0, 4},
    };
    for (const Case& c : cases) {
        int calls = 0;
        const double span = search_span(c.wanted, [&](double s) {
            ++calls;
            return c.error(s);
        });
        EXPECT_NEAR(span, c.expect, 1e-9) << c.what;
        EXPECT_EQ(calls, c.calls) << c.what;
    }
}

TEST(KitSpanSearch, NeverMeasuresMoreThanFiveTimes) {
    // A curve the secant search approaches slowly: five measurements, then one more
    // step unmeasured.
    int calls = 0;
    const double span = search_span(24, [&](double s) {
        ++calls;
        return 30.0 * std::tanh((s - 50.0) / 3.0);
    });
    EXPECT_EQ(calls, 5);
    EXPECT_GE(span, 3.0);
    EXPECT_LE(span, 90.0);
}

// A one-mode piece whose sound scales with the velocity gain alone (no contact change
// with velocity, no noises): velocity 1 lies range_db x 126/127 under velocity 127, so
// calibration gives the wanted span x 127/126.
Piece linear_piece(double hz, double range_db) {
    Piece p;
    Mode m;
    m.hz = hz;
    m.decay = 8.0;
    m.drawn = 1.0;
    m.out = 1.0;
    p.modes = {m};
    p.contact = 0.0005;
    p.beta = 0.0;
    p.strike = 0.3;
    p.range_db = range_db;
    p.level = 1.0;
    return p;
}

constexpr double RATE = 8000.0;

// The span calibration finds for the linear piece.
constexpr double linear_span(double wanted) { return wanted * 127.0 / 126.0; }

TEST(KitSpanMeasure, LoudnessFollowsTheVelocityGain) {
    const Piece p = linear_piece(300, 30);
    const double top = loudness_of(p, 127, RATE);
    EXPECT_TRUE(std::isfinite(top));
    EXPECT_NEAR(top - loudness_of(p, 1, RATE), 30.0 * 126.0 / 127.0, 1e-6);
    EXPECT_NEAR(top - loudness_of(p, 64, RATE), 30.0 * (1.0 - 64.0 / 127.0), 1e-6);
    // Quieter test hits of an empty piece bottom out at -300 dB rather than -inf.
    Piece empty = p;
    empty.modes.clear();
    EXPECT_EQ(loudness_of(empty, 127, RATE), -300.0);
}

TEST(KitSpanMeasure, MemoKeepsMeasuredSpans) {
    const Piece p = linear_piece(310, 20);
    const double span = speed_span(p, 20, RATE);
    EXPECT_NEAR(span, linear_span(20), 1e-6);
    auto& kept = KEPT_SPANS();
    const std::lock_guard lock(kept.lock);
    const auto it = kept.entries.find(span_key(p, 20, RATE));
    ASSERT_NE(it, kept.entries.end());
    EXPECT_EQ(it->second, span);
}

TEST(KitSpanMeasure, KeyIsThePieceTextTheSpanAndTheRate) {
    const Piece p = linear_piece(300, 24.5);
    EXPECT_EQ(span_key(p, 24.5, 48000), rhombel_core::drums::to_string(p) + "|24.5|48000");
    EXPECT_EQ(span_key(p, 24, 44100).substr(rhombel_core::drums::to_string(p).size()), "|24|44100");
}

TEST(KitSpanCache, MissMeasuresAndStoresThenAHitIsTakenAsStored) {
    CacheHome home;
    // Miss: measured, then written.
    const Piece a = linear_piece(320, 24);
    const auto file_a = span_file(span_key(a, 24, RATE));
    ASSERT_TRUE(file_a);
    EXPECT_FALSE(std::filesystem::exists(file_a->path));
    const double measured = speed_span(a, 24, RATE);
    EXPECT_NEAR(measured, linear_span(24), 1e-6);
    EXPECT_EQ(read_span(*file_a), std::optional<double>(measured));

    // Hit: a stored span is used as it stands, without measuring.
    const Piece b = linear_piece(330, 24);
    const auto file_b = span_file(span_key(b, 24, RATE));
    ASSERT_TRUE(file_b);
    plant(file_b->path, span_bytes(file_b->check, 42.5));
    EXPECT_EQ(speed_span(b, 24, RATE), 42.5);
    // ... and kept in the memo: the file no longer matters.
    std::filesystem::remove(file_b->path);
    EXPECT_EQ(speed_span(b, 24, RATE), 42.5);
}

TEST(KitSpanCache, PlantedBadFilesAreIgnoredAndReplaced) {
    CacheHome home;
    const std::vector<std::pair<const char*, std::vector<std::uint8_t> (*)(std::uint64_t)>> bad = {
        {"15 bytes",
         [](std::uint64_t c) {
             auto b = span_bytes(c, 42.5);
             b.pop_back();
             return b;
         }},
        {"17 bytes",
         [](std::uint64_t c) {
             auto b = span_bytes(c, 42.5);
             b.push_back(0);
             return b;
         }},
        {"other key", [](std::uint64_t c) { return span_bytes(c ^ 0x10, 42.5); }},
        {"NaN", [](std::uint64_t c) { return span_bytes(c, std::nan("")); }},
        {"infinite", [](std::uint64_t c) { return span_bytes(c, -INFINITY); }},
        {"too small", [](std::uint64_t c) { return span_bytes(c, 1.0); }},
        {"too large", [](std::uint64_t c) { return span_bytes(c, 1000.0); }},
    };
    double hz = 400;
    for (const auto& [what, make] : bad) {
        const Piece p = linear_piece(hz += 10, 18);
        const auto file = span_file(span_key(p, 18, RATE));
        ASSERT_TRUE(file);
        plant(file->path, make(file->check));
        const double span = speed_span(p, 18, RATE);
        EXPECT_NEAR(span, linear_span(18), 1e-6) << what;
        EXPECT_EQ(read_span(*file), std::optional<double>(span)) << what;
    }
}

TEST(KitSpanCache, NothingTouchesTheDiskWhileItIsOff) {
    CacheHome home;
    SPANS_ON_DISK.store(false);
    const double span = speed_span(linear_piece(500, 22), 22, RATE);
    EXPECT_NEAR(span, linear_span(22), 1e-6);
    EXPECT_FALSE(std::filesystem::exists(home.folder()));
}

}  // namespace
