/*
 * Checks how a flat array of parameter values becomes an optional ReverbSpec and then a text key
 * for a room, and that the list of reverb types agrees with the ROOMS table. The spec tests build
 * their input by overriding default values by name, convert it with from_params and compare the
 * fields or the key. The type tests look up each listed room's row in ROOMS by its number and pass
 * every type's values through Params::set.
 */
#include <cmath>
#include <limits>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "rhombel_core/reverb/reverb_spec.hpp"
#include "rhombel_core/reverb/reverb_types.hpp"
#include "rhombel_core/reverb/room_shape.hpp"
#include "rhombel_core/params/params.hpp"

namespace {

using namespace rhombel_core;
using dsp::ReverbSpec;

// Writes into a copy of the default values without going through Params::set, so odd inputs such
// as NaN or 1e30 reach from_params unchanged. The result of index() is dereferenced unchecked, so
// each name must be a known parameter.
std::array<double, params::COUNT> with(std::initializer_list<std::pair<const char*, double>> set) {
    params::Params p;
    auto v = p.values();
    for (const auto& [name, value] : set) v[*params::Params::index(name)] = value;
    return v;
}

TEST(ReverbSpec, NoAmountMeansNoRoom) {
    // -0.0 compares equal to zero and NaN fails every ordered comparison; both must end like a
    // plain 0, although decay, character and predelay are set.
    for (double amount : {0.0, -0.0, std::nan("")}) {
        const auto v = with(
            {{"reverb_amount", amount}, {"reverb_decay", 9.0}, {"reverb_character", 3.0}, {"reverb_predelay", 70.0}});
        EXPECT_FALSE(ReverbSpec::from_params(v).has_value()) << amount;
        EXPECT_EQ(dsp::room_key(ReverbSpec::from_params(v), 48000, 1), "off");
    }
}

TEST(ReverbSpec, TakesTheSixParametersByName) {
    const auto spec = ReverbSpec::from_params(with({{"reverb_amount", 0.3},
                                                    {"reverb_decay", 2.3},
                                                    {"reverb_size", 0.85},
                                                    {"reverb_predelay", 22.0},
                                                    {"reverb_brightness", 0.45},
                                                    {"reverb_character", 15.0}}));
    ASSERT_TRUE(spec);
    // The predelay parameter is divided by 1000, so 22.0 becomes 0.022, and the character becomes
    // an integer. The other four values pass through as they are.
    EXPECT_EQ(*spec, (ReverbSpec{0.3, 2.3, 0.85, 0.022, 0.45, 15}));
    EXPECT_EQ(dsp::room_key(spec, 48000, 1),
              "ReverbSpec { amount: 0.3, decay: 2.3, size: 0.85, predelay: 0.022, "
              "brightness: 0.45, character: 15 } at 48000 seed 1");
    // A fractional rate keeps its fraction, while 48000 above prints without a point. The seed is
    // the largest unsigned 64-bit value, which a signed or floating-point conversion would spoil.
    EXPECT_EQ(dsp::room_key(spec, 44100.5, 18446744073709551615ull),
              "ReverbSpec { amount: 0.3, decay: 2.3, size: 0.85, predelay: 0.022, "
              "brightness: 0.45, character: 15 } at 44100.5 seed 18446744073709551615");
}

// 2.5 gives 3, where rounding half to even would give 2. Negative numbers and NaN end at 0, but
// there is no clamp to the last room: 40 and 64 stay, and 1e30 saturates at the largest size_t. A
// bare cast of NaN or 1e30 would be undefined behaviour.
TEST(ReverbSpec, RoomNumberRoundsHalfAwayAndClampsBelow) {
    const struct {
        double character;
        std::size_t want;
    } cases[] = {
        {2.5, 3},  {2.4, 2},   {2.6, 3},   {0.49, 0},         {-1.0, 0},
        {-0.5, 0}, {40.0, 40}, {64.0, 64}, {std::nan(""), 0}, {1e30, std::numeric_limits<std::size_t>::max()},
    };
    for (const auto& c : cases) {
        // The amount must be non-zero here, or there would be no spec to read the number from.
        const auto spec = ReverbSpec::from_params(with({{"reverb_amount", 0.5}, {"reverb_character", c.character}}));
        ASSERT_TRUE(spec);
        EXPECT_EQ(spec->character, c.want) << c.character;
    }
}

// Whole values keep a trailing ".0", yet 1e16 and 0.00005 switch to an exponent while 0.0001 does
// not. The exponent has no zero padding: 5e-5, not the 5e-05 that printf writes.
TEST(ReverbSpec, TextFormWritesEveryFloatWithAPointOrExponent) {
    const struct {
        ReverbSpec spec;
        const char* want;
    } cases[] = {
        {{1.0, 1.0, 0.0, 0.0, 0.00005, 0},
         "ReverbSpec { amount: 1.0, decay: 1.0, size: 0.0, predelay: 0.0, brightness: 5e-5, "
         "character: 0 }"},
        {{0.25, 1e16, 0.000025, 0.0001, 1.0, 28},
         "ReverbSpec { amount: 0.25, decay: 1e16, size: 2.5e-5, predelay: 0.0001, brightness: "
         "1.0, character: 28 }"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.spec.text(), c.want);
}

TEST(ReverbTypes, OffThenTheRoomsInDisplayOrder) {
    const auto types = dsp::reverb_types();
    ASSERT_EQ(types.size(), 29u);
    EXPECT_EQ(types[0].name, "Off");
    EXPECT_EQ(types[0].description, "no reverb");
    // The values stand in the order amount, decay, size, predelay, brightness, character, in
    // parameter units, so predelay is 12 and not 0.012.
    EXPECT_EQ(types[0].values, (std::array<double, 6>{0, 1.6, 0.5, 12, 0.5, 15}));
    EXPECT_EQ(types[10].name, "Banquet Hall");
    EXPECT_EQ(types[10].values[5], 26);
    EXPECT_EQ(types[27].name, "Plate");
    EXPECT_EQ(types[27].values[5], 23);
    EXPECT_EQ(types[28].name, "Dark Plate");
    EXPECT_EQ(types[28].values[5], 24);
    EXPECT_EQ(types[1].name, "Ambience");
    EXPECT_EQ(types[1].description, "a touch of air, no audible tail");
    EXPECT_EQ(types[25].name, "Cavern");
    EXPECT_EQ(types[25].values, (std::array<double, 6>{0.35, 7, 1, 50, 0.3, 28}));

    // Every room appears once, with its row's name, description and settings.
    std::set<double> seen;
    // Entry 0 is Off, which has no row of its own to compare. The other 28 entries carry whole
    // numbers from 1 to 28 without repeats, so together they cover every room.
    for (std::size_t i = 1; i < types.size(); ++i) {
        const auto& t = types[i];
        const double number = t.values[5];
        // The range is asserted, not just expected, because the number is used as an index into
        // ROOMS below.
        ASSERT_GE(number, 1);
        ASSERT_LE(number, 28);
        EXPECT_TRUE(seen.insert(number).second) << t.name;
        // Room numbers count from 1: Plate has number 23 and sits at ROOMS[22], though it is entry
        // 27 in display order.
        const auto& row = dsp::ROOMS[static_cast<std::size_t>(number) - 1];
        EXPECT_EQ(row.name, t.name);
        EXPECT_EQ(row.description, t.description);
        EXPECT_EQ(t.values[0], row.settings.amount);
        EXPECT_EQ(t.values[1], row.settings.decay);
        EXPECT_EQ(t.values[2], row.settings.size);
        EXPECT_EQ(t.values[3], row.settings.predelay);
        EXPECT_EQ(t.values[4], row.settings.brightness);
    }
}

TEST(ReverbTypes, EveryRowFitsTheParameterRanges) {
    // Names in REVERB_PARAMS and a type's values are paired by index, so the two orders must stay
    // the same.
    for (const auto& t : dsp::reverb_types()) {
        params::Params p;
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_TRUE(p.set(dsp::REVERB_PARAMS[i], t.values[i])) << t.name << " " << i;
    }
}

}  // namespace
