/*
 * Pins the numbering and names of the drum kinds, then the copying of parameter values into piece
 * settings. The parameter test fills one set step by step, so later checks see the earlier values
 * too.
 */
#include <gtest/gtest.h>

#include "rhombel_core/drums/kind.hpp"
#include "rhombel_core/drums/piece_settings.hpp"

namespace rhombel_core::drums {
namespace {

TEST(DrumsKind, NamesAndNumbersFollowTheKit) {
    const char* names[] = {"Kick",       "Snare", "HiHatClosed", "Tom1",   "Tom2",  "Tom3",  "HiHatOpen",
                           "HiHatPedal", "Ride",  "Crash",       "Crash2", "China", "Splash"};
    // The kind's number serves as an index into the name list, so reordering the kinds without the
    // names fails here.
    for (std::size_t i = 0; i < KIND_COUNT; ++i) {
        EXPECT_EQ(static_cast<std::size_t>(ALL_KINDS[i]), i);
        EXPECT_EQ(name(ALL_KINDS[i]), names[i]);
        EXPECT_EQ(to_string(ALL_KINDS[i]), names[i]);
    }
    static_assert(sizeof(Kind) == 1);
}

TEST(DrumsPieceSettings, ReadsTheKnobsOfAParameterSet) {
    params::Params p;
    EXPECT_EQ(PieceSettings::from_params(p), PieceSettings{});

    ASSERT_TRUE(p.set("dynamic_range", 30.0));
    EXPECT_EQ(PieceSettings::from_params(p).range_db, 30.0);
    ASSERT_TRUE(p.set("dynamics", 40.0));  // dynamics above 0 wins
    EXPECT_EQ(PieceSettings::from_params(p).range_db, 40.0);

    ASSERT_TRUE(p.set("kick_size", 18.0));
    ASSERT_TRUE(p.set("toms_muffle", 1.5));
    ASSERT_TRUE(p.set("cymbals_ring", 2.0));
    ASSERT_TRUE(p.set("snare_tuning", -3.0));
    // Read once after the last set call, because from_params returns a separate value that later
    // changes to p do not reach.
    const PieceSettings s = PieceSettings::from_params(p);
    EXPECT_EQ(s.kick_size, 18.0);
    EXPECT_EQ(s.toms_muffle, 1.5);
    EXPECT_EQ(s.cymbals_ring, 2.0);
    EXPECT_EQ(s.snare_tuning, -3.0);
}

}  // namespace
}  // namespace rhombel_core::drums
