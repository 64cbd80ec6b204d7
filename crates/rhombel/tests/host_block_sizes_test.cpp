// The plug-in's render path (host mode: the layer mixer with the kit and its room as a
// hall, the live limiter) gives the same samples whatever the host's block size and
// however long it ran before the first note.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "support/threaded.hpp"
#include "rhombel/player/player.hpp"
#include "rhombel/presets/engine_spec.hpp"
#include "rhombel/presets/presets.hpp"
#include "rhombel_core/midi/parse.hpp"
#include "rhombel_core/rng.hpp"
#include "rhombel_core/stream/layers/layer_mix.hpp"

namespace {

using rhombel::player::Player;
using rhombel::player::TimedEvent;
using rhombel_core::midi::Timed;

constexpr std::uint32_t RATE = 16000;

std::vector<Timed> groove() {
    std::ifstream file(RHOMBEL_FIXTURES "/groove.mid", std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
    auto parsed = rhombel_core::midi::parse(bytes);
    EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error());
    return parsed ? parsed->events : std::vector<Timed>{};
}

// A new instance's sound: the player's default (its room the Studio) at a dynamic range
// of 18 dB, as the layer mixer's only layer.
std::unique_ptr<rhombel_core::stream::Engine> instrument() {
    auto params = rhombel::player_preset("default");
    if (!params) throw std::runtime_error(params.error());
    auto kit = rhombel::EngineSpec{*params, 1, 18.0}.build(RATE);
    if (!kit) throw std::runtime_error(kit.error());
    auto mix = std::make_unique<rhombel_core::stream::layers::LayerMix>(RATE);
    mix->set(0, std::move(*kit), rhombel_core::stream::layers::LayerSettings{});
    mix->room_mask = 1;
    return mix;
}

// `frames` frames after `lead` frames of silence, in host calls of `block` frames (0:
// random sizes up to 3000), the song's events sent ahead as a host's are; the left and
// right channels one after the other, the lead left out.
std::vector<float> host_render(const std::vector<Timed>& song, std::size_t frames, std::size_t block,
                               std::size_t lead) {
    auto p = Player::start(instrument(), 0.0, rhombel::player::HOST, RATE);
    if (!p) throw std::runtime_error(p.error());
    for (const Timed& t : song) {
        const auto at = static_cast<std::uint64_t>(std::llround(t.time * RATE)) + lead;
        EXPECT_TRUE(p->events.send(TimedEvent{at, t.channel, t.kind}));
    }
    const std::size_t total = lead + frames;
    std::vector<float> l(total), r(total);
    rhombel_core::SplitMix64 sizes(block + 5);
    for (std::size_t at = 0; at < total;) {
        const std::size_t n = std::min<std::size_t>(block == 0 ? 1 + sizes.next_u64() % 3000 : block, total - at);
        p->host_render->render({l.data() + at, n}, {r.data() + at, n});
        at += n;
    }
    l.erase(l.begin(), l.begin() + static_cast<std::ptrdiff_t>(lead));
    l.insert(l.end(), r.begin() + static_cast<std::ptrdiff_t>(lead), r.end());
    return l;
}

THREADED_TEST(HostBlockSizes, EveryBlockSizeAndStartGivesTheSameSamples) {
    const auto song = groove();
    ASSERT_FALSE(song.empty());
#if defined(__SANITIZE_THREAD__)
    // Under ThreadSanitizer the threads are what is checked, and every call takes the same
    // road through the pool: the song's first four seconds show it as well as the whole
    // song, in a third of the time. The other builds play the whole song and its tail.
    const auto frames = static_cast<std::size_t>(4.0 * RATE);
#else
    const auto frames = static_cast<std::size_t>((song.back().time + 3.0) * RATE);
#endif
    const auto want = host_render(song, frames, 1024, 0);
    float peak = 0;
    for (const float x : want) peak = std::max(peak, std::abs(x));
    ASSERT_GT(peak, 0.5f);  // loud enough that the limiter works
    struct Way {
        std::size_t block;  // 0: random sizes
        std::size_t lead;   // frames the host ran before the song
    };
    const Way ways[] = {{1, 0}, {7, 0}, {64, 0}, {100, 3001}, {256, 0}, {1000, 0}, {4096, 0}, {0, 0}, {1024, 12345}};
    for (const Way& way : ways) {
        SCOPED_TRACE(testing::Message() << "calls of " << way.block << " frames after " << way.lead);
        // One-frame calls over the first two seconds only: every frame is a call.
        const std::size_t n = way.block == 1 ? std::size_t{2} * RATE : frames;
        const auto got = host_render(song, n, way.block, way.lead);
        std::size_t differ = 0;
        for (std::size_t i = 0; i < n; ++i)
            differ += std::bit_cast<std::uint32_t>(got[i]) != std::bit_cast<std::uint32_t>(want[i]) ||
                      std::bit_cast<std::uint32_t>(got[n + i]) != std::bit_cast<std::uint32_t>(want[frames + i]);
        EXPECT_EQ(differ, 0u);
    }
}

}  // namespace
