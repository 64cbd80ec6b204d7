// A kit with a room: renders repeat bit for bit, in full blocks and in pieces.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/threaded.hpp"
#include "rhombel_core/reverb/reverb_spec.hpp"
#include "rhombel_core/midi/event_kind.hpp"
#include "rhombel_core/reverb/irs.hpp"
#include "rhombel_core/params/params.hpp"
#include "rhombel_core/stream/drums/drum_engine.hpp"
#include "rhombel_core/stream/offline.hpp"

namespace {

using namespace rhombel_core;
using midi::EventKind;
using stream::drums::DrumEngine;

// A low rate keeps the calibration short; a 3 s decay still gives responses long
// enough for the late stage (more than 24575 samples).
constexpr double RATE = 8000.0;

params::Params roomy(double amount) {
    params::Params p;
    EXPECT_TRUE(p.set("reverb_amount", amount));
    EXPECT_TRUE(p.set("reverb_decay", 3.0));
    EXPECT_TRUE(p.set("reverb_character", 15));
    return p;
}

const std::vector<midi::Timed> HITS = {{0.0, 0, EventKind::NoteOn(36, 110)},
                                       {0.25, 0, EventKind::NoteOn(38, 100)},
                                       {0.5, 0, EventKind::NoteOn(42, 90)},
                                       {0.75, 0, EventKind::NoteOn(49, 120)}};

std::vector<double> render_full(double amount, std::uint64_t seed) {
    auto e = DrumEngine::make(roomy(amount), RATE, seed);
    EXPECT_TRUE(e);
    if (!e) return {};
    auto out = stream::render_offline_timed(*e, HITS, RATE, 4.0).samples;
    out.left.insert(out.left.end(), out.right.begin(), out.right.end());
    return out.left;
}

// Piece mode: chunks of 1 to 1024 frames in turn, the hits at the same frames.
std::vector<float> render_pieces(std::uint64_t seed) {
    auto e = DrumEngine::make(roomy(0.5), RATE, seed);
    EXPECT_TRUE(e);
    if (!e) return {};
    const std::size_t total = static_cast<std::size_t>(4.0 * RATE);
    const std::size_t chunks[] = {1, 100, 1024, 333, 64, 1000};
    std::vector<float> l(total), r(total), out;
    std::size_t at = 0, turn = 0, next_hit = 0;
    while (at < total) {
        const std::size_t n = std::min(chunks[turn++ % 6], total - at);
        while (next_hit < HITS.size() && static_cast<std::size_t>(HITS[next_hit].time * RATE) < at + n) {
            e->event(static_cast<std::size_t>(HITS[next_hit].time * RATE) - at, HITS[next_hit].kind);
            ++next_hit;
        }
        e->process_piece({l.data() + at, n}, {r.data() + at, n});
        at += n;
    }
    out = l;
    out.insert(out.end(), r.begin(), r.end());
    return out;
}

THREADED_TEST(KitRoomRender, RepeatsBitForBitInFullBlocksAndInPieces) {
    const auto wet = render_full(0.5, 7);
    const auto dry = render_full(0.0, 7);
    ASSERT_FALSE(wet.empty());
    for (const double x : wet) ASSERT_TRUE(std::isfinite(x));
    EXPECT_EQ(render_full(0.5, 7), wet);
    EXPECT_NE(wet, dry);  // the room adds sound
    // The responses are long enough to run through the late stage.
    const auto spec = dsp::ReverbSpec::from_params(roomy(0.5).values());
    ASSERT_TRUE(spec);
    EXPECT_GT(reverb::irs(*spec, RATE, 7)->length(), 24575u);

    const auto pieces = render_pieces(7);
    double peak = 0.0;
    for (const float x : pieces) peak = std::max(peak, double(std::fabs(x)));
    EXPECT_GT(peak, 0.01);
    EXPECT_EQ(render_pieces(7), pieces);

    // Pieces and full blocks give the same sound, up to rounding (the room's convolution
    // is worked out in other partitions): within -120 dB of the peak (one float step
    // here).
    const std::size_t frames = pieces.size() / 2;
    ASSERT_GE(wet.size() / 2, frames);
    double worst = 0.0;
    for (std::size_t i = 0; i < frames; ++i)
        for (const std::size_t c : {std::size_t{0}, std::size_t{1}})
            worst = std::max(worst, std::fabs(pieces[c * frames + i] - wet[c * wet.size() / 2 + i]));
    EXPECT_LT(worst, peak * 1e-6) << "peak " << peak;
}

}  // namespace
