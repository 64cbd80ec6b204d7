/*
 * Pins the text form of a drum piece and the way pieces copy and compare. Hand-made pieces
 * exercise field order and number formats, and designed pieces show the same text with real
 * values. The text is compared character by character, so a change to a field's name, place or
 * number format shows up here.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "rhombel_core/drums/design_piece.hpp"

namespace rhombel_core::drums {
namespace {

TEST(DrumsPieceText, WritesEveryFieldInOrder) {
    // The piece refers to this table instead of copying it, so the array must outlive the piece.
    static constexpr std::array<double, 2> heard = {-13.9, 6.0};
    Piece p;
    p.kind = Kind::HiHatOpen;
    Mode membrane;
    membrane.hz = 55.0;
    // Small values switch to exponent form: this one reads 1e-5, while the 0.0001 used below stays
    // in plain form.
    membrane.decay = 0.00001;
    membrane.mn = std::pair<std::uint64_t, std::uint64_t>{0, 1};
    membrane.j = 2.404825557695773;
    membrane.norm = 0.25;
    // The expected text shows negative zero without its sign.
    membrane.out = -0.0;
    membrane.tail = true;
    Mode plate;
    // Large values switch too, here without a decimal point. This mode leaves mn, j and norm
    // unset, so their defaults appear as None, 0.0 and 1.0.
    plate.hz = 1e16;
    plate.decay = 0.00000025;
    plate.drawn = -0.5;
    plate.bell = std::numeric_limits<double>::quiet_NaN();
    plate.edge = std::numeric_limits<double>::infinity();
    plate.rim = -std::numeric_limits<double>::infinity();
    plate.out = 1.0;
    p.modes = {membrane, plate};
    p.dense = {Dense{.hz = 2245.0, .level = 0.0001, .decay = 24.0}};
    p.contact = 0.0006;
    p.beta = 0.45;
    p.strike = 0.3;
    p.heard = heard;
    p.range_db = 24.0;
    p.level = 1.0;
    p.pan = -0.35;
    p.click_steep = true;
    EXPECT_EQ(to_string(p),
              "Piece { kind: HiHatOpen, modes: ["
              "Mode { hz: 55.0, decay: 1e-5, mn: Some((0, 1)), j: 2.404825557695773, norm: 0.25, drawn: 0.0, "
              "bell: 0.0, edge: 0.0, rim: 0.0, out: 0.0, tail: true }, "
              "Mode { hz: 1e16, decay: 2.5e-7, mn: None, j: 0.0, norm: 1.0, drawn: -0.5, bell: NaN, edge: inf, "
              "rim: -inf, out: 1.0, tail: false }], "
              "dense: [Dense { hz: 2245.0, level: 0.0001, decay: 24.0 }], contact: 0.0006, beta: 0.45, "
              "strike: 0.3, heard: [-13.9, 6.0], glide: 0.0, range_db: 24.0, level: 1.0, pan: -0.35, "
              "wires: 0.0, wire_threshold: 0.0, rattle: 0.0, rattle_t60: 0.0, click: 0.0, click_t60: 0.0, "
              "click_hz: 0.0, click_steep: true, brush_patch: 0.0, vary_db: 0.0, vary_place: 0.0, "
              "vary_contact: 0.0, vary_modes: 0.0 }");

    Piece empty;
    // Lists without entries must still print their brackets, and an unset heard table reads as an
    // empty list.
    empty.kind = Kind::Crash2;
    const std::string text = to_string(empty);
    EXPECT_TRUE(text.starts_with("Piece { kind: Crash2, modes: [], dense: [], contact: 0.0,")) << text;
    EXPECT_NE(text.find("heard: [], glide"), std::string::npos) << text;
    EXPECT_EQ(to_string(Dense{.hz = 1.0, .level = 2.5, .decay = 3.0}), "Dense { hz: 1.0, level: 2.5, decay: 3.0 }");
}

TEST(DrumsPieceText, DesignedPiecesReadTheirKindAndHeardTable) {
    const Piece kick = design_piece(PieceSettings{}, 48000.0, 1, Kind::Kick);
    const std::string text = to_string(kick);
    EXPECT_TRUE(text.starts_with("Piece { kind: Kick, modes: [Mode { hz: 46.75, ")) << text.substr(0, 80);
    // The trailing comma and space show that the table goes on after these four values.
    EXPECT_NE(text.find(", heard: [-13.9, -19.4, -19.7, -7.5, "), std::string::npos);
    EXPECT_NE(text.find(", range_db: 24.0, "), std::string::npos);
    EXPECT_TRUE(text.ends_with(", vary_db: 0.2, vary_place: 0.02, vary_contact: 0.03, vary_modes: 0.06 }"))
        << text.substr(text.size() - 100);
}

TEST(DrumsPieceText, CopiesKeepTheirListsAndShareTheHeardTable) {
    const Piece snare = design_piece(PieceSettings{}, 48000.0, 1, Kind::Snare);
    Piece copy = snare;
    EXPECT_EQ(copy, snare);
    EXPECT_EQ(copy.heard.data(), snare.heard.data());
    // The modes live in a buffer of their own per piece, so editing a copy leaves the source as it
    // was.
    EXPECT_NE(copy.modes.data(), snare.modes.data());
    copy.modes[0].hz += 1.0;
    // One changed frequency must be enough to break equality, which shows that comparison looks
    // into the mode list.
    EXPECT_NE(copy, snare);
    EXPECT_NE(to_string(copy), to_string(snare));
}

}  // namespace
}  // namespace rhombel_core::drums
