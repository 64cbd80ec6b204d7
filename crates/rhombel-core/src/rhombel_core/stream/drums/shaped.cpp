#include "rhombel_core/stream/drums/shaped.hpp"

#include <cmath>

#include "rhombel_core/db.hpp"

namespace rhombel_core::stream::drums {
namespace {

// 2^(1/6) as stored: the upper edge of a third-octave band relative to its centre.
constexpr double THIRD_EDGE = 1.1224620483093728;
// The quality of a third-octave band, as stored.
constexpr double THIRD_Q = 4.318;

}  // namespace

std::vector<Shaped> Shaped::make(std::span<const SpectrumRow> rows, double level, double fs) {
    std::vector<SpectrumRow> kept;
    kept.reserve(rows.size());
    for (const SpectrumRow& row : rows) {
        if (0.45 * fs > row.hz * THIRD_EDGE) kept.push_back(row);
    }
    double energy = 0;
    for (const SpectrumRow& row : kept) energy += std::pow(10.0, row.db / 10);

    std::vector<Shaped> bands;
    bands.reserve(kept.size());
    for (const SpectrumRow& row : kept) {
        bands.push_back(Shaped{Third::wide(row.hz, THIRD_Q, fs), db_to_gain(row.db) * level / std::sqrt(energy)});
    }
    return bands;
}

}  // namespace rhombel_core::stream::drums
