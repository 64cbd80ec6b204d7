// The kit's sound is a function of its events and their frames alone: rendered in blocks
// of any size, whole or in pieces, on the layer pool or on the owner's thread, it gives
// the offline render's samples bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <vector>

#include "support/threaded.hpp"
#include "rhombel_core/midi/parse.hpp"
#include "rhombel_core/params/params.hpp"
#include "rhombel_core/rng.hpp"
#include "rhombel_core/stream/drums/drum_engine.hpp"
#include "rhombel_core/stream/offline.hpp"

namespace {

using namespace rhombel_core;
using midi::EventKind;
using midi::Timed;
using stream::drums::DrumEngine;

constexpr double RATE = 8000.0;
constexpr std::uint64_t SEED = 3;

std::vector<Timed> groove() {
    std::ifstream file(RHOMBEL_FIXTURES "/groove.mid", std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
    auto parsed = midi::parse(bytes);
    EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error());
    return parsed ? parsed->events : std::vector<Timed>{};
}

// The kick and the toms under the snare's wires, the snare while they ring, and the
// techniques whose hits wait for later frames: a roll, an open hi-hat cut while it rings,
// a held sweep with kicks in it, brush strokes and an all-off.
std::vector<Timed> kick_snare_tom() {
    std::vector<Timed> ev;
    const auto at = [&](double t, EventKind k) { ev.push_back({t, 9, k}); };
    at(0.0, EventKind::NoteOn(36, 127));
    at(0.0913, EventKind::NoteOn(38, 40));
    at(0.3017, EventKind::NoteOn(45, 120));
    at(0.3029, EventKind::NoteOn(36, 110));
    at(0.5511, EventKind::NoteOn(41, 127));
    at(0.6203, EventKind::NoteOn(38, 70));
    at(0.8107, EventKind::NoteOn(89, 100));
    at(1.2031, EventKind::NoteOn(46, 110));
    at(1.2677, EventKind::NoteOn(42, 90));
    at(1.4009, EventKind::NoteOn(102, 90));
    at(1.4513, EventKind::NoteOn(36, 127));
    at(1.6021, EventKind::NoteOn(48, 100));
    at(1.7507, EventKind::NoteOn(36, 100));
    at(1.9003, EventKind::NoteOff(102));
    at(2.0011, EventKind::Brushes(1));
    at(2.0503, EventKind::NoteOn(38, 100));
    at(2.1101, EventKind::NoteOn(45, 90));
    at(2.3001, EventKind::Brushes(0));
    at(2.6007, EventKind::AllOff());
    at(2.6511, EventKind::NoteOn(36, 127));
    return ev;
}

params::Params with(std::initializer_list<std::pair<const char*, double>> knobs) {
    params::Params p;
    for (const auto& [name, value] : knobs) EXPECT_TRUE(p.set(name, value)) << name;
    return p;
}

DrumEngine kit(const params::Params& sound) {
    auto e = DrumEngine::make(sound, RATE, SEED);
    if (!e) throw std::runtime_error(e.error());
    return std::move(*e);
}

struct Stereo {
    std::vector<float> left, right;
};

// `frames` frames in host blocks of `block` frames (0: random sizes up to 1500), each
// rendered in calls of at most 1024 frames with the events of its frames queued before
// it: in pieces, or as whole blocks where a call has 1024 frames and `whole` is set.
Stereo in_blocks(DrumEngine& e, const std::vector<Timed>& events, std::size_t frames, std::size_t block, bool whole) {
    Stereo out{std::vector<float>(frames), std::vector<float>(frames)};
    SplitMix64 sizes(block + 17);
    std::size_t at = 0, next = 0;
    while (at < frames) {
        const std::size_t b = std::min<std::size_t>(block == 0 ? 1 + sizes.next_u64() % 1500 : block, frames - at);
        for (std::size_t done = 0; done < b;) {
            const std::size_t n = std::min<std::size_t>(b - done, stream::BLOCK);
            const std::size_t start = at + done;
            for (; next < events.size(); ++next) {
                const auto f = static_cast<std::size_t>(std::llround(events[next].time * RATE));
                if (f >= start + n) break;
                e.event_on(f - start, events[next].channel, events[next].kind);
            }
            const std::span<float> l(out.left.data() + start, n), r(out.right.data() + start, n);
            if (whole && n == stream::BLOCK) {
                e.process(l, r);
            } else {
                e.process_piece(l, r);
            }
            done += n;
        }
        at += b;
    }
    return out;
}

// Frames whose left or right sample differs in any bit.
std::size_t differing(const Stereo& got, const stream::Rendered32& want) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < got.left.size(); ++i)
        n += std::bit_cast<std::uint32_t>(got.left[i]) != std::bit_cast<std::uint32_t>(want.left[i]) ||
             std::bit_cast<std::uint32_t>(got.right[i]) != std::bit_cast<std::uint32_t>(want.right[i]);
    return n;
}

THREADED_TEST(KitBlockSizes, EveryBlockSizeGivesTheOfflineRendersSamples) {
    struct Song {
        const char* name;
        std::vector<Timed> events;
    };
    const Song songs[] = {{"groove", groove()}, {"kick, snare and toms", kick_snare_tom()}};
    struct Way {
        std::size_t block;  // 0: random sizes
        bool alone;         // the pieces on the owner's thread, not on the pool
        bool whole;         // 1024-frame calls as whole blocks
    };
    const std::vector<Way> every = {{1, true, false},    {7, false, false},    {64, false, false},  {100, true, false},
                                    {256, false, false}, {1000, false, false}, {4096, false, true}, {4096, true, false},
                                    {0, false, false},   {0, true, true}};
    struct Sound {
        const char* name;
        params::Params params;
        std::vector<Way> ways;
    };
    // The machine and the equaliser run sample by sample after the pieces: a few of the
    // ways show that they keep the pieces' samples.
    const Sound sounds[] = {{"the kit", params::Params(), every},
                            {"with the machine and the equaliser",
                             with({{"drum_machine", 5}, {"eq_1k", 3}, {"eq_125", -4}}),
                             {{7, false, false}, {100, true, false}, {4096, false, true}, {0, false, false}}}};
    for (const Sound& sound : sounds) {
        for (const Song& song : songs) {
            SCOPED_TRACE(testing::Message() << song.name << ", " << sound.name);
            ASSERT_FALSE(song.events.empty());
            DrumEngine offline = kit(sound.params);
            const auto want =
                stream::render_offline_floats(offline, song.events, RATE, 1.0, nullptr, [](double) { return true; });
            float peak = 0;
            for (const float x : want.left) peak = std::max(peak, std::abs(x));
            ASSERT_GT(peak, 0.05f);
            for (const Way& way : sound.ways) {
                SCOPED_TRACE(testing::Message() << "blocks of " << way.block << (way.alone ? ", alone" : ", pool")
                                                << (way.whole ? ", whole" : ""));
                // One-frame blocks over the first second only: every frame is a call.
                const std::size_t frames = way.block == 1 ? static_cast<std::size_t>(RATE) : want.left.size();
                DrumEngine e = kit(sound.params);
                if (way.alone) e.render_alone();
                EXPECT_EQ(differing(in_blocks(e, song.events, frames, way.block, way.whole), want), 0u);
            }
        }
    }
}

}  // namespace
