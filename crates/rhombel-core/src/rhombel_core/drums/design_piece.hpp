#pragma once
// The design of each kit piece from the knob values.
#include <cstdint>

#include "rhombel_core/drums/kind.hpp"
#include "rhombel_core/drums/piece.hpp"
#include "rhombel_core/drums/piece_settings.hpp"

namespace rhombel_core::drums {

// Designs the piece of `kind` from the knob values, the sample rate in Hz and the seed:
// its modes and bands, strike figures, level, noises and variation; range_db is the
// settings' dynamic range (calibration replaces it later). Pure apart from the shared
// zeros table: the same arguments give the same piece, bit for bit. Any thread (the
// kind's build thread); allocates, may take tens of milliseconds for a cymbal.
[[nodiscard]] Piece design_piece(const PieceSettings& settings, double rate, std::uint64_t seed, Kind kind);

}  // namespace rhombel_core::drums
