#pragma once
// The room generator: four responses of a box-shaped room (or a plate), from image
// sources for the early reflections and octave-band noise for the late tail.
#include <cstddef>
#include <cstdint>

#include "rhombel_core/reverb/reverb_spec.hpp"
#include "rhombel_core/reverb/room_shape.hpp"
#include "rhombel_core/reverb/irs.hpp"

namespace rhombel_core::reverb {

// How many samples after the late start a plate's octave band `band` (0..8) begins:
// lower bands start later, and more so in larger plates.
[[nodiscard]] std::size_t plate_band_delay(std::size_t band, double size, double rate) noexcept;

// The responses of `shape` for the settings (their room number is not read), rate and
// seed; a mono signal fed to both inputs reaches the two outputs with unit mean energy.
// At most 14 s plus one sample long. Any thread; allocates.

[[nodiscard]] Irs::Four room_generator(const dsp::RoomShape& shape, const dsp::ReverbSpec& spec, double rate,
                                       std::uint64_t seed);

}  // namespace rhombel_core::reverb
