#include "rhombel_core/stream/drums/decay.hpp"

#include <array>

#include "rhombel_core/stream/drums/band_rows.hpp"

namespace rhombel_core::stream::drums {
namespace {

// N bands side by side: each one's decay is a chain of products that would otherwise
// wait on itself, and eight chains keep the multiplier as busy as the stores.
template <std::size_t N>
void decay_rows(double* __restrict level, const double* __restrict keep, double* __restrict rows,
                std::size_t m) noexcept {
    std::array<double, N> l, c;
#pragma GCC unroll 8
    for (std::size_t i = 0; i < N; ++i) {
        l[i] = level[i];
        c[i] = keep[i];
    }
    for (std::size_t j = 0; j < m; ++j) {
#pragma GCC unroll 8
        for (std::size_t i = 0; i < N; ++i) {
            rows[i * BAND_RUN + j] = l[i];
            l[i] *= c[i];
        }
    }
#pragma GCC unroll 8
    for (std::size_t i = 0; i < N; ++i) level[i] = l[i];
}

}  // namespace

// In groups of as nearly equal size as eight at most allow: a group of few bands waits on
// its chains as long as a group of eight.
void decay_portable(double* level, const double* keep, double* rows, std::size_t bands, std::size_t m) noexcept {
    const std::size_t groups = (bands + 7) / 8;
    for (std::size_t g = 0; g < groups; ++g) {
        const std::size_t size = (bands + groups - 1 - g) / (groups - g);
        switch (size) {
            case 8: decay_rows<8>(level, keep, rows, m); break;
            case 7: decay_rows<7>(level, keep, rows, m); break;
            case 6: decay_rows<6>(level, keep, rows, m); break;
            case 5: decay_rows<5>(level, keep, rows, m); break;
            case 4: decay_rows<4>(level, keep, rows, m); break;
            case 3: decay_rows<3>(level, keep, rows, m); break;
            case 2: decay_rows<2>(level, keep, rows, m); break;
            default: decay_rows<1>(level, keep, rows, m); break;
        }
        bands -= size;
        level += size;
        keep += size;
        rows += size * BAND_RUN;
    }
}

}  // namespace rhombel_core::stream::drums
