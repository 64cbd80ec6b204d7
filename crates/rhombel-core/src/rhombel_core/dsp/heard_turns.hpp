#pragma once
// The shared frequency grid on which the voice's noise filters are normalised to unit
// heard power: 4097 points from 0 Hz to the lower of the Nyquist frequency and 20 kHz.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace rhombel_core::dsp {

// One grid row: cos w, sin w, cos 2w, sin 2w for the row's angular frequency w
// (radians per sample).
using HeardRow = std::array<double, 4>;
using HeardTable = std::vector<HeardRow>;

// The heard grid of one sample rate. `table` is shared, read-only and lives as long as
// any holder (the process keeps one reference in KEPT).
struct HeardGrid {
    std::size_t count = 0;  // always 4096: the table holds count + 1 rows
    double step = 0;        // Hz between rows: min(fs / 2, 20000) / 4096
    std::shared_ptr<const HeardTable> table;
};

// The process-wide list of computed grids, keyed by the sample rate's bit pattern.
// Entries are only appended and never removed while the process runs; `lock` guards
// `entries`.
struct Kept {
    std::mutex lock;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<const HeardTable>>> entries;
};
extern Kept KEPT;

// The heard grid for the rate fs (Hz, above 0). Any thread; takes the KEPT lock and,
// the first time a rate is asked for, computes and stores its table (about 128 KiB)
// while holding it. Allocates; meant for voice construction, never the render path.
[[nodiscard]] HeardGrid heard_turns(double fs);

// The power response of one second-order section (numerator b0, b1, b2; denominator
// 1, a1, a2) on one grid row.
[[nodiscard]] inline double section_power(double b0, double b1, double b2, double a1, double a2,
                                          const HeardRow& row) noexcept {
    const double c1 = row[0], s1 = row[1], c2 = row[2], s2 = row[3];
    const double nr = b0 + b1 * c1 + b2 * c2;
    const double ni = b1 * s1 + b2 * s2;
    const double dr = 1 + a1 * c1 + a2 * c2;
    const double di = a1 * s1 + a2 * s2;
    return (nr * nr + ni * ni) / (dr * dr + di * di);
}

// The trapezoid sum of a power response over the grid: rows 0 and 4096 count one half,
// every other row fully. `power` maps a HeardRow to a power gain. Pure.
template <class Power>
[[nodiscard]] double heard_power(const HeardGrid& grid, Power&& power) {
    const HeardTable& rows = *grid.table;
    double sum = 0;
    for (std::size_t k = 0; k <= grid.count; ++k) {
        const double p = power(rows[k]);
        sum += (k == 0 || k == grid.count) ? 0.5 * p : p;
    }
    return sum;
}

// The gain that gives uniform noise on [-1, 1) (power 1/3) through a filter with grid
// sum `sum` a power of 1 within the grid's band.
[[nodiscard]] double unit_heard_gain(const HeardGrid& grid, double sum, double fs) noexcept;

}  // namespace rhombel_core::dsp
