// The kit on several threads: offline batches on 1, 2, 3 and 8 threads and live whole
// blocks on the layer pool give the same samples, bit for bit, as one thread rendering block by
// block. And the modes that come to rest far below a file's noise floor change the
// kit's sound only there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <vector>

#include "support/threaded.hpp"
#include "rhombel_core/drums/design_piece.hpp"
#include "rhombel_core/drums/piece_settings.hpp"
#include "rhombel_core/loudness/integrated.hpp"
#include "rhombel_core/params/params.hpp"
#include "rhombel_core/rng.hpp"
#include "rhombel_core/stream/drums/drum_engine.hpp"
#include "rhombel_core/stream/layers/layer_pool.hpp"
#include "rhombel_core/stream/offline.hpp"

namespace {

using namespace rhombel_core;
using drums::Kind;
using midi::EventKind;
using midi::Timed;
using stream::drums::DrumEngine;
using stream::drums::Sounding;

constexpr double RATE = 8000.0;

// Every piece in a busy pattern at uneven times, with chokes, a roll, brush strokes, a
// held sweep, the drum machine's notes and an all-off near the end.
std::vector<Timed> busy_groove() {
    std::vector<Timed> ev;
    const auto at = [&](double t, EventKind k) { ev.push_back({t, 9, k}); };
    SplitMix64 r(11);
    const std::uint8_t notes[] = {35, 36, 37, 38, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50,
                                  51, 52, 53, 55, 57, 59, 39, 56, 70, 75, 97, 98, 99, 89};
    for (int i = 0; i < 150; ++i) {
        const double t = 0.04 * i + 0.013 * static_cast<double>(r.next_u64() % 3);
        const std::uint8_t note = notes[r.next_u64() % std::size(notes)];
        at(t, EventKind::NoteOn(note, static_cast<std::uint8_t>(40 + r.next_u64() % 88)));
        // The kick and the toms under the snare's wires, often.
        if (i % 3 == 0) at(t + 0.007, EventKind::NoteOn(i % 2 == 0 ? 36 : 43, 120));
    }
    at(2.0, EventKind::Brushes(1));
    for (int i = 0; i < 8; ++i) at(2.01 + 0.06 * i, EventKind::NoteOn(i % 2 == 0 ? 38 : 48, 100));
    at(2.5, EventKind::Brushes(0));
    at(3.1, EventKind::NoteOn(102, 90));
    at(3.9, EventKind::NoteOff(102));
    at(4.2, EventKind::NoteOn(89, 127));
    at(4.3, EventKind::NoteOn(89, 80));
    at(5.7, EventKind::AllOff());
    at(5.8, EventKind::NoteOn(36, 127));
    std::stable_sort(ev.begin(), ev.end(), [](const Timed& a, const Timed& b) { return a.time < b.time; });
    return ev;
}

params::Params with(std::initializer_list<std::pair<const char*, double>> knobs) {
    params::Params p;
    for (const auto& [name, value] : knobs) EXPECT_TRUE(p.set(name, value)) << name;
    return p;
}

std::vector<double> both(stream::Rendered64 out) {
    out.left.insert(out.left.end(), out.right.begin(), out.right.end());
    return out.left;
}

THREADED_TEST(KitThreads, OfflineBatchesGiveTheOneThreadSamplesOnAnyNumberOfThreads) {
    const auto events = busy_groove();
    const auto always = [](double) { return true; };
    for (const auto& sound : {params::Params(), with({{"drum_machine", 5}, {"eq_1k", 3}, {"reverb_amount", 0.3}})}) {
        SCOPED_TRACE(sound.at(0));
        // Block by block on one thread, as every render was made before batches.
        auto serial = DrumEngine::make(sound, RATE, 7);
        ASSERT_TRUE(serial);
        serial->render_alone();
        std::vector<stream::BlockLoad> loads;
        const auto expect = both(stream::render_offline_watched(*serial, events, RATE, 1.0, &loads, always));
        ASSERT_GT(expect.size(), static_cast<std::size_t>(2 * 6 * RATE));
        double peak = 0;
        for (double x : expect) peak = std::max(peak, std::abs(x));
        EXPECT_GT(peak, 0.01);
        for (const std::size_t threads : {1, 2, 3, 8}) {
            SCOPED_TRACE(threads);
            auto e = DrumEngine::make(sound, RATE, 7);
            ASSERT_TRUE(e);
            const auto got = both(stream::render_offline_watched(*e, events, RATE, 1.0, nullptr, always, threads));
            ASSERT_EQ(got.size(), expect.size());
            std::size_t differ = 0;
            for (std::size_t i = 0; i < got.size(); ++i)
                differ += std::bit_cast<std::uint64_t>(got[i]) != std::bit_cast<std::uint64_t>(expect[i]);
            EXPECT_EQ(differ, 0u);
        }
    }
}

// Against a render whose modes all ring to the end: the difference peaks under -100 dBFS
// and its loudness is under -110 LUFS, with the drum machine and the room too.
THREADED_TEST(KitRestingModes, ChangeTheSoundOnlyFarBelowTheNoiseFloor) {
    constexpr double FULL_RATE = 48000.0;
    const auto events = busy_groove();
    const auto always = [](double) { return true; };
    for (const auto& sound : {params::Params(), with({{"drum_machine", 5}, {"reverb_amount", 0.3}})}) {
        SCOPED_TRACE(sound.at(0));
        const auto render = [&](bool rest) {
            stream::drums::rest_modes_for_tests(rest);
            auto e = DrumEngine::make(sound, FULL_RATE, 7);
            EXPECT_TRUE(e);
            auto out = stream::render_offline_watched(*e, events, FULL_RATE, 1.0, nullptr, always, 2);
            stream::drums::rest_modes_for_tests(true);
            return out;
        };
        const auto stepped = render(false), rested = render(true);
        ASSERT_EQ(rested.left.size(), stepped.left.size());
        double diff = 0;
        // The difference raised by 100 dB, so that the meter's -70 LUFS gate lets it through.
        std::vector<float> left(stepped.left.size()), right(stepped.left.size());
        for (std::size_t i = 0; i < stepped.left.size(); ++i) {
            const double l = rested.left[i] - stepped.left[i], r = rested.right[i] - stepped.right[i];
            diff = std::max({diff, std::abs(l), std::abs(r)});
            left[i] = static_cast<float>(l * 1e5);
            right[i] = static_cast<float>(r * 1e5);
        }
        EXPECT_GT(diff, 0.0) << "no mode came to rest";
        EXPECT_LT(20 * std::log10(diff), -100.0);
        EXPECT_LT(loudness::integrated(left, right, FULL_RATE) - 100, -110.0);
    }
}

// A kit from designed but uncalibrated pieces, quick to make.
DrumEngine quick_kit(std::uint64_t seed) {
    const auto settings = drums::PieceSettings::from_params(params::Params());
    std::vector<Sounding> voices;
    voices.reserve(drums::ALL_KINDS.size());
    for (const Kind k : drums::ALL_KINDS)
        voices.emplace_back(drums::design_piece(settings, 16000, seed, k), 16000,
                            seed + 7919u * static_cast<std::uint64_t>(k));
    return DrumEngine(std::move(voices), 16000, seed);
}

// A kit playing in pieces (a host's calls, the live player's short blocks) renders every
// voice on the thread that calls it, pieces of a whole block included: waking other
// threads for one kit cost more than it saved, and a plug-in with one kit should start
// none. Asking for pieces starts none either.
THREADED_TEST(KitThreads, PiecesOfAnyLengthStartNoThread) {
    const auto threads_now = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                             std::filesystem::directory_iterator{});
    };
    stream::layers::LayerPool pool(3);
    DrumEngine kit = quick_kit(3);
    const auto before = threads_now();
    kit.use_pool(&pool);
    ASSERT_TRUE(kit.pieces());
    for (const std::size_t frames : {std::size_t{1024}, std::size_t{256}, std::size_t{64}}) {
        SCOPED_TRACE(testing::Message() << "pieces of " << frames);
        for (const std::uint8_t note : {36, 38, 42, 49, 51, 45}) kit.event(0, EventKind::NoteOn(note, 110));
        std::vector<float> left(frames), right(frames);
        for (int i = 0; i < 8; ++i) kit.process_piece(left, right);
        // Fewer is fine: a joined build thread leaves /proc a moment after its join.
        EXPECT_LE(threads_now(), before);
    }
}

THREADED_TEST(KitThreads, LiveBlocksOnThePoolEqualTheOwnersBlocks) {
    stream::layers::LayerPool pool(3);
    DrumEngine pooled = quick_kit(3);
    pooled.use_pool(&pool);
    DrumEngine alone = quick_kit(3);
    alone.render_alone();
    SplitMix64 r(5);
    std::vector<float> pl(1024), pr(1024), al(1024), ar(1024);
    const std::uint8_t notes[] = {36, 38, 42, 46, 49, 51, 57, 52, 55, 41, 45, 48, 37, 44, 89, 97, 102};
    std::size_t differ = 0;
    for (std::size_t block = 0; block < 300; ++block) {
        const std::size_t events = r.next_u64() % 4;
        for (std::size_t i = 0; i < events; ++i) {
            const std::size_t offset = 1 + 2 * (r.next_u64() % 511);  // odd offsets
            const auto kind = EventKind::NoteOn(notes[r.next_u64() % std::size(notes)],
                                                static_cast<std::uint8_t>(30 + r.next_u64() % 98));
            pooled.event(offset, kind);
            alone.event(offset, kind);
        }
        if (block % 40 == 20) {
            pooled.event(7, EventKind::Brushes(block % 80 == 20 ? 1 : 0));
            alone.event(7, EventKind::Brushes(block % 80 == 20 ? 1 : 0));
        }
        if (block % 50 == 49) {
            pooled.event(333, EventKind::NoteOff(102));
            alone.event(333, EventKind::NoteOff(102));
        }
        // Whole blocks and pieces of odd lengths.
        const std::size_t n = block % 3 == 0 ? 1024 : 1 + 2 * (r.next_u64() % 512);
        if (n == 1024) {
            pooled.process(pl, pr);
            alone.process(al, ar);
        } else {
            pooled.process_piece(std::span(pl).first(n), std::span(pr).first(n));
            alone.process_piece(std::span(al).first(n), std::span(ar).first(n));
        }
        for (std::size_t i = 0; i < n; ++i)
            differ += std::bit_cast<std::uint32_t>(pl[i]) != std::bit_cast<std::uint32_t>(al[i]) ||
                      std::bit_cast<std::uint32_t>(pr[i]) != std::bit_cast<std::uint32_t>(ar[i]);
        ASSERT_EQ(pooled.active_voices(), alone.active_voices()) << block;
    }
    EXPECT_EQ(differ, 0u);
    EXPECT_GT(alone.clock(), 100000u);
}

}  // namespace
