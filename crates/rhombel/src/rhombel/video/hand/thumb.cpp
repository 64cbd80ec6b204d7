/*
 * Prepares a photo for the preview and answers questions about it. make_thumb decodes the file,
 * sizes it with cover_sizes so that it fills the picture area, and stores a flattened RGB cover
 * plus a small picture. crop_axis and shown_window then work in uncapped cover coordinates
 * (`size`), while sample converts from those to the stored, possibly reduced pixels through
 * `scale`. Mixing the two coordinate systems would shift the crop or the picked colour.
 */
#include "rhombel/video/hand/thumb.hpp"

#include <algorithm>
#include <cmath>
#include <new>

#include "rhombel/video/backdrop/open.hpp"
#include "rhombel/video/backdrop/paths.hpp"
#include "rhombel/video/backdrop/scale.hpp"

namespace rhombel::video::hand {
namespace {

// Bounds the working buffers to roughly 48 MB as RGBA and 36 MB as RGB.
constexpr double CAP = 12000000.0;

// Rounded half away from zero; never below 0.
std::uint64_t nearest(double x) noexcept { return x <= 0 ? 0 : static_cast<std::uint64_t>(std::round(x)); }

}  // namespace

Area picture_area(bool landscape) noexcept { return landscape ? Area{1920, 560} : Area{1080, 1188}; }

draw::Rgb theme_background(draw::ThemeName theme) noexcept {
    switch (theme) {
        case draw::ThemeName::Warm: return {0x15, 0x11, 0x0F};
        case draw::ThemeName::Light: return {0xE9, 0xEC, 0xF0};
        default: return {0x0F, 0x11, 0x15};
    }
}

// The larger of the two ratios makes both sides reach the area. A 4000 by 3000 photo in the 1920
// by 560 area has ratios 0.48 and 0.187, so it becomes 1920 by 1440. Zero sides count as 1 to keep
// the divisions defined.
CoverSizes cover_sizes(std::uint64_t width, std::uint64_t height, Area area) noexcept {
    const double w = static_cast<double>(std::max<std::uint64_t>(width, 1));
    const double h = static_cast<double>(std::max<std::uint64_t>(height, 1));
    const double s = std::max(static_cast<double>(area.width) / w, static_cast<double>(area.height) / h);
    CoverSizes out;
    out.size = {std::max(area.width, nearest(w * s)), std::max(area.height, nearest(h * s))};
    const double pixels = static_cast<double>(out.size.width) * static_cast<double>(out.size.height);
    // The root spreads the reduction over both sides: 1920 by 38400 is 73,728,000 pixels, so each
    // side shrinks by about 0.403.
    out.scale = pixels >= CAP + 1 ? std::sqrt(CAP / pixels) : 1.0;
    out.picture = {std::max<std::uint64_t>(1, nearest(static_cast<double>(out.size.width) * out.scale)),
                   std::max<std::uint64_t>(1, nearest(static_cast<double>(out.size.height) * out.scale))};
    return out;
}

rhombel_core::Result<Thumb> make_thumb(const std::string& path, bool landscape, draw::ThemeName theme) {
    auto opened = backdrop::open(path);
    if (!opened) return std::unexpected(opened.error());
    try {
        const backdrop::Upright view = backdrop::upright(opened->picture, opened->transform);
        Thumb t;
        t.path = path;
        t.area = picture_area(landscape);
        t.landscape = landscape;
        t.theme = theme;
        // Sizes come from the upright view, so a photo stored on its side is measured as it will
        // be seen.
        const CoverSizes sizes = cover_sizes(view.width, view.height, t.area);
        t.size = sizes.size;
        t.scale = sizes.scale;
        const std::size_t pw = sizes.picture.width, ph = sizes.picture.height;
        std::vector<std::uint8_t> rgba(pw * ph * 4);
        backdrop::scale(view, pw, ph, 0, 0, pw, ph, rgba.data());
        opened->picture.rgba = {};  // the decoded photo is no longer needed
        const draw::Rgb bg = theme_background(theme);
        const unsigned back[3] = {bg.r, bg.g, bg.b};
        t.cover = {pw, ph, std::vector<std::uint8_t>(pw * ph * 3)};
        // The colours are taken as already multiplied by alpha, so only the background is weighted
        // here. With alpha 128, colour 100 and background 15, the background adds (15 * 127 + 127)
        // / 255 = 7, giving 107.
        for (std::size_t i = 0; i < pw * ph; ++i) {
            const unsigned a = rgba[i * 4 + 3];
            for (int c = 0; c < 3; ++c)
                t.cover.rgb[i * 3 + c] =
                    static_cast<std::uint8_t>(std::min(255u, rgba[i * 4 + c] + (back[c] * (255 - a) + 127) / 255));
        }
        rgba = {};
        auto small = backdrop::small_picture(path);
        if (!small) return std::unexpected(small.error());
        t.small = std::move(*small);
        return t;
    } catch (const std::bad_alloc&) {
        return rhombel_core::fail_text(backdrop::unreadable(path));
    }
}

// Covering leaves at least one side equal to the area's, so at most one axis has room to slide and
// the order of the tests does not matter.
CropAxis crop_axis(const Thumb& thumb) noexcept {
    if (thumb.size.width > thumb.area.width) return CropAxis::Horizontal;
    if (thumb.size.height > thumb.area.height) return CropAxis::Vertical;
    return CropAxis::None;
}

// For a 1920 by 1440 cover in a 560-high area the slack is 880, so position 250 puts the top at
// 220 and 1000 at 880, where the window ends on the last row.
Window shown_window(const Thumb& thumb, std::int64_t position) noexcept {
    const double p = std::min(static_cast<double>(std::clamp<std::int64_t>(position, 0, 1000)) / 1000.0, 1.0);
    Window w{0, 0, thumb.area.width, thumb.area.height};
    if (thumb.size.width > thumb.area.width)
        w.left = nearest(static_cast<double>(thumb.size.width - thumb.area.width) * p);
    if (thumb.size.height > thumb.area.height)
        w.top = nearest(static_cast<double>(thumb.size.height - thumb.area.height) * p);
    return w;
}

draw::Rgb sample(const Thumb& thumb, double u, double v) noexcept {
    const Cover& c = thumb.cover;
    // An empty or short cover gives a default colour instead of a read past the buffer.
    if (c.width == 0 || c.height == 0 || c.rgb.size() < c.width * c.height * 3) return {};
    const double k = thumb.scale;
    // Turns a fraction of the whole cover into a pixel index; 1.0 would land one past the end and
    // is pulled back to the last pixel. The bound of 1e18 comes before the cast because converting
    // an out-of-range double is undefined.
    auto cover_at = [](double f, std::uint64_t size) {
        const double at = std::floor(f * static_cast<double>(size));
        if (!(at > 0)) return std::uint64_t{0};  // also NaN
        return std::min(static_cast<std::uint64_t>(std::min(at, 1e18)), size - 1);
    };
    const std::uint64_t x = cover_at(u, std::max<std::uint64_t>(thumb.size.width, 1));
    const std::uint64_t y = cover_at(v, std::max<std::uint64_t>(thumb.size.height, 1));
    // The square shrinks with the cap: 5 pixels at full scale, 2 at a scale of 0.403, never 0.
    const std::uint64_t n = std::max<std::uint64_t>(1, nearest(5 * k));
    auto span = [&](std::uint64_t at, std::uint64_t size) {
        const auto centre = static_cast<std::int64_t>(std::floor((static_cast<double>(at) + 0.5) * k));
        const std::int64_t from = std::max<std::int64_t>(0, centre - static_cast<std::int64_t>(n / 2));
        const std::int64_t room =
            std::max<std::int64_t>(0, static_cast<std::int64_t>(size) - static_cast<std::int64_t>(n));
        // Near the far edge the square slides inward instead of shrinking: for 1584 columns, index
        // 1583 averages 1579 to 1583. The span always holds a pixel, so the count below is not
        // zero.
        const auto first = static_cast<std::uint64_t>(std::min(from, room));
        return std::pair{first, std::min(first + n, size)};
    };
    const auto [x0, x1] = span(x, c.width);
    const auto [y0, y1] = span(y, c.height);
    std::uint64_t sum[3] = {0, 0, 0};
    for (std::uint64_t row = y0; row < y1; ++row)
        for (std::uint64_t col = x0; col < x1; ++col)
            for (int ch = 0; ch < 3; ++ch) sum[ch] += c.rgb[(row * c.width + col) * 3 + ch];
    const std::uint64_t count = (x1 - x0) * (y1 - y0);
    auto mean = [&](int ch) { return static_cast<std::uint8_t>((sum[ch] + count / 2) / count); };
    return {mean(0), mean(1), mean(2)};
}

std::int64_t position_keys(std::int64_t value, int up, int down, bool home, bool end) noexcept {
    if (up != 0 || down != 0) value += 50 * static_cast<std::int64_t>(up - down);
    // Home and End replace the value, arrows included, and End wins when both are pressed. An
    // arrow alone can leave the range (980 becomes 1030); shown_window clamps when it reads the
    // position.
    if (home || end) value = end ? 1000 : 0;
    return value;
}

}  // namespace rhombel::video::hand
