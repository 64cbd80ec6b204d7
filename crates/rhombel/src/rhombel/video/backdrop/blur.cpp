/*
 * Blurs each line with a running sum per channel: moving on one pixel adds the one entering the
 * window and subtracts the one leaving, so that step costs the same for any radius. Sums read from
 * a copy of the line, because the picture is overwritten as the window advances.
 */
#include "rhombel/video/backdrop/blur.hpp"

#include <algorithm>
#include <vector>

#include "rhombel_core/result.hpp"

namespace rhombel::video::backdrop {

void blur(std::uint8_t* bytes, std::size_t byte_count, std::size_t n, std::size_t lines, std::size_t line_step,
          std::size_t pixel_step, std::size_t radius) {
    if (n == 0 || lines == 0) {
        return;
    }
    if ((lines - 1) * line_step + (n - 1) * pixel_step + 3 > byte_count) {
        rhombel_core::abort_with("blur: the lines run past the picture");
    }
    std::vector<std::uint8_t> line(n * 3);
    const auto last = static_cast<std::ptrdiff_t>(n) - 1;
    const auto r = static_cast<std::ptrdiff_t>(radius);
    const std::uint64_t div = 2 * std::uint64_t{radius} + 1;
    auto at = [&](std::ptrdiff_t i) { return line.data() + 3 * std::clamp<std::ptrdiff_t>(i, 0, last); };
    for (std::size_t l = 0; l < lines; ++l) {
        std::uint8_t* start = bytes + l * line_step;
        for (std::size_t i = 0; i < n; ++i) {
            std::copy_n(start + i * pixel_step, 3, line.data() + 3 * i);
        }
        std::uint64_t sum[3] = {0, 0, 0};
        for (std::ptrdiff_t j = -r; j <= r; ++j) {
            const std::uint8_t* p = at(j);
            sum[0] += p[0], sum[1] += p[1], sum[2] += p[2];
        }
        for (std::ptrdiff_t i = 0; i <= last; ++i) {
            std::uint8_t* out = start + static_cast<std::size_t>(i) * pixel_step;
            for (int c = 0; c < 3; ++c) {
                // Adding radius, half of div rounded down, rounds to nearest. For values 10, 20,
                // 60 and radius 1, the first sum is 10 + 10 + 20 = 40, giving 41 / 3 = 13; the
                // next is 40 + 60 - 10 = 90, giving 30.
                out[c] = static_cast<std::uint8_t>((sum[c] + radius) / div);
            }
            const std::uint8_t* in = at(i + 1 + r);
            const std::uint8_t* gone = at(i - r);
            for (int c = 0; c < 3; ++c) {
                sum[c] += in[c];
                sum[c] -= gone[c];
            }
        }
    }
}

}  // namespace rhombel::video::backdrop
