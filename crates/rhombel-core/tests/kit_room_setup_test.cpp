/*
 * Builds rooms from reverb settings and holds them against the impulse responses they are made of,
 * then checks the output gain. The same settings, rate and seed go to build_room and to
 * reverb::irs, so both must arrive at the same responses. An impulse is run through the room in
 * blocks of 1024 frames and compared with those responses, scaled by the wet level. Without reverb
 * there must be no room, and the key is "off".
 */
#include <cmath>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "rhombel_core/reverb/reverb_spec.hpp"
#include "rhombel_core/params/params.hpp"
#include "rhombel_core/reverb/irs.hpp"
#include "rhombel_core/stream/drums/room_setup.hpp"

namespace {

using namespace rhombel_core;

// A quick room: the shortest decay and the smallest size, so synthesis stays short.
params::Params with_reverb(double amount, double character) {
    params::Params p;
    // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and cannot be
    // used in a function that returns one.
    EXPECT_TRUE(p.set("reverb_amount", amount));
    EXPECT_TRUE(p.set("reverb_decay", 0.2));
    EXPECT_TRUE(p.set("reverb_size", 0.0));
    EXPECT_TRUE(p.set("reverb_predelay", 0.0));
    EXPECT_TRUE(p.set("reverb_character", character));
    return p;
}

TEST(KitRoomSetup, NoReverbGivesNoRoomAndTheKeyOff) {
    const params::Params p = with_reverb(0.0, 15);
    EXPECT_FALSE(stream::drums::build_room(p, 48000, 7).has_value());
    EXPECT_EQ(stream::drums::room_key(p, 48000, 7), "off");
}

TEST(KitRoomSetup, ReverbGivesARoomOfItsResponsesAndItsKey) {
    struct Case {
        double character;
        std::size_t convolvers;
    };
    for (const Case k : {Case{0, 2}, Case{15, 4}}) {
        SCOPED_TRACE(k.character);
        const params::Params p = with_reverb(0.3, k.character);
        const auto spec = dsp::ReverbSpec::from_params(p.values());
        ASSERT_TRUE(spec);
        EXPECT_EQ(stream::drums::room_key(p, 48000, 7), spec->text() + " at 48000 seed 7");

        auto room = stream::drums::build_room(p, 48000, 7);
        ASSERT_TRUE(room.has_value());
        ASSERT_EQ(room->convolvers().size(), k.convolvers);
        EXPECT_EQ(room->wet(), 0.24f);
        // 9600 frames are 0.2 s at 48000, the decay set in with_reverb.
        EXPECT_EQ(room->hold_out(), 9600u);

        // An impulse into the right input comes out through the responses that start
        // at the right input: R for two, RL and RR for four.
        const auto irs = reverb::irs(*spec, 48000, 7);
        std::vector<float> want_l, want_r;
        if (const auto* two = std::get_if<reverb::Irs::Two>(&irs->responses)) {
            // With two responses the right input feeds only the right output, so the left must
            // stay at zero.
            want_l.assign(two->right.size(), 0.0f);
            want_r = two->right;
        } else {
            const auto& four = std::get<reverb::Irs::Four>(irs->responses);
            want_l = four.rl;
            want_r = four.rr;
        }
        // The division rounds down, so one more block covers the tail and another is spare: 9600
        // samples would give 9 + 2 = 11 blocks.
        const std::size_t blocks = want_r.size() / 1024 + 2;
        std::vector<float> l(blocks * 1024, 0.0f), r(blocks * 1024, 0.0f);
        r[0] = 1.0f;
        for (std::size_t b = 0; b < blocks; ++b)
            room->run({l.data() + b * 1024, 1024}, {r.data() + b * 1024, 1024}, false);
        // The room adds its sound to the buffer in place, so the dry impulse is taken out before
        // comparing.
        r[0] -= 1.0f;
        double err = 0.0, peak = 0.0;
        for (std::size_t i = 0; i < want_r.size(); ++i) {
            err = std::max({err, std::fabs(l[i] - 0.24 * want_l[i]), std::fabs(r[i] - 0.24 * want_r[i])});
            peak = std::max(peak, std::fabs(double(want_r[i])));
        }
        // An all-zero response would match a silent room, so there has to be something to compare.
        EXPECT_GT(peak, 0.0);
        EXPECT_LT(err, 1e-5 * std::max(1.0, peak));
    }
}

TEST(KitRoomSetup, OutputGainFollowsGainAndSpaceLevel) {
    struct Case {
        double gain, space;
        float want;
    };
    // The two levels add in decibels before the fixed factor: 12 + 12 gives 24 dB, about 15.85 *
    // 3.967 = 62.9, and -6 + 6 cancels to 3.967.
    const Case cases[] = {{0, 0, 3.967f},
                          {-40, -12, static_cast<float>(std::pow(10.0, -52.0 / 20.0) * 3.967)},
                          {12, 12, static_cast<float>(std::pow(10.0, 24.0 / 20.0) * 3.967)},
                          {-6, 6, 3.967f}};
    for (const auto& k : cases) {
        params::Params p;
        ASSERT_TRUE(p.set("gain", k.gain));
        ASSERT_TRUE(p.set("space_level", k.space));
        EXPECT_EQ(stream::drums::output_gain(p), k.want) << k.gain << " " << k.space;
    }
}

}  // namespace
