#pragma once
// The generators of a piece's modes and noise bands: membranes from Bessel zeros, random
// plate modes, a cymbal's wash, and the partners that make a drum less ideal. Pure
// functions apart from the random state some of them advance; any thread.
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "rhombel_core/drums/dense.hpp"
#include "rhombel_core/drums/mode.hpp"
#include "rhombel_core/drums/partner_table.hpp"

namespace rhombel_core::drums {

// Reverberation times in seconds at 125 Hz, 1 kHz and 8 kHz.
using T60 = std::array<double, 3>;

// The T60 at f Hz: linear in log time over thirds of log frequency, extrapolated beyond
// the ends with the nearest segment's slope, floored at 0.01 s. No allocation.
[[nodiscard]] double t60_at(double f, const T60& triple) noexcept;

// The modes of a circular membrane with fundamental f0 Hz, radius in m, air-loading sag,
// ratio limit (highest mode over the fundamental), top frequency, T60 triple and ring
// factor, and the dense bands above the modes up to `top`. Reads the zeros table.
[[nodiscard]] std::pair<std::vector<Mode>, std::vector<Dense>> membrane(double f0, double radius, double sag,
                                                                        double limit, double top, const T60& triple,
                                                                        double ring);

// Random plate modes: density modes per Hz between `lowest` and `highest` Hz, rolled off
// above `rolloff` Hz, with a log-normal spread of excitation; then dense bands from above
// `highest` up to `top`. Advances `state` by six draws per mode.
[[nodiscard]] std::pair<std::vector<Mode>, std::vector<Dense>> plate_spread(double density, double lowest,
                                                                            double highest, double top, double rolloff,
                                                                            const T60& triple, double ring,
                                                                            double spread, std::uint64_t& state);

// A cymbal's wash: third-octave dense bands from `from` Hz up to 12 kHz.
[[nodiscard]] std::vector<Dense> wash(double density, double from, double rolloff, const T60& triple, double ring,
                                      double level);

// Extra damping, short shell copies, detuned partners, split degenerate pairs and a noise
// burst, as `table` says; changes and extends both lists in place and advances `state`.
void partners(std::vector<Mode>& modes, std::vector<Dense>& bands, const PartnerTable& table, double ring,
              std::uint64_t& state);

}  // namespace rhombel_core::drums
