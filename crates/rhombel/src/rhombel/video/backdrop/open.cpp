/*
 * Turns a photo path into decoded pixels plus the transform that sets them upright, then describes
 * that upright picture without moving a pixel. `open` runs the checks, the read and the decode in
 * that order and stops at the first failure. Its picture and transform go into `upright`, which
 * expresses a turn or flip as a start address and two signed byte steps. The view points into the
 * picture's own bytes, so the `Opened` must outlive it.
 */
#include "rhombel/video/backdrop/open.hpp"

#include <span>

#include "rhombel/files/read_whole.hpp"
#include "rhombel/video/backdrop/paths.hpp"

namespace rhombel::video::backdrop {

std::uint8_t transform_of(std::uint16_t orientation) noexcept {
    switch (orientation) {
        case 2: return FLIP_HORIZONTAL;
        case 3: return ROTATE_180;
        case 4: return FLIP_VERTICAL;
        case 5: return ROTATE_270 | FLIP_HORIZONTAL;
        case 6: return ROTATE_90;
        case 7: return ROTATE_90 | FLIP_HORIZONTAL;
        case 8: return ROTATE_270;
        default: return 0;
    }
}

rhombel_core::Result<Opened> open(const std::string& path) {
    if (auto ok = allowed(path); !ok) {
        return std::unexpected(ok.error());
    }
    // The limit is passed again because the file can grow after `allowed` looked at its size; a
    // failed read gets the cannot-be-read message.
    auto bytes = read_whole(path, MAX_FILE_BYTES);
    if (!bytes) {
        return rhombel_core::fail_text(unreadable(path));
    }
    const auto kind = extension_of(path) == "png" ? sys::linux::PictureKind::Png : sys::linux::PictureKind::Jpeg;
    auto decoded = sys::linux::decode_picture(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()), kind);
    if (!decoded) {
        return rhombel_core::fail_text(decoded.error() == sys::linux::PictureFault::TooLarge ? too_large(path)
                                                                                             : unreadable(path));
    }
    Opened out;
    out.transform = transform_of(decoded->orientation);
    out.picture = std::move(*decoded);
    return out;
}

Upright upright(const sys::linux::DecodedPicture& picture, std::uint8_t transform) noexcept {
    const auto w = static_cast<std::ptrdiff_t>(picture.width);
    const auto h = static_cast<std::ptrdiff_t>(picture.height);
    const std::ptrdiff_t row = w * 4;
    const std::ptrdiff_t last_row = (h - 1) * row;
    const std::ptrdiff_t last_col = (w - 1) * 4;
    Upright v;
    v.width = picture.width;
    v.height = picture.height;
    // `base` is the stored pixel shown at the upright top left. For a 3 × 2 picture under
    // ROTATE_90, `row` is 12, so `base` is 12, `step_x` -12 and `step_y` 4: the first upright row
    // reads the left column from the bottom up.
    std::ptrdiff_t base = 0;
    switch (transform) {
        case ROTATE_90:  // stored (y', H-1-x')
            base = last_row, v.step_x = -row, v.step_y = 4;
            break;
        case ROTATE_180: base = last_row + last_col, v.step_x = -4, v.step_y = -row; break;
        case ROTATE_270:  // stored (W-1-y', x')
            base = last_col, v.step_x = row, v.step_y = -4;
            break;
        case FLIP_HORIZONTAL: base = last_col, v.step_x = -4, v.step_y = row; break;
        case FLIP_VERTICAL: base = last_row, v.step_x = 4, v.step_y = -row; break;
        case ROTATE_90 | FLIP_HORIZONTAL:  // stored (W-1-y', H-1-x')
            base = last_row + last_col, v.step_x = -row, v.step_y = -4;
            break;
        case ROTATE_270 | FLIP_HORIZONTAL:  // stored (y', x')
            base = 0, v.step_x = row, v.step_y = 4;
            break;
        default: base = 0, v.step_x = 4, v.step_y = row; break;
    }
    // Only the low two bits count, so 11 swaps the sides as 3 does: a stored 3 × 2 becomes 2 × 3.
    if (quarter_turn(transform)) {
        v.width = picture.height;
        v.height = picture.width;
    }
    v.base = picture.rgba.empty() ? nullptr : picture.rgba.data() + base;
    return v;
}

}  // namespace rhombel::video::backdrop
