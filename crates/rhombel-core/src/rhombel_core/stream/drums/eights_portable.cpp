#include <cstddef>

#include "rhombel_core/stream/drums/eights.hpp"

namespace rhombel_core::stream::drums {

void eights_portable(std::span<double> re, std::span<double> im, std::span<const std::pair<double, double>> turn,
                     std::span<const double> out, std::span<double> block) noexcept {
    const std::size_t count = re.size();
    const std::size_t m = block.size();
    std::size_t k = 0;
    // Four modes at a time: four independent rotation chains keep the processor busy.
    for (; k + 4 <= count; k += 4) {
        double r[4], i[4], c[4], s[4], o[4];
        for (std::size_t q = 0; q < 4; ++q) {
            r[q] = re[k + q];
            i[q] = im[k + q];
            c[q] = turn[k + q].first;
            s[q] = turn[k + q].second;
            o[q] = out[k + q];
        }
        for (std::size_t j = 0; j < m; ++j) {
            double y[4];
            for (std::size_t q = 0; q < 4; ++q) {
                const double nr = c[q] * r[q] - s[q] * i[q];
                const double ni = s[q] * r[q] + c[q] * i[q];
                r[q] = nr;
                i[q] = ni;
                y[q] = o[q] * ni;
            }
            block[j] += (y[0] + y[1]) + (y[2] + y[3]);
        }
        for (std::size_t q = 0; q < 4; ++q) {
            re[k + q] = r[q];
            im[k + q] = i[q];
        }
    }
    for (; k < count; ++k) {
        double r = re[k], i = im[k];
        const double c = turn[k].first, s = turn[k].second, o = out[k];
        for (std::size_t j = 0; j < m; ++j) {
            const double nr = c * r - s * i;
            const double ni = s * r + c * i;
            r = nr;
            i = ni;
            block[j] += o * ni;
        }
        re[k] = r;
        im[k] = i;
    }
}

}  // namespace rhombel_core::stream::drums
