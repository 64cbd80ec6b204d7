/*
 * Makes the small picture in three steps: `open` decodes the photo, `scale` resizes its upright
 * view to fit the box, and a last loop blends the alpha away over the background. The view borrows
 * from `opened`, which lives through all three. Running out of memory while scaling or blending
 * gives the cannot-be-read message.
 */
#include "rhombel/video/backdrop/small_picture.hpp"

#include <algorithm>
#include <cmath>
#include <new>

#include "rhombel/video/backdrop/open.hpp"
#include "rhombel/video/backdrop/paths.hpp"
#include "rhombel/video/backdrop/scale.hpp"

namespace rhombel::video::backdrop {

rhombel_core::Result<SmallPicture> small_picture(const std::string& path) {
    auto opened = open(path);
    if (!opened) {
        return std::unexpected(opened.error());
    }
    try {
        const Upright view = upright(opened->picture, opened->transform);
        const double uw = static_cast<double>(view.width);
        const double uh = static_cast<double>(view.height);
        const double s = std::min(560.0 / uw, 240.0 / uh);
        // Sizes are taken in the stored orientation and turned with it.
        const double sw = opened->picture.width;
        const double sh = opened->picture.height;
        // A 20000 × 10 photo at scale 0.028 would round to 0 rows, hence the minimum of 1.
        auto w = static_cast<std::uint64_t>(std::max(std::round(sw * s), 1.0));
        auto h = static_cast<std::uint64_t>(std::max(std::round(sh * s), 1.0));
        // Stored 4000 × 3000 with a quarter turn: `s` is 0.06, giving 240 × 180, then 180 × 240.
        if (quarter_turn(opened->transform)) {
            std::swap(w, h);
        }
        std::vector<std::uint8_t> rgba(w * h * 4);
        scale(view, w, h, 0, 0, w, h, rgba.data());
        SmallPicture out{w, h, std::vector<std::uint8_t>(w * h * 3)};
        constexpr unsigned BG[3] = {15, 17, 21};
        for (std::size_t i = 0; i < w * h; ++i) {
            const unsigned a = rgba[i * 4 + 3];
            for (int c = 0; c < 3; ++c) {
                // The colour is premultiplied, so only the background is weighted; adding 127
                // rounds to nearest. Cubic overshoot can push the sum past 255, hence the `min`.
                out.rgb[i * 3 + c] =
                    static_cast<std::uint8_t>(std::min(255u, rgba[i * 4 + c] + ((255 - a) * BG[c] + 127) / 255));
            }
        }
        return out;
    } catch (const std::bad_alloc&) {
        return rhombel_core::fail_text(unreadable(path));
    }
}

}  // namespace rhombel::video::backdrop
